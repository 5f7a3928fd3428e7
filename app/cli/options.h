// What the command line is asked: its options as CLI11 reads them (ParseOptions, cli.h), the
// help text and a usage error's words.
#pragma once

#include <string>

namespace cli {

// The help (--help, and /? on Windows) on standard output.
void PrintUsage();

// "4.1.0.0": the product's version from the version record's numbers.
std::string VersionText();

// Says the usage error and where the help is; returns kExitUsage.
int UsageError(const std::string& text);

}  // namespace cli
