// The operands as the erase takes them: on Windows a last name with wildcards stands for the
// files of its folder that it matches (the platform's MatchNames, operands.h).
#pragma once

#include <string>
#include <vector>

#include "cli.h"

namespace cli {

// Whether the operand holds wildcards; never outside Windows.
bool HasWildcards(const std::string& text);

// The operands with their wildcards matched, in order, into *targets. False when a pattern
// matched nothing or its folder could not be read (said on standard error).
bool ExpandOperands(const Options& o, std::vector<std::string>* targets);

}  // namespace cli
