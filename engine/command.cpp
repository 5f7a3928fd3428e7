// The erase command: what the dialog's and the command line's one call runs.
#include "eraser.h"
#include "platform.h"
#include "random_name.h"

EraseOutcome RunEraseCommand(const char* path, int64_t scheme, int kind, IEraseEvents* events, bool keepGoing,
                             const plat::ObjectId* expected, ReadOnlyFiles readOnly,
                             JournalledFiles journalled) {
    SeedRandomNames();
    CEraser eraser(events, keepGoing, readOnly, journalled);
    if (!path) return EraseOutcome();
    int result = kind == 0 ? eraser.EraseFile(path, scheme, expected) : eraser.EraseFolder(path, scheme);
    EraseOutcome outcome = eraser.Outcome();
    // The result decides: a walk that kept going may have noted failures and still end in one.
    outcome.ok = result == 1;
    return outcome;
}

int RunErase(const char* path, int scheme, int kind, IEraseEvents* events) {
    return RunEraseCommand(path, scheme, kind, events, false).ok ? 1 : 0;
}
