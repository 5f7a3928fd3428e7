// The test build's seam: the platform functions as the test binaries link them (seam.cpp, in
// the library platform_seam), each asking its hook first and making the system's call when the
// hook is null or lets it through. The programs link direct.cpp instead, where none of this
// exists. What the system answers inside a primitive stays in answers.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "answers.h"
#include "platform.h"

namespace plat {

// Tests set these to make a failure happen that a real system cannot be made to produce on
// demand, or to change the file system at a race point. A null hook means the real call.
struct Hooks {
    // Stand in for Write; WriteAt becomes Seek and Write while this or seek is set, so a hook
    // sees every write at the position it goes to. A failure carries its reason in errno.
    int (*write)(int fd, const void* data, unsigned n);
    int64_t (*seek)(int fd, int64_t offset);
    // Asked before ReadAt with the offset it reads at: a non-zero error number fails the read
    // with that reason, as a disk that cannot give a stretch back would.
    int (*readAt)(int fd, int64_t offset);
    Status (*flush)(int fd);
    int (*truncate)(int fd);
    // Asked before Close: a non-zero error number fails the close with that reason, as a
    // write the system could not complete at the close would; the descriptor is closed all
    // the same, as a failed close leaves it.
    int (*close)(int fd);
    void* (*alloc)(size_t n);
    // Called at each RaceCheckpoint: the engine's points, the ones inside RenameObject and
    // RemoveObject, and the one before each change through a stream descriptor that goes by
    // its path (kRaceInWrite, before the platform's look that the path still reaches the
    // stream's file).
    void (*race)(RacePoint point, const char* name);
    // Asked before each entry of a listing: a non-zero error number breaks the listing off
    // there with that reason, as a failing disk would.
    int (*listing)();
    // Asked before each entry of a listing: a name it returns is listed there first, as a
    // file the listing could not tell the id of, as a later batch of a listing shows a name
    // given meanwhile.
    const char* (*extraEntry)();
    // Asked before each lookup of a name the random rename may take (NameExists; the erase
    // looks only where !kRenameTellsTaken): a non-zero error number fails the lookup with that
    // reason.
    int (*lookup)();
    // Asked before an object's random rename: a non-zero error number fails the rename with
    // that reason, as a full folder or a dropped volume would.
    int (*rename)();
    // Asked before CreateFileIn or CreateScratchFile makes `name`: a non-zero error number
    // fails the creation with that reason, as a failing disk or a full quota would.
    int (*create)(const char* name);
    // Stands in for FreeBytes' answer when set (a volume whose free space a fill cannot take).
    int64_t (*freeBytes)();
    // Asked before SyncFileSystem: a non-zero error number fails the sync with that reason.
    int (*sync)();
    // Stands in for CountShadowCopies' answer when set (storage.h; a Windows with shadow copies).
    int (*shadowCopies)();
    // Stands in for the system's sync-root lookup of a path (FindSyncRoot, cloud.h): 1 with
    // *root and *provider when the path lies in one, 0 when not.
    int (*syncRoot)(const char* path, std::string* root, std::string* provider);
};
extern Hooks g_hooks;

}  // namespace plat
