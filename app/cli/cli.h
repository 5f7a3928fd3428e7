// The command-line front end: the same erase command as the dialog, driven by arguments.
#pragma once

namespace cli {

enum ExitCode {
    kExitErased = 0,   // the erase succeeded (or --help / --list-schemes)
    kExitFailed = 1,   // the erase failed; the reason is on standard error
    kExitUsage = 2,    // unknown option, bad scheme number, missing or extra path
    kExitRefused = 3,  // the administrator's switch is off
};

// Runs one command line to its end and returns its exit code.
int Main(int argc, char** argv);

}  // namespace cli
