// POSIX: the shell has matched the operands' wildcards; a `*` left in an operand is part of
// a name.
#include "operands.h"

namespace plat {

const bool kWindowsCommandLine = false;

Status MatchNames(const char*, const char*, std::vector<std::string>* names) {
    names->clear();
    return Status::Of(kUnsupported);
}

}  // namespace plat
