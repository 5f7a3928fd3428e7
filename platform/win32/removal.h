// How an object is removed on Windows, and what the system's refusals are called: the
// decisions are kept apart from the calls so that the answers of systems and volumes this
// program may meet (older Windows, FAT, Wine, a file held by another program) can be fed to
// them on a table.
#pragma once

#include <windows.h>

namespace plat {

// The system's own way of setting a handle's information (NtSetInformationFile without the
// status block); tests pass one that answers as a given system would.
typedef LONG (*SetInformationFn)(HANDLE h, void* info, ULONG length, ULONG infoClass);
LONG SystemSetInformation(HANDLE h, void* info, ULONG length, ULONG infoClass);
namespace sys {
// The call the removals of the scrub's own files and folder go through: SystemSetInformation in
// the programs (direct.cpp); the test build's seam lets a test stand in for a system whose
// answers Wine cannot give.
LONG SetRemovalInformation(HANDLE h, void* info, ULONG length, ULONG infoClass);
}  // namespace sys

// The information classes and flags the removal uses.
enum : ULONG {
    kBasicInformationClass = 4,
    kDispositionClass = 13,
    kDispositionExClass = 64,
    kDispositionDelete = 0x1,
    kDispositionPosix = 0x2,
    kDispositionIgnoreReadOnly = 0x10,
};

// Whether the answer means that the system or the volume does not know the request (an older
// Windows, FAT, Wine), so another way must be taken.
bool UnknownRequest(LONG status);

// Readies the object open as h (delete access, and attribute writing where it could be had)
// for a removal, before it is renamed: a read-only object that the removal itself cannot be
// told to pass over has its attribute cleared now, through h. Returns the NT status; a
// failure means the object cannot be removed and must keep its name. *cleared tells whether
// the attribute was cleared and must come back should the erase stop before the removal.
LONG PrepareRemoval(HANDLE h, DWORD attributes, SetInformationFn set, bool* cleared);

// Marks the object open as h for removal: its name goes when h closes (at once for other
// programs' handles too where the volume has POSIX deletion, else once they close), also a
// read-only object's. Returns the NT status.
LONG MarkForRemoval(HANDLE h, DWORD attributes, SetInformationFn set);

// Gives the object its attributes back (after PrepareRemoval cleared read-only). Returns the
// NT status.
LONG SetAttributes(HANDLE h, DWORD attributes, SetInformationFn set);

// The errno-like reason of a Win32 error code or an NT status (the error of a Status).
int ErrnoFromWin32(DWORD code);
int ErrnoFromStatus(LONG status);

}  // namespace plat
