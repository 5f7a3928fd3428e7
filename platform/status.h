// What a call of the platform came to: done, or the outcome it failed with and the system's
// reason for it. The reason travels with the result, so it is always the reason of the call
// that failed, never of one that ran after it.
#pragma once

#include <cerrno>

namespace plat {

// Outcomes of a call besides kOk.
enum : int {
    kOk = 0,
    kFailed = -1,
    kChanged = -2,      // the name now reaches another object than the one seen
    kOtherVolume = -3,  // a volume mounted there: not part of the tree
    kNameTaken = -4,    // RenameObject: something already bears the new name; nothing moved
    kUnsupported = -5,  // the system cannot do this here (a flush of a kind of file it cannot
                        // flush): nothing was lost
};

// Reasons no errno value names (Windows only).
enum : int {
    kErrorDeletePending = 0x10001,  // being deleted: the name goes once every program holding it closes it
    kErrorCloudProvider = 0x10002,  // the cloud sync provider refused the request or is not running
};

class [[nodiscard]] Status {
public:
    Status() = default;  // done
    // kFailed with the system's error number (an errno value, Windows codes mapped to the
    // nearest one). Another program holding the object (a sharing or lock violation, a mapped
    // file) is EBUSY.
    static Status Failed(int error) { return Status(kFailed, error); }
    static Status Of(int outcome, int error = 0) { return Status(outcome, error); }

    bool ok() const { return m_outcome == kOk; }
    int outcome() const { return m_outcome; }
    int error() const { return m_error; }

private:
    // Every failure carries a reason, made here once for every call that fails: one the
    // system did not give (a call that failed yet left its error unset) is an input/output one.
    Status(int outcome, int error) : m_outcome(outcome), m_error(outcome == kOk ? 0 : error != 0 ? error : EIO) {}
    int m_outcome = kOk;
    int m_error = 0;
};

}  // namespace plat
