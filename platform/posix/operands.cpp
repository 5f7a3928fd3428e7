// POSIX: the shell has matched the operands' wildcards; a `*` left in an operand is part of
// a name.
#include "operands.h"

namespace plat {

const bool kWindowsCommandLine = false;

size_t VerbatimPrefixLength(const std::string&) { return 0; }

Status MatchNames(const char*, const char*, std::vector<std::string>* names, std::vector<std::string>* folders) {
    names->clear();
    folders->clear();
    return Status::Of(kUnsupported);
}

}  // namespace plat
