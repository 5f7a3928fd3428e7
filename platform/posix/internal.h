// What the POSIX files of the platform share: the open folder's and object's state and the
// helpers for errors, describing and the /proc path of a descriptor. Not for the engine.
//
// A folder is an O_DIRECTORY|O_NOFOLLOW descriptor and every child is reached relative to it
// (fstatat, openat, renameat2, unlinkat), so no step ever looks a path up again from the
// root. A file is first opened with O_PATH: that open follows no link, never blocks on a
// FIFO and never opens a device, yet it pins the very inode. Its data is written through a
// second open of that descriptor's /proc/self/fd entry, which reaches the same inode and
// nothing else.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <string>

#include "answers.h"
#include "fd.h"
#include "platform.h"
#include "sys.h"

#ifndef FUSE_SUPER_MAGIC
#define FUSE_SUPER_MAGIC 0x65735546
#endif

namespace plat {

enum StreamSupport { kNoStreams, kStreams, kStreamsUnknown };

struct FolderState {
    posix::Fd fd;
    DIR* dir;        // opened on fd itself at the first listing; then closes fd itself
    dev_t dev;
    StreamSupport streams;  // whether ntfs-3g's stream interface answers here
    bool mountIdKnown;
    uint64_t mountId;
};

struct ObjectState {
    posix::Fd fd;  // O_PATH
    struct stat st;
    int folder;        // the folder's descriptor it was opened from, borrowed
    std::string name;  // its name there when it was opened
    bool streams;      // its own stream list was read: ntfs-3g's stream interface answers
};

namespace posix {

// A failure with errno (or `err`) as its reason (errors.cpp).
Status Fail(int err = errno);
// The outcome (kChanged, kOtherVolume...) with errno (or `err`) as its reason.
Status Failure(int outcome, int err = errno);

// describe.cpp
ObjectKind KindOf(mode_t mode);
void Fill(const struct stat& s, ObjectInfo* info);
// The /proc path that reopens an open descriptor's own inode. False, with the reason in
// errno, when a test made /proc unavailable.
bool FdPath(int fd, char* out, size_t size);
// The mount an open descriptor's object belongs to, as statx tells it.
struct MountOf {
    bool root;       // the object is itself the root of a mount
    bool idKnown;
    uint64_t id;
};
MountOf MountOfFd(int fd);
// The descriptor's status (kind, device, inode, links, size) and its mount, in one call where
// the system allows. Returns 0, or -1 with the reason in errno.
int StatWithMount(int fd, struct stat* st, MountOf* m);

// folders.cpp: takes over an opened folder's descriptor.
Status MakeFolder(Fd fd, Folder* out, ObjectInfo* info);
// ext4's knob for the clusters it keeps back from writes, for the folder's block device
// (volume.cpp); empty where there is none. Numbers read from and written to such a file.
std::string ReserveKnob(Folder f);
bool ReadNumber(const std::string& path, int64_t* value);
bool WriteNumber(const std::string& path, int64_t value);
// The blocks the folder's volume keeps back from writes (ext4's clusters, XFS's reserved
// blocks), read and set; false where it keeps none this process can see or change.
bool ReadVolumeReserve(Folder f, int64_t* value);
bool SetVolumeReserve(Folder f, int64_t value);
// What LowerReserve leaves of it.
int64_t LoweredReserve(Folder f);
// The most the volume keeps back by itself, for a volume of `blocks` blocks.
int64_t MostReserve(Folder f, int64_t blocks);

// streams.cpp: descriptors of "file:stream" names on ntfs-3g, which carries out every change
// through one by looking its path up again. Bind remembers the object the open was checked
// against (failed with EMFILE when no more can be remembered); Unbind forgets it, before the
// descriptor's number can be given out again.
Status Bind(int fd, const struct stat& checked);
void Unbind(int fd);
// Done when the descriptor is not bound or its path still reaches the object it was bound to;
// kChanged with ESTALE when it now reaches another (or nothing). `beforeChange` marks the race
// point kRaceInWrite first, for a test to swap names there.
Status StillBound(int fd, bool beforeChange);

}  // namespace posix
}  // namespace plat
