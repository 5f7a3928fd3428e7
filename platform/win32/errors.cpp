// Win32: failures made with their reason, from Win32 codes and NT statuses mapped to error
// numbers (the table itself is ErrnoFromWin32 and ErrnoFromStatus, removal.cpp).
#include "internal.h"

namespace plat {

using namespace win32;

namespace win32 {

// ---------------------------------------------------------------- errors

// The table of reasons is ErrnoFromWin32 and ErrnoFromStatus (removal.cpp).

Status Fail(int err) { return Status::Failed(err); }
Status FailWin32(DWORD code) { return Fail(ErrnoFromWin32(code)); }
Status FailLastWin32() { return FailWin32(GetLastError()); }
Status FailNt(NTSTATUS status) { return Fail(ErrnoFromStatus(status)); }

bool NotFound(NTSTATUS status) {
    return status == kStatusObjectNameNotFound || status == kStatusObjectPathNotFound || status == kStatusNoSuchFile;
}
}  // namespace win32

namespace win32 {
int ErrnoOf(DWORD code) { return ErrnoFromWin32(code); }
Status FailWith(int err) { return Fail(err); }
}  // namespace win32

}  // namespace plat
