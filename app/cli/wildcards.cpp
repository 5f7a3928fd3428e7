#include "wildcards.h"

#include <cerrno>
#include <string>
#include <vector>

#include "cli.h"
#include "messages.h"
#include "operands.h"
#include "shown.h"
#include "status.h"

namespace cli {

namespace {

// Splits an operand into the part that names its folder, as typed ("" for the current
// folder), and its last name.
void SplitOperand(const std::string& operand, std::string* folder, std::string* name) {
    size_t cut = operand.find_last_of(plat::kWindowsCommandLine ? "\\/" : "/");
    size_t start = cut == std::string::npos ? 0 : cut + 1;
    // "C:name" is a name in the current folder of drive C.
    if (start == 0 && plat::kWindowsCommandLine && operand.size() >= 2 && operand[1] == ':') start = 2;
    *folder = operand.substr(0, start);
    *name = operand.substr(start);
}

}  // namespace

// A `\\?\` path's own `?` is no wildcard; wildcards after it are.
bool HasWildcards(const std::string& text) {
    return plat::kWindowsCommandLine &&
           text.find_first_of("*?", plat::VerbatimPrefixLength(text)) != std::string::npos;
}

// The operands as the erase takes them: on Windows a last name with wildcards stands for the
// names of its folder that it matches, each then erased exactly as if it had been typed.
// False when a pattern matched nothing or its folder could not be read (said on standard
// error); with --keep-going the rest are still given.
bool ExpandOperands(const Options& o, std::vector<std::string>* targets) {
    bool all = true;
    for (const std::string& operand : o.operands) {
        if (!HasWildcards(operand)) {
            targets->push_back(operand);
            continue;
        }
        std::string prefix, pattern;
        SplitOperand(operand, &prefix, &pattern);
        std::vector<std::string> names, folders;
        plat::Status listed;
        if (HasWildcards(prefix)) {
            Error(Shown(operand) + ": wildcards are matched in the last name of a path only");
            listed = plat::Status::Failed(0);
        } else {
            // The folder as the listing opens it: a separator ends it only at a root ("\", "C:\").
            std::string folder = prefix.empty() ? std::string(".") : prefix;
            if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') &&
                folder[folder.size() - 2] != ':')
                folder.pop_back();
            listed = plat::MatchNames(folder.c_str(), pattern.c_str(), &names, &folders);
            if (!listed.ok()) {
                Error(Shown(prefix.empty() ? std::string(".") : prefix) + ": " + Reason(listed.error()));
            } else {
                if (!o.quiet)
                    for (const std::string& skipped : folders)
                        Error("note: " + Shown(prefix + skipped) +
                              " is a folder, and a wildcard matches files only: it was skipped");
                if (names.empty()) Error(Shown(operand) + ": no file in its folder matches it");
            }
        }
        if (listed.ok() && !names.empty()) {
            for (const std::string& name : names) targets->push_back(prefix + name);
            continue;
        }
        all = false;
        if (!o.keepGoing) return false;
    }
    return all;
}

}  // namespace cli
