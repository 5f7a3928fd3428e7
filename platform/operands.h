// What a shell leaves to a console program of its operands. A Windows shell passes `*` and
// `?` on as they were typed, and asks for help with `/?`; a POSIX shell has matched the
// wildcards already, so there every operand is taken as it is.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "status.h"

namespace plat {

// True on Windows: the program matches the wildcards of its operands itself and takes `/?`
// for its help.
extern const bool kWindowsCommandLine;

// Length of the prefix that hands a path to the system as it stands (`\\?\`, which
// `\\?\UNC\` begins with): its `?` belongs to the path and is no wildcard. 0 when the
// operand has none, and always on POSIX.
size_t VerbatimPrefixLength(const std::string& operand);

// The names of the files in the folder at `folder` that `pattern` matches (`*` any run of
// characters, `?` one character), compared as the system compares names: on Windows without
// regard to case, on the UTF-16 names the listing gives (never through a code page). Only the
// folder's own names, never "." or "..", no sub-folder searched. A wildcard stands for files:
// a folder whose name matches goes to *folders instead, so the caller can say it was left
// out. Both sorted by their UTF-8 bytes. Done with *names (empty when no file matches), or
// the listing's failure; kUnsupported where the shell matches wildcards (POSIX).
Status MatchNames(const char* folder, const char* pattern, std::vector<std::string>* names,
                  std::vector<std::string>* folders);

}  // namespace plat
