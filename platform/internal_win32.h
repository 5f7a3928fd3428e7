// What the other Win32 parts of the platform need of platform_win32.cpp's open objects and
// its error bookkeeping. Not for the engine.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <string>

#include "platform.h"

namespace plat {
namespace win32 {

// The handle the object was opened and checked with (look access only) and the object it
// was found to be; null when the open reached a link's target.
HANDLE ObjectHandle(Object o, ObjectId* id);
HANDLE FolderHandle(Folder f);
// The error number of a Win32 code; records an error number for LastError and gives kFailed.
int ErrnoOf(DWORD code);
int FailWith(int err);
// A child's name as the NT calls take it; false (LastError set) when it is none.
bool ChildName(const char* name, std::wstring* out);
// Opens `name` relative to the folder handle (an empty name: the folder itself again), with
// full sharing. Returns the NT status; *out is null on failure.
NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE* out,
                      ULONG disposition = FILE_OPEN);
// Makes a run time descriptor own the handle. Returns 0 and *fd, or kFailed (handle closed).
int AdoptHandle(HANDLE h, int flags, int* fd);

}  // namespace win32
}  // namespace plat
