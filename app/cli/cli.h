// The command-line front end: the same erase command as the dialog, driven by arguments.
#pragma once

#include <string>
#include <vector>

namespace cli {

enum ExitCode {
    kExitErased = 0,   // the erase succeeded (or --help / --list-schemes)
    kExitFailed = 1,   // the erase failed; each reason is on standard error
    kExitUsage = 2,    // unknown option, bad scheme number, missing or extra path
    kExitRefused = 3,  // the administrator's switch is off
    kExitInterrupted = 130,  // an interrupt stopped the erase (128 + SIGINT, as a shell has it)
};

// Runs one command line to its end and returns its exit code.
int Main(int argc, char** argv);

// The same for arguments already in UTF-8, the program's name first.
int Run(const std::vector<std::string>& args);

// What is said on standard error after an erase on a computer that keeps `count` shadow
// copies of its volumes (-1: it could not be learned); empty when nothing is to be said.
std::string ShadowCopyNote(int count);

// What is said on standard error, once, when an erase reaches a file in the cloud sync root
// `root` of `provider` (which may be empty).
std::string SyncRootNote(const std::string& root, const std::string& provider);

// The refusal of an erase of `path` (a folder with `folder`) on a volume of `fileSystem` that
// writes every change to new blocks, and the note said when the erase goes on there (followed
// by the free-space scrub with `scrub`, or with --cow-ok).
std::string CopyOnWriteRefusal(const std::string& path, const std::string& fileSystem, bool folder);
std::string CopyOnWriteNote(const std::string& path, const std::string& fileSystem, bool scrub);

}  // namespace cli
