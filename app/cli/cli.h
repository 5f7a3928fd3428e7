// The command-line front end: the same erase command as the dialog, driven by arguments.
#pragma once

#include <string>
#include <vector>

namespace cli {

enum ExitCode {
    kExitErased = 0,   // the erase succeeded (or --help / --list-schemes)
    kExitFailed = 1,   // the erase failed; each reason is on standard error
    kExitUsage = 2,    // unknown option, bad scheme number, missing path, options that do not fit
    kExitRefused = 3,  // the administrator's switch is off
    kExitInterrupted = 130,  // an interrupt stopped the erase (128 + SIGINT, as a shell has it)
};

// What a command line asks for.
struct Options {
    int scheme = 4;  // the dialog's preselected entry
    bool folder = false;
    bool keepGoing = false;
    bool freeSpace = false;
    bool thenFreeSpace = false;
    bool preserveRoot = true;
    bool cowOk = false;
    bool volumeOk = false;
    // -f: a read-only file is made writable before its erase, as shred -f does. Handed with
    // the rest of the options to EraseOperand, where each operand's erase is started.
    bool force = false;
    bool quiet = false;    // -q: only failures are printed
    bool verbose = false;  // -v: a line per erased file
    bool help = false;
    bool version = false;
    bool listSchemes = false;
    // The files or folders in the order given; on Windows still with their wildcards.
    std::vector<std::string> operands;
};

// Parses the arguments (the program's name first) into *options. False for a usage error,
// with its message (names shown escaped) in *error.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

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
