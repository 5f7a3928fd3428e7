// POSIX (Linux) implementation of the platform layer.
//
// A folder is an O_DIRECTORY|O_NOFOLLOW descriptor and every child is reached relative to it
// (fstatat, openat, renameat2, unlinkat), so no step ever looks a path up again from the
// root. A file is first opened with O_PATH: that open follows no link, never blocks on a
// FIFO and never opens a device, yet it pins the very inode. Its data is written through a
// second open of that descriptor's /proc/self/fd entry, which reaches the same inode and
// nothing else.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform.h"
#include "stream_walk.h"

#ifndef FUSE_SUPER_MAGIC
#define FUSE_SUPER_MAGIC 0x65735546
#endif

namespace plat {

const char kSep = '/';
Hooks g_hooks = {};

namespace {
thread_local int t_lastError = 0;

// Notes errno as the reason of the failure the caller is about to report.
int Fail(int err = errno) {
    t_lastError = err ? err : EIO;
    return kFailed;
}

ObjectKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return kObjectFile;
    if (S_ISDIR(mode)) return kObjectFolder;
    if (S_ISLNK(mode)) return kObjectLink;
    return kObjectOther;
}

void Fill(const struct stat& s, ObjectInfo* info) {
    info->kind = KindOf(s.st_mode);
    info->id.volume = static_cast<uint64_t>(s.st_dev);
    info->id.file = static_cast<uint64_t>(s.st_ino);
    info->size = s.st_size;
    info->links = static_cast<uint32_t>(s.st_nlink);
}

// The /proc path that reopens an open descriptor's own inode. False, with the reason in
// errno, when a test made /proc unavailable.
bool FdPath(int fd, char* out, size_t size) {
    if (g_hooks.procFd) {
        int err = g_hooks.procFd();
        if (err != 0) {
            errno = err;
            return false;
        }
    }
    std::snprintf(out, size, "/proc/self/fd/%d", fd);
    return true;
}

// The mount an open descriptor's object belongs to, as statx tells it.
struct MountOf {
    bool root;       // the object is itself the root of a mount
    bool idKnown;
    uint64_t id;
};
MountOf MountOfFd(int fd) {
    MountOf m = {false, false, 0};
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return m;
    m.root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    m.idKnown = (sx.stx_mask & STATX_MNT_ID) != 0;
    m.id = sx.stx_mnt_id;
    return m;
}
}  // namespace

int LastError() { return t_lastError; }

// ---------------------------------------------------------------- descriptors

int OpenWrite(const char* path, int* fd) {
    *fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (*fd < 0) return Fail();
    return 0;
}

int Write(int fd, const void* data, unsigned n) {
    if (g_hooks.write) {
        // A hook's failure carries its reason in errno, as the system's would.
        int r = g_hooks.write(fd, data, n);
        if (r < 0) Fail(errno);
        return r;
    }
    ssize_t r;
    do {
        r = ::write(fd, data, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) Fail();
    return static_cast<int>(r);
}

int Read(int fd, void* data, unsigned n) {
    ssize_t r;
    do {
        r = ::read(fd, data, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) Fail();
    return static_cast<int>(r);
}

int64_t Seek(int fd, int64_t offset) {
    if (g_hooks.seek) {
        int64_t r = g_hooks.seek(fd, offset);
        if (r < 0) Fail(errno);
        return r;
    }
    off_t r = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (r < 0) Fail();
    return r;
}

FlushResult Flush(int fd) {
    if (g_hooks.flush) {
        FlushResult r = g_hooks.flush(fd);
        if (r == kFlushFailed) Fail(errno);
        return r;
    }
    // The data and what is needed to reach it (the length among it); the times of the file
    // need not wait for the disk, and waiting for them costs a journal commit a pass.
    if (::fdatasync(fd) == 0) return kFlushOk;
    // EINVAL and EROFS: this kind of file cannot be synchronised at all.
    if (errno == EINVAL || errno == EROFS) return kFlushUnsupported;
    Fail();
    return kFlushFailed;
}

int TruncateToZero(int fd) {
    if (g_hooks.truncate) {
        int r = g_hooks.truncate(fd);
        if (r < 0) Fail(errno);
        return r;
    }
    return ::ftruncate(fd, 0) == 0 ? 0 : Fail();
}

int Close(int fd) { return ::close(fd) == 0 ? 0 : Fail(); }

// ---------------------------------------------------------------- paths

int StatPath(const char* path, ObjectInfo* info) {
    struct stat s;
    if (!path) return Fail(EINVAL);
    if (::lstat(path, &s) != 0) return Fail();
    Fill(s, info);
    return 0;
}

int LinkCount(const char* path) {
    struct stat s;
    if (::lstat(path, &s) != 0) {
        Fail();
        return -1;
    }
    return static_cast<int>(s.st_nlink);
}

// ---------------------------------------------------------------- folders

enum StreamSupport { kNoStreams, kStreams, kStreamsUnknown };

struct FolderState {
    int fd;
    DIR* dir;        // opened on a duplicate of fd at the first listing
    dev_t dev;
    StreamSupport streams;  // whether ntfs-3g's stream interface answers here
    bool mountIdKnown;
    uint64_t mountId;
};

namespace {
int MakeFolder(int fd, Folder* out, ObjectInfo* info) {
    struct stat s;
    if (::fstat(fd, &s) != 0) {
        int err = errno;
        ::close(fd);
        return Fail(err);
    }
    FolderState* f = new (std::nothrow) FolderState;
    if (!f) {
        ::close(fd);
        return Fail(ENOMEM);
    }
    struct statfs fs;
    f->fd = fd;
    f->dir = nullptr;
    f->dev = s.st_dev;
    // Only a FUSE file system can be ntfs-3g, and only its stream interface answers the
    // stream list on a folder; any other file system would take "name:stream" for a new
    // file of that name. A folder this process may not read (or reaches only for path use)
    // cannot be asked: whether its files have streams is then asked of each file.
    f->streams = kNoStreams;
    if (::fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == FUSE_SUPER_MAGIC) {
        char path[64];
        ssize_t n = ::fgetxattr(fd, "ntfs.streams.list", nullptr, 0);
        if (n < 0 && errno == EBADF && FdPath(fd, path, sizeof path)) n = ::getxattr(path, "ntfs.streams.list", nullptr, 0);
        f->streams = n >= 0 ? kStreams : errno == ENODATA || errno == ENOTSUP ? kNoStreams : kStreamsUnknown;
    }
    MountOf m = MountOfFd(fd);
    f->mountIdKnown = m.idKnown;
    f->mountId = m.id;
    if (info) Fill(s, info);
    *out = f;
    return 0;
}
}  // namespace

int OpenFolder(const char* path, Folder* out, ObjectInfo* info) {
    *out = nullptr;
    if (!path || !path[0]) return Fail(ENOENT);
    // O_NOFOLLOW guards the last part only: that is the folder the user named, and a link
    // there would lead the walk out of the tree the user meant.
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(errno == ELOOP ? ENOTDIR : errno);
    return MakeFolder(fd, out, info);
}

int OpenParent(const char* path, Folder* out, std::string* leaf) {
    *out = nullptr;
    if (!path || !path[0]) return Fail(ENOENT);
    size_t len = std::strlen(path);
    if (path[len - 1] == '/') return Fail(EISDIR);
    const char* sep = std::strrchr(path, '/');
    std::string parent;
    if (!sep) parent = ".";
    else if (sep == path) parent = "/";
    else parent.assign(path, static_cast<size_t>(sep - path));
    const char* name = sep ? sep + 1 : path;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return Fail(EISDIR);
    // For path use only: the folder of a named file needs to be entered, not listed, as
    // with rm (a folder of mode 0733 holds files its non-owners may erase).
    int fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail();
    leaf->assign(name);
    return MakeFolder(fd, out, nullptr);
}

int OpenSubFolder(Folder parent, const char* name, const ObjectId& seen, Folder* out) {
    *out = nullptr;
    int fd = ::openat(parent->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link (ELOOP) or something else (ENOTDIR) took the folder's place.
        if (errno == ELOOP || errno == ENOTDIR) {
            Fail(errno);
            return kChanged;
        }
        return Fail();
    }
    struct stat s;
    if (::fstat(fd, &s) != 0) {
        int err = errno;
        ::close(fd);
        return Fail(err);
    }
    MountOf m = MountOfFd(fd);
    if (s.st_dev != parent->dev || m.root || (m.idKnown && parent->mountIdKnown && m.id != parent->mountId)) {
        ::close(fd);
        Fail(EXDEV);
        return kOtherVolume;
    }
    if (seen.file != 0 && static_cast<uint64_t>(s.st_ino) != seen.file) {
        ::close(fd);
        Fail(ESTALE);
        return kChanged;
    }
    return MakeFolder(fd, out, nullptr);
}

void CloseFolder(Folder f) {
    if (!f) return;
    if (f->dir) ::closedir(f->dir);
    ::close(f->fd);
    delete f;
}

int ReadFolder(Folder f, Entry* e) {
    if (g_hooks.extraEntry) {
        const char* extra = g_hooks.extraEntry();
        if (extra) {
            e->name = extra;
            e->kind = kObjectFile;
            e->id = ObjectId{0, 0};
            return 1;
        }
    }
    if (g_hooks.listing) {
        int err = g_hooks.listing();
        if (err != 0) return Fail(err);
    }
    if (!f->dir) {
        // The listing gets a descriptor of its own: closedir closes it, and the folder's
        // descriptor stays for the relative calls.
        int dup = ::fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
        if (dup < 0) return Fail();
        f->dir = ::fdopendir(dup);
        if (!f->dir) {
            int err = errno;
            ::close(dup);
            return Fail(err);
        }
    }
    for (;;) {
        errno = 0;
        struct dirent* d = ::readdir(f->dir);
        if (!d) return errno == 0 ? 0 : Fail();
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        e->name.assign(d->d_name);
        e->id.volume = static_cast<uint64_t>(f->dev);
        e->id.file = static_cast<uint64_t>(d->d_ino);
        switch (d->d_type) {
        case DT_REG: e->kind = kObjectFile; break;
        case DT_DIR: e->kind = kObjectFolder; break;
        case DT_LNK: e->kind = kObjectLink; break;
        case DT_UNKNOWN: {
            // Some file systems do not tell the type in the listing.
            struct stat s;
            if (::fstatat(f->fd, d->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) {
                e->kind = kObjectMissing;
            } else {
                e->kind = KindOf(s.st_mode);
                e->id.file = static_cast<uint64_t>(s.st_ino);
            }
            break;
        }
        default: e->kind = kObjectOther; break;
        }
        return 1;
    }
}

int NameExists(Folder f, const char* name) {
    if (g_hooks.lookup) {
        int err = g_hooks.lookup();
        if (err != 0) return Fail(err);
    }
    struct stat s;
    if (::fstatat(f->fd, name, &s, AT_SYMLINK_NOFOLLOW) == 0) return 1;
    if (errno == ENOENT) return 0;
    // Something this process may not look at still takes the name; any other failure says
    // nothing about it.
    return errno == EACCES ? 1 : Fail();
}

// ---------------------------------------------------------------- objects

struct ObjectState {
    int fd;  // O_PATH
    struct stat st;
    int folder;        // the folder's descriptor it was opened from, borrowed
    std::string name;  // its name there when it was opened
    bool streams;      // its own stream list was read: ntfs-3g's stream interface answers
};

int OpenObject(Folder f, const char* name, Object* out, ObjectInfo* info) {
    *out = nullptr;
    int fd = ::openat(f->fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail();
    ObjectState* o = new (std::nothrow) ObjectState;
    if (!o) {
        ::close(fd);
        return Fail(ENOMEM);
    }
    o->fd = fd;
    o->folder = f->fd;
    o->name = name;
    o->streams = false;
    if (::fstat(fd, &o->st) != 0) {
        int err = errno;
        ::close(fd);
        delete o;
        return Fail(err);
    }
    // Something mounted over the name (a volume, or a bind mount of a file from elsewhere):
    // its data belongs to whatever was mounted there, never to this folder. The device number
    // decides only where the mount is unknown: overlayfs gives files of a lower layer the
    // device of that layer.
    MountOf m = MountOfFd(fd);
    bool mounted = m.idKnown && f->mountIdKnown ? m.id != f->mountId : o->st.st_dev != f->dev;
    if (m.root || mounted) {
        ::close(fd);
        delete o;
        Fail(EXDEV);
        return kOtherVolume;
    }
    Fill(o->st, info);
    *out = o;
    return 0;
}

int DescribeFolder(Folder f, ObjectInfo* info) {
    struct stat s;
    if (::fstat(f->fd, &s) != 0) return Fail();
    Fill(s, info);
    return 0;
}

int Describe(Object o, ObjectInfo* info) {
    struct stat s;
    if (::fstat(o->fd, &s) != 0) return Fail();
    Fill(s, info);
    return 0;
}

int OpenData(Object o, int* fd) {
    *fd = -1;
    if (!S_ISREG(o->st.st_mode)) return Fail(EINVAL);
    char path[64];
    int w = FdPath(o->fd, path, sizeof path) ? ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
    if (w < 0 && errno != EACCES && errno != EPERM && errno != ENOENT) return Fail();
    if (w < 0) {
        // /proc is missing, or refuses this process's own descriptors (a file-system user
        // that differs from the process's owner). The name is opened again instead; the
        // object found there is checked below, and O_NONBLOCK keeps a FIFO from blocking.
        if (!o->folder) return Fail();
        w = ::openat(o->folder, o->name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        // A link (ELOOP) or a FIFO without a reader (ENXIO) now bears the regular file's name.
        if (w < 0 && (errno == ELOOP || errno == ENXIO)) {
            Fail();
            return kChanged;
        }
        if (w < 0) return Fail();
    }
    struct stat s;
    if (::fstat(w, &s) != 0) {
        int err = errno;
        ::close(w);
        return Fail(err);
    }
    if (!S_ISREG(s.st_mode) || s.st_dev != o->st.st_dev || s.st_ino != o->st.st_ino) {
        ::close(w);
        Fail(ESTALE);
        return kChanged;
    }
    // Writes should wait for the disk like any other: the non-blocking flag was only for
    // the open.
    int flags = ::fcntl(w, F_GETFL);
    if (flags >= 0) ::fcntl(w, F_SETFL, flags & ~O_NONBLOCK);
    *fd = w;
    return 0;
}

namespace {
// True when `name` in the folder is the open object.
bool NameIs(Folder f, const char* name, Object o) {
    struct stat s;
    return ::fstatat(f->fd, name, &s, AT_SYMLINK_NOFOLLOW) == 0 && s.st_dev == o->st.st_dev &&
           s.st_ino == o->st.st_ino;
}
}  // namespace

int RenameObject(Folder f, Object o, const char* oldName, const char* newName) {
    if (g_hooks.rename) {
        int err = g_hooks.rename();
        if (err != 0) return Fail(err);
    }
    if (!NameIs(f, oldName, o)) {
        Fail(ESTALE);
        return kChanged;
    }
    RaceCheckpoint(kRaceInRename, oldName);
    if (::renameat2(f->fd, oldName, f->fd, newName, RENAME_NOREPLACE) == 0) {
        if (NameIs(f, newName, o)) return 0;
        // Another object was swapped in between the check and the rename: give it its name
        // back and leave it alone.
        ::renameat2(f->fd, newName, f->fd, oldName, RENAME_NOREPLACE);
        Fail(ESTALE);
        return kChanged;
    }
    if (errno != EINVAL && errno != ENOSYS) return Fail();
    // The file system refuses the flag (ntfs-3g among them). A link never replaces either:
    // the new name is linked to the open inode itself where the system allows it, then the
    // old name goes once it is seen to still be this object.
    if (!S_ISDIR(o->st.st_mode)) {
        char path[64];
        bool linked = S_ISREG(o->st.st_mode) && FdPath(o->fd, path, sizeof path) &&
                      ::linkat(AT_FDCWD, path, f->fd, newName, AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno == EEXIST) return Fail();
        if (!linked && ::linkat(f->fd, oldName, f->fd, newName, 0) != 0) return Fail();
        if (!NameIs(f, newName, o)) {
            ::unlinkat(f->fd, newName, 0);
            Fail(ESTALE);
            return kChanged;
        }
        if (!NameIs(f, oldName, o) || ::unlinkat(f->fd, oldName, 0) != 0) {
            int err = errno;
            ::unlinkat(f->fd, newName, 0);
            return Fail(err);
        }
        return 0;
    }
    struct stat s;
    if (::fstatat(f->fd, newName, &s, AT_SYMLINK_NOFOLLOW) == 0) return Fail(EEXIST);
    if (::renameat(f->fd, oldName, f->fd, newName) != 0) return Fail();
    if (NameIs(f, newName, o)) return 0;
    ::renameat2(f->fd, newName, f->fd, oldName, RENAME_NOREPLACE);
    Fail(ESTALE);
    return kChanged;
}

int RemoveObject(Folder f, Object o, const char* name) {
    if (!NameIs(f, name, o)) {
        Fail(ESTALE);
        return kChanged;
    }
    int flags = S_ISDIR(o->st.st_mode) ? AT_REMOVEDIR : 0;
    return ::unlinkat(f->fd, name, flags) == 0 ? 0 : Fail();
}

void CloseObject(Object o) {
    if (!o) return;
    ::close(o->fd);
    delete o;
}

// ---------------------------------------------------------------- streams

namespace {
// Any non-null value: the extended attribute call always exists here.
char g_queryMarker;
}  // namespace

StreamQuery LookupStreamQuery() { return &g_queryMarker; }

int QueryStreams(StreamQuery, Folder f, Object o, StreamList* list) {
    list->length = 0;
    list->data = nullptr;
    // ntfs-3g mounted with streams_interface=windows lists the streams here; no other kind of
    // file system has the attribute, so it is not asked.
    if (f->streams == kNoStreams || !S_ISREG(o->st.st_mode)) return 0;
    // Any failure from here on may hide streams: the caller must not take it for none.
    char path[64];
    if (!FdPath(o->fd, path, sizeof path)) return Fail();
    // A list that does not fit (ntfs-3g says E2BIG, others ERANGE) is asked for again with
    // twice the room: a stream left out of the list would never be overwritten. The kernel
    // passes no attribute longer than XATTR_SIZE_MAX, so a longer list cannot be read at all
    // and the query fails with E2BIG.
    for (size_t room = kStreamListBytes; room <= kStreamListLimit && room <= XATTR_SIZE_MAX; room *= 2) {
        list->data = static_cast<unsigned char*>(Alloc(room));
        if (!list->data) return Fail(ENOMEM);
        ssize_t n = ::getxattr(path, "ntfs.streams.list", list->data, room);
        if (n >= 0) {
            list->length = static_cast<size_t>(n);
            o->streams = true;
            return 0;
        }
        // The file system keeps no streams (ext4, tmpfs or ntfs-3g without its interface say
        // so): nothing is hidden.
        if (errno == ENODATA || errno == ENOTSUP) {
            Free(list->data);
            list->data = nullptr;
            return 0;
        }
        if (errno != E2BIG && errno != ERANGE) {
            int err = errno;
            Free(list->data);
            list->data = nullptr;
            return Fail(err);
        }
        Free(list->data);
        list->data = nullptr;
    }
    return Fail(E2BIG);
}

void FreeStreamList(StreamList* list) {
    Free(list->data);
    list->data = nullptr;
    list->length = 0;
}

void ForEachStream(const StreamList& list, const char* fileName, StreamFn fn, void* ctx) {
    if (!list.data || list.length == 0 || !fileName) return;
    // Room for the file's name joined to the longest name the list can hold: no stream is
    // passed over for want of room. Without that room every stream is told as unnamed.
    size_t size = std::strlen(fileName) + list.length + 2;
    char* out = static_cast<char*>(Alloc(size));
    WalkStreamNames(reinterpret_cast<const char*>(list.data), list.length, fileName, out, out ? size : 0, fn, ctx);
    Free(out);
}

int OpenStream(Folder f, Object o, const StreamChar* stream, bool forWriting, int* fd) {
    *fd = ::openat(f->fd, stream, (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (*fd < 0) return Fail();
    // ntfs-3g gives a stream the inode number of its file: a stream of any other file that
    // took the name meanwhile is refused.
    struct stat s;
    if (::fstat(*fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_dev != o->st.st_dev || s.st_ino != o->st.st_ino) {
        ::close(*fd);
        *fd = -1;
        return Fail(ESTALE);
    }
    int flags = ::fcntl(*fd, F_GETFL);
    if (flags >= 0) ::fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK);
    return 0;
}

bool HasNamedStreams(Folder f, Object o) {
    return (f->streams == kStreams || o->streams) && (S_ISREG(o->st.st_mode) || S_ISDIR(o->st.st_mode));
}

namespace {
// The one-letter names a stream of ours may take.
const char kStreamLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
}  // namespace

int CreateStream(Folder f, Object o, const char* fileName, int* fd, std::string* made) {
    *fd = -1;
    if (!HasNamedStreams(f, o)) return Fail(ENOTSUP);
    // A one-letter name keeps the attribute's header short, so its value reaches further
    // into the record; a name still there from before is passed over.
    for (const char* c = kStreamLetters; *c; ++c) {
        std::string name = std::string(fileName) + ":" + *c;
        int w = ::openat(f->fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (w < 0 && errno == EEXIST) continue;
        if (w < 0) return Fail();
        struct stat s;
        if (::fstat(w, &s) != 0 || s.st_dev != o->st.st_dev || s.st_ino != o->st.st_ino) {
            // Not a stream of this object: whatever took its name got a new stream, or a new
            // file of that name was made; neither is written.
            ::close(w);
            return Fail(ESTALE);
        }
        if (made) made->assign(1, *c);
        *fd = w;
        return 0;
    }
    return Fail(EEXIST);
}

int RemoveStream(Folder f, Object o, const char* fileName, const std::string& made) {
    if (!HasNamedStreams(f, o) || made.size() != 1) return Fail(EINVAL);
    std::string name = std::string(fileName) + ":" + made;
    struct stat s;
    // Only a stream of this very object goes.
    if (::fstatat(f->fd, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return Fail();
    if (s.st_dev != o->st.st_dev || s.st_ino != o->st.st_ino) return Fail(ESTALE);
    return ::unlinkat(f->fd, name.c_str(), 0) == 0 ? 0 : Fail();
}

// ---------------------------------------------------------------- making and removing what is ours

int MakeSubFolder(Folder f, const char* name, Folder* out) {
    *out = nullptr;
    if (::mkdirat(f->fd, name, 0700) != 0) return Fail();
    int fd = ::openat(f->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail();
    return MakeFolder(fd, out, nullptr);
}

int CreateFileIn(Folder f, const char* name, int* fd) {
    if (g_hooks.create) {
        int err = g_hooks.create(name);
        if (err != 0) {
            *fd = -1;
            return Fail(err);
        }
    }
    *fd = ::openat(f->fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    return *fd < 0 ? Fail() : 0;
}

int RemoveName(Folder f, const char* name, bool folder) {
    return ::unlinkat(f->fd, name, folder ? AT_REMOVEDIR : 0) == 0 ? 0 : Fail();
}

int64_t FreeBytes(Folder f) {
    if (g_hooks.freeBytes) return g_hooks.freeBytes();
    struct statvfs v;
    if (::fstatvfs(f->fd, &v) != 0) {
        Fail();
        return -1;
    }
    // As root the blocks kept for root are free too, and they hold old data as well.
    fsblkcnt_t blocks = ::geteuid() == 0 ? v.f_bfree : v.f_bavail;
    return static_cast<int64_t>(blocks) * static_cast<int64_t>(v.f_frsize);
}

int SyncFileSystem(Folder f) { return ::syncfs(f->fd) == 0 ? 0 : Fail(); }

namespace {
// ext4's knob for the clusters it keeps back from writes, for the folder's block device.
std::string ReserveKnob(Folder f) {
    char link[64], target[512];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(f->dev), minor(f->dev));
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return "";
    target[n] = 0;
    const char* name = std::strrchr(target, '/');
    return std::string("/sys/fs/ext4/") + (name ? name + 1 : target) + "/reserved_clusters";
}

bool ReadNumber(const std::string& path, int64_t* value) {
    FILE* in = std::fopen(path.c_str(), "re");
    if (!in) return false;
    long long v = 0;
    bool ok = std::fscanf(in, "%lld", &v) == 1;
    std::fclose(in);
    *value = v;
    return ok;
}

bool WriteNumber(const std::string& path, int64_t value) {
    FILE* out = std::fopen(path.c_str(), "we");
    if (!out) return false;
    bool ok = std::fprintf(out, "%lld\n", static_cast<long long>(value)) > 0;
    return std::fclose(out) == 0 && ok;
}
}  // namespace

int LowerReserve(Folder f, int64_t* saved) {
    std::string knob = ReserveKnob(f);
    if (knob.empty() || !ReadNumber(knob, saved)) return Fail(ENOTSUP);
    if (*saved == 0) return Fail(ENOTSUP);
    return WriteNumber(knob, 0) ? 0 : Fail();
}

int ReadReserve(Folder f, int64_t* value) {
    std::string knob = ReserveKnob(f);
    return !knob.empty() && ReadNumber(knob, value) ? 0 : Fail(ENOTSUP);
}

void RestoreReserve(Folder f, int64_t saved) {
    std::string knob = ReserveKnob(f);
    if (!knob.empty()) WriteNumber(knob, saved);
}

// ---------------------------------------------------------------- text and process

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void SeedRandom(uint32_t seed) { std::srand(seed); }
int Random() { return std::rand(); }
bool IsAlnumByte(unsigned char c) { return std::isalnum(c) != 0; }
uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }
int64_t TimeNow() { return static_cast<int64_t>(::time(nullptr)); }

void* Alloc(size_t n) {
    if (g_hooks.alloc) return g_hooks.alloc(n);
    return std::malloc(n == 0 ? 1 : n);
}

void Free(void* p) { std::free(p); }

}  // namespace plat
