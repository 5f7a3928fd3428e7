// POSIX: the reason of the last failure on this thread.
#include "internal.h"

namespace plat {

using namespace posix;

namespace posix {
thread_local int t_lastError = 0;

// Notes errno as the reason of the failure the caller is about to report.
int Fail(int err) {
    t_lastError = err ? err : EIO;
    return kFailed;
}
}  // namespace posix

int LastError() { return t_lastError; }

int sys::NoteError(int err) { return Fail(err); }

}  // namespace plat
