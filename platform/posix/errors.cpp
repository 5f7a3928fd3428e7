// POSIX: a failure and its reason, made at the point of failure.
#include "internal.h"

namespace plat {
namespace posix {

// A failure always carries some reason: one the system did not give is an input/output one.
Status Fail(int err) { return Status::Failed(err ? err : EIO); }
Status Failure(int outcome, int err) { return Status::Of(outcome, err ? err : EIO); }

}  // namespace posix
}  // namespace plat
