// The test build's seam: the platform functions as the test binaries link them (seam.cpp, in
// the library platform_seam), each asking its hook first and making the system's call when the
// hook is empty or lets it through; and the system's answers inside a primitive (answers.h),
// each asking the test's stand-in first. The programs link direct.cpp instead, where none of
// this exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "answers.h"
#include "platform.h"

namespace plat {

// Tests set these to make a failure happen that a real system cannot be made to produce on
// demand, or to change the file system at a race point. A null hook means the real call.
struct Hooks {
    // Stand in for Write; WriteAt becomes Seek and Write while this or seek is set, so a hook
    // sees every write at the position it goes to. A failure carries its reason in errno.
    std::function<int(int fd, const void* data, unsigned n)> write;
    std::function<int64_t(int fd, int64_t offset)> seek;
    // Asked before ReadAt with the offset it reads at: a non-zero error number fails the read
    // with that reason, as a disk that cannot give a stretch back would.
    std::function<int(int fd, int64_t offset)> readAt;
    std::function<Status(int fd)> flush;
    std::function<int(int fd)> truncate;
    // Asked before Close: a non-zero error number fails the close with that reason, as a
    // write the system could not complete at the close would; the descriptor is closed all
    // the same, as a failed close leaves it.
    std::function<int(int fd)> close;
    std::function<void*(size_t n)> alloc;
    // Called at each RaceCheckpoint: the engine's points, the ones inside RenameObject and
    // RemoveObject, and the one before each change through a stream descriptor that goes by
    // its path (kRaceInWrite, before the platform's look that the path still reaches the
    // stream's file).
    std::function<void(RacePoint point, const char* name)> race;
    // Asked before each entry of a listing: a non-zero error number breaks the listing off
    // there with that reason, as a failing disk would.
    std::function<int()> listing;
    // Asked before each entry of a listing: a name it returns is listed there first, as a
    // file the listing could not tell the id of, as a later batch of a listing shows a name
    // given meanwhile.
    std::function<const char*()> extraEntry;
    // Asked before each lookup of a name the random rename may take (NameExists; the erase
    // looks only where !kRenameTellsTaken): a non-zero error number fails the lookup with that
    // reason.
    std::function<int()> lookup;
    // Asked before an object's random rename: a non-zero error number fails the rename with
    // that reason, as a full folder or a dropped volume would.
    std::function<int()> rename;
    // Asked before CreateFileIn or CreateScratchFile makes `name`: a non-zero error number
    // fails the creation with that reason, as a failing disk or a full quota would.
    std::function<int(const char* name)> create;
    // Stands in for FreeBytes' answer when set (a volume whose free space a fill cannot take).
    std::function<int64_t()> freeBytes;
    // Asked before SyncFileSystem: a non-zero error number fails the sync with that reason.
    std::function<int()> sync;
    // Stands in for CountShadowCopies' answer when set (storage.h; a Windows with shadow copies).
    std::function<int()> shadowCopies;
    // Stands in for the system's sync-root lookup of a path (FindSyncRoot, cloud.h): 1 with
    // *root and *provider when the path lies in one, 0 when not.
    std::function<int(const char* path, std::string* root, std::string* provider)> syncRoot;
};
extern Hooks g_hooks;

// What a test makes the system answer inside a primitive (answers.h). An empty member means the
// system's own answer.
struct SystemAnswers {
    // Stands in for ProcFdError: a non-zero error number, as on a system without /proc.
    std::function<int()> procFd;
    // Windows only: changes every file id the system reports, as a file system that derives
    // ids from the place of the name's entry (FAT) does when a rename moves that entry.
    std::function<void(ObjectId* id)> fileId;
    // Windows only: a non-zero status is taken as the system's answer to a listing's first
    // query with that information class.
    std::function<int32_t(int infoClass)> listClass;
    // Windows only: changes the attributes and reparse tag the cloud look sees, as a Cloud Files
    // placeholder reports them.
    std::function<void(const ObjectId& id, uint32_t* attributes, uint32_t* reparseTag)> cloudLook;
    // Stand in for LookPacking, ControlPacking, LookStreamPacking and PlainStream (storage.h)
    // where Unpack and UnpackStream ask them.
    std::function<int(PackLook* look)> packLook;
    std::function<int(PackControl what)> packControl;
    std::function<int(StreamPacking* packing)> streamLook;
    std::function<int()> streamControl;
    // Windows only: stands in for the stream listing's query on the open file `file` (its
    // HANDLE), as QueryStreamList answers. Wine keeps no such list.
    std::function<int32_t(void* file, void* buffer, uint32_t room, uint32_t* written)> streamList;
    // Windows only: changes the flags the volume reports for an open object, as a volume that
    // keeps named streams reports them (Wine never sets FILE_NAMED_STREAMS).
    std::function<void(uint32_t* flags)> volumeFlags;
    // Windows only: stands in for OpenStreamBelow. Wine opens nothing relative to a file's
    // handle; it reaches a stream only by its full path.
    std::function<int32_t(void* file, const wchar_t* name, uint32_t access, uint32_t disposition,
                          uint32_t options, void** stream)>
        streamOpen;
    // Stands in for the place of the user's state folder: a test's own, so that a test of a
    // foreign owner, a link or open permissions needs no account of its own and leaves the
    // system's folder alone.
    std::function<const char*()> stateFolder;
    // Windows only: stands in for the call the removals of the scrub's own files and folder go
    // through (NtSetInformationFile: the HANDLE, the information, its length and class; an NT
    // status), for a system whose answers Wine cannot give.
    std::function<int32_t(void* h, void* info, uint32_t length, uint32_t infoClass)> removalSet;
};
extern SystemAnswers g_answers;

// Empties every hook and every stand-in answer: the system's own calls again. Test fixtures
// call it before and after each test.
void ResetHooks();

}  // namespace plat
