// The arguments are read by CLI11; what it does not do our way (a switch given a value, an
// operand that starts with '-', the help and every message in our own words) is done here.
#include "options.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli.h"
#include "console.h"
#include "erase.h"
#include "operands.h"
#include "shown.h"
#include "version.h"

namespace cli {

// ---------------------------------------------------------------- usage

void PrintUsage() {
    const std::string& p = kProgram;
    // Adjacent literals are joined before any + is applied, so each + here has the std::string p
    // on one side. Splitting a run of literals with another + would leave two char pointers to
    // add, which does not compile.
    std::string text =
        "Usage: " + p + " [OPTION]... FILE...\n"
        "  or:  " + p + " --folder [OPTION]... FOLDER...\n"
        "  or:  " + p + " --free-space [-q] FOLDER...\n"
        "  or:  " + p + " --list-schemes | --help | --version\n"
        "\n"
        "Overwrites each FILE (or every file below each FOLDER, which itself stays) with\n"
        "the overwrite scheme N, cuts it to zero length, renames it at random and removes\n"
        "it. The operands are erased in turn; the first failure ends the run.\n";
    if (plat::kWindowsCommandLine)
        text += "An operand's last name may hold the wildcards * and ?, matched against the files\n"
                "of that operand's own folder (never a folder, none below it); one that matches no\n"
                "file fails. The ? of a \\\\?\\ path is part of the path.\n";
    // The range 0 to 8 is spelled out here and in two messages of ParseOptions, while ParseScheme
    // asks IsScheme. A change to the set of schemes has to be carried into these texts by hand.
    text +=
        "\n"
        "  --scheme N      scheme number 0 to 8 (default 4); see --list-schemes\n"
        "  --folder        erase the contents of FOLDER instead of one file\n"
        "  --keep-going    go on past a file or folder that cannot be erased, erase\n"
        "                  everything else, and report each failure as it happens;\n"
        "                  without it the first failure ends the erase (in file mode\n"
        "                  it needs several FILEs)\n"
        "  -f, --force     make a read-only file writable first (as shred -f);\n"
        "                  without it a read-only file is refused, untouched\n"
        "  -q, --quiet     print only failures: no live line, no notes, no word of success\n"
        "  -v, --verbose   print a line for each file erased\n"
        "  --free-space    scrub the free space of the volume that holds FOLDER: zeros\n"
        "                  over every free block and files over the freed records, in a\n"
        "                  folder of its own below FOLDER that goes again; Ctrl+C stops\n"
        "                  it and removes its files\n"
        "  --then-free-space  with --folder: scrub the free space after the erase (after\n"
        "                  a successful one, or with --keep-going after the walk's end)\n"
        "  --cow-ok        erase on a copy-on-write volume (btrfs, bcachefs, ZFS, F2FS,\n"
        "                  NILFS; ReFS with integrity streams) without a scrub, knowing\n"
        "                  that the passes land in new blocks and the old ones keep the\n"
        "                  data; refused there otherwise, unless --then-free-space\n"
        "  --volume-ok     erase or scrub on a volume that keeps what the passes cannot\n"
        "                  reach, knowing that (ext4 journalling the data written, with\n"
        "                  no scrub to follow; XFS, where nothing proves the erase and\n"
        "                  the scrub reach everything); refused there otherwise\n"
        "  --no-preserve-root  with --folder: let FOLDER be the system's own root (/;\n"
        "                  on Windows the system volume's root or the Windows folder),\n"
        "                  which is refused otherwise, with exit status 1\n"
        "  --list-schemes  print the scheme numbers and names\n"
        "  -h, --help      print this help" + std::string(plat::kWindowsCommandLine ? " (also /?)" : "") + "\n"
        "  --version       print the version\n"
        "  --              end of the options: what follows is a FILE or FOLDER\n"
        "\n"
        "Each failure is reported on standard error with the file and the reason; the\n"
        "outcome comes on standard output.\n"
        "Ctrl+C (or a termination signal, or closing the console) stops an erase at its\n"
        "next write; the file at hand keeps its name and the message says whether its\n"
        "data was partly overwritten.\n"
        "Exit status: 0 erased, 1 the erase failed (with --keep-going: anything failed),\n"
        "2 usage error, 3 disabled by the administrator (QuelmAgent.ini beside the program),\n"
        "130 the erase was interrupted.\n";
    Emit(plat::kConsoleOut, text);
}


// "4.1.0.0": the product's version from the version record's numbers.
std::string VersionText() {
    const int numbers[] = {QUELM_PRODUCT_VERSION};
    std::string text;
    for (int n : numbers) text += (text.empty() ? "" : ".") + std::to_string(n);
    return text;
}

int UsageError(const std::string& text) {
    Error(text);
    // The hint goes to standard error, so a script reading standard output does not take it for a
    // result.
    Emit(plat::kConsoleErr, "Try '" + kProgram + " --help' for more information.\n");
    return kExitUsage;
}


namespace {

// A scheme number: decimal digits only, 0 to kSchemeCount - 1.
bool ParseScheme(const std::string& text, int* scheme) {
    // Two digits at most keep v at 99 or below, so the sum cannot overflow. The empty text is
    // refused here because the loop would otherwise leave it as 0.
    if (text.empty() || text.size() > 2) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // "08" gives 0, then 0 * 10 + 8 = 8, so one leading zero is accepted; "008" has already
        // failed on its length.
        v = v * 10 + (c - '0');
    }
    // The range is tested before *scheme is written, so a refused number leaves the caller's value
    // as it was.
    if (!IsScheme(v)) return false;
    *scheme = v;
    return true;
}

}  // namespace

// Fills *o from args, whose first entry is skipped as the program's name. On false, *error holds
// the message and *o may be partly filled, so it must not be used. Arguments are checked before
// the parser runs, and what it left over is checked afterwards.
bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
    *o = Options();
    // With empty args the offset is 0, which keeps the start from passing the end.
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    // Where the options end: "--", unless it is the value of --scheme.
    size_t end = rest.size();
    // For "-f -- -x" end becomes 1, and "-x" is later kept as a name. In "--scheme --" the "--" is
    // passed over and end stays at rest.size().
    for (size_t i = 0; i < rest.size(); ++i)
        if (rest[i] == "--" && (i == 0 || rest[i - 1] != "--scheme")) {
            end = i;
            break;
        }
    // A Windows user asks for help with /?.
    if (plat::kWindowsCommandLine)
        for (size_t i = 0; i < end; ++i)
            if (rest[i] == "/?") rest[i] = "--help";

    CLI::App app;
    // Removing the built-in flag also frees the names -h and --help, which are added again below;
    // CLI11 throws when a name is added twice.
    app.set_help_flag();  // the help is ours, in the words of the rest of the program
    app.allow_extras();   // an unknown option is told in our words too
    std::string scheme;
    bool noPreserveRoot = false;
    // The value is kept as text so that ParseScheme judges it. With "--scheme 1 --scheme 6" the 6
    // counts.
    app.add_option("--scheme", scheme)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--folder", o->folder);
    app.add_flag("--keep-going", o->keepGoing);
    app.add_flag("--free-space", o->freeSpace);
    app.add_flag("--then-free-space", o->thenFreeSpace);
    app.add_flag("--cow-ok", o->cowOk);
    app.add_flag("--volume-ok", o->volumeOk);
    // The switch has the opposite sense of the field, so it is read into a local and inverted
    // after parsing.
    app.add_flag("--no-preserve-root", noPreserveRoot);
    app.add_flag("-f,--force", o->force);
    app.add_flag("-q,--quiet", o->quiet);
    app.add_flag("-v,--verbose", o->verbose);
    app.add_flag("-h,--help", o->help);
    app.add_flag("--version", o->version);
    app.add_flag("--list-schemes", o->listSchemes);
    app.add_option("operands", o->operands);
    // A switch given a value ("--folder=no") is refused, not read as a truth value.
    for (size_t i = 0; i < end; ++i) {
        const std::string& a = rest[i];
        size_t equals = a.find('=');
        // The 9 is the length of "--scheme=", the one form in which a value may follow the sign.
        if (a.compare(0, 2, "--") != 0 || equals == std::string::npos || a.compare(0, 9, "--scheme=") == 0) continue;
        if (i > 0 && rest[i - 1] == "--scheme") continue;
        // "--folder=no" is cut to "--folder", which is known, and refused. An unknown name gives
        // null here and is left to be reported as an unknown option after parsing.
        if (app.get_option_no_throw(a.substr(0, equals))) {
            *error = "option '" + Shown(a.substr(0, equals)) + "' takes no value";
            return false;
        }
    }
    // CLI11's parse of a vector takes the arguments from the back, so they must be handed over in
    // reverse order.
    std::vector<std::string> reversed(rest.rbegin(), rest.rend());
    // ArgumentMismatch derives from ParseError and must be caught first, or the wording for
    // --scheme would never be reached.
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // --scheme is the one option that takes a value.
        *error = std::string(e.what()).find("--scheme") != std::string::npos ? "--scheme needs a number from 0 to 8"
                                                                              : Shown(e.what());
        return false;
    } catch (const CLI::ParseError& e) {
        *error = Shown(e.what());
        return false;
    }
    // The parser hands on the "--" that ends the options with what it did not know.
    std::vector<std::string> unknown;
    for (const std::string& a : app.remaining())
        if (a != "--") unknown.push_back(a);
    // The parser takes "-1" or "-" followed by a digit for an operand; before "--" no
    // operand starts with '-' ("-" alone is a name).
    size_t after = rest.size() - (end < rest.size() ? end + 1 : rest.size());
    // The last `after` operands came behind "--" and are exempt. For "-1 -- -2", after is 1, so
    // "-1" is refused and "-2" stays a name. Adding to i rather than subtracting from the size
    // avoids unsigned wraparound.
    for (size_t i = 0; i + after < o->operands.size(); ++i)
        if (o->operands[i].size() > 1 && o->operands[i][0] == '-') unknown.insert(unknown.begin(), o->operands[i]);
    if (!unknown.empty()) {
        *error = "unknown option '" + Shown(unknown.front()) + "'";
        return false;
    }
    o->preserveRoot = !noPreserveRoot;
    // Without --scheme the default from Options stands; the count tells that case from an empty
    // value, which is refused.
    if (app.count("--scheme") > 0 && !ParseScheme(scheme, &o->scheme)) {
        *error = "bad scheme number '" + Shown(scheme) + "' (0 to 8; see --list-schemes)";
        return false;
    }
    // True means only that the arguments could be read. Whether the switches go together, or an
    // operand was given, is not tested here.
    return true;
}

}  // namespace cli
