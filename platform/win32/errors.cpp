// Win32: the reason of the last failure on this thread, and the mapping of Win32 codes and NT
// statuses to error numbers (the table itself is ErrnoFromWin32 and ErrnoFromStatus, removal.cpp).
#include "internal.h"

namespace plat {

using namespace win32;

namespace win32 {

thread_local int t_lastError = 0;

// ---------------------------------------------------------------- errors

// The table of reasons is ErrnoFromWin32 and ErrnoFromStatus (removal.cpp).

// Each records the reason of a failure for LastError and returns kFailed.
int Fail(int err) {
    t_lastError = err;
    return kFailed;
}
int FailWin32(DWORD code) { return Fail(ErrnoFromWin32(code)); }
int FailLastWin32() { return FailWin32(GetLastError()); }
int FailNt(NTSTATUS status) { return Fail(ErrnoFromStatus(status)); }
// The same for the helpers that answer true or false: records the reason, returns false.
bool Refuse(int err) {
    Fail(err);
    return false;
}
bool RefuseLastWin32() {
    FailLastWin32();
    return false;
}

bool NotFound(NTSTATUS status) {
    return status == kStatusObjectNameNotFound || status == kStatusObjectPathNotFound || status == kStatusNoSuchFile;
}
}  // namespace win32

int LastError() { return t_lastError; }

namespace win32 {
int ErrnoOf(DWORD code) { return ErrnoFromWin32(code); }
int FailWith(int err) { return Fail(err); }
}  // namespace win32

int sys::NoteError(int err) { return win32::Fail(err); }

}  // namespace plat
