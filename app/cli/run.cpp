// quelmerase: the erase command for scripts, the agent and Linux users.
// It hands the path to the same engine command as the dialog; what it adds is the argument
// parsing, the administrator's switch, the checks that keep a mistyped path from touching
// anything, and the report on the console: a live line while it works, and every failure in
// the engine's own words (the step that failed, the object, the system's reason).
// Text is UTF-8 throughout; the platform's console turns it into what the system shows.
#include "cli.h"

#include <cerrno>
#include <string>
#include <vector>

#include "agent_switch.h"
#include "cloud.h"
#include "console.h"
#include "eraser.h"
#include "messages.h"
#include "options.h"
#include "platform.h"
#include "report.h"
#include "root.h"
#include "shown.h"
#include "storage.h"
#include "wildcards.h"

namespace cli {

namespace {

// ---------------------------------------------------------------- checks before the erase

// Refuses, before anything is touched, a path that the erase would treat otherwise than the
// user means: the engine gives a folder or a link named as a file only a random name and
// removes it, and a folder's walk never follows a link. Returns true when the erase may
// start, with the object looked at in *seen; otherwise the reason is reported.
bool CheckTarget(const std::string& path, bool folder, plat::ObjectId* seen) {
    const std::string shown = Shown(path);
    plat::ObjectInfo info;
    plat::Status looked = plat::StatPath(path.c_str(), &info);
    if (!looked.ok()) {
        int err = looked.error();
        Error(shown + ": " + Reason(err ? err : ENOENT));
        return false;
    }
    *seen = info.id;
    if (folder) {
        if (info.kind == plat::kObjectFolder) return true;
        Error(shown + (info.kind == plat::kObjectLink ? ": is a symbolic link; name the folder itself" : ": not a folder"));
        return false;
    }
    switch (info.kind) {
    case plat::kObjectFile:
        return true;
    case plat::kObjectFolder:
        Error(shown + ": is a folder (use --folder to erase its contents)");
        return false;
    case plat::kObjectLink:
        Error(shown + ": is a symbolic link; name the file itself");
        return false;
    default:
        Error(shown + ": not a regular file");
        return false;
    }
}

// Scrubs the free space of the folder's volume. An interrupt stops it; its own files go
// again either way.
int Scrub(const std::string& folder, Report* report) {
    plat::CatchInterrupt();
    report->Scrubbing();
    int failures = report->Failures();
    EraseOutcome outcome = ScrubFreeSpace(folder.c_str(), report);
    report->Clear();
    if (outcome.ok) {
        if (!report->Quiet()) Emit(plat::kConsoleOut, "free space scrubbed on the volume of " + Shown(folder) + "\n");
        return kExitErased;
    }
    if (report->Failures() == failures) report->Fail(outcome);
    return kExitFailed;
}

// How the erase of one operand went.
struct OperandResult {
    int code = kExitErased;     // kExitErased, kExitFailed or kExitInterrupted
    bool walked = false;        // the walk ran (with --keep-going: to its end), so a scrub may follow
    bool shadowNote = false;    // something was written, so the shadow copies are worth a note
    bool refused = false;       // refused by the checks before anything was touched
};

// Erases one operand, checked first as the user named it: everything the command line
// refuses before anything is touched is refused here for this operand alone.
OperandResult EraseOperand(const Options& o, const std::string& path, Report* report) {
    OperandResult result;
    result.code = kExitFailed;
    result.refused = true;
    plat::ObjectId seen = {0, 0};
    if (!CheckTarget(path, o.folder || o.freeSpace, &seen)) return result;

    // A sync client would upload the scrub's fill to the cloud, and the fill is nothing the
    // cloud has to keep: the scrub is refused there before anything is made or erased.
    if (o.freeSpace || o.thenFreeSpace) {
        plat::SyncRoot root;
        bool found = false;
        if (plat::FindSyncRoot(path.c_str(), &root, &found).ok() && found) {
            Error(Shown(path) + ": lies in the cloud sync root " + Shown(root.path) +
                  (root.provider.empty() ? std::string() : " (" + Shown(root.provider) + ")") +
                  ", whose sync client would upload the free-space fill to the cloud; the scrub is refused there. "
                  "Name a folder outside it on the same volume");
            return result;
        }
    }

    // On a volume that writes every change to new blocks the passes never reach the old data:
    // an erase that said "erased" there would be untrue, unless the scrub follows or the user
    // said he knows.
    if (!o.freeSpace) {
        bool inPlace = true;
        std::string fileSystem;
        if (plat::WritesInPlace(path.c_str(), &inPlace, &fileSystem).ok() && !inPlace) {
            if (!o.thenFreeSpace && !o.cowOk) {
                Error(CopyOnWriteRefusal(path, fileSystem, o.folder));
                return result;
            }
            if (!o.quiet) Error(CopyOnWriteNote(path, fileSystem, o.thenFreeSpace));
        }
    }

    result.refused = false;
    if (o.freeSpace) {
        result.code = Scrub(path, report);
        return result;
    }
    // An interrupt from here on stops the erase at its next write, so that the file at hand
    // is told about rather than left half overwritten without a word.
    plat::CatchInterrupt();
    int failures = report->Failures();
    // A quick count first, for the totals of the live line; given up when it would take long.
    if (o.folder && plat::IsTerminal(plat::kConsoleOut) && !o.quiet) report->Totals(CountTree(path, 100000, 300));
    // The file the check looked at is the only one the erase may act on: whatever took its
    // name since is refused.
    EraseOutcome outcome = RunEraseCommand(path.c_str(), o.scheme, o.folder ? 1 : 0, report, o.folder && o.keepGoing,
                                           o.folder ? nullptr : &seen,
                                           o.force ? ReadOnlyFiles::kForced : ReadOnlyFiles::kRefused);
    report->Clear();
    result.shadowNote = outcome.ok || outcome.touched || o.folder;
    if (outcome.ok) {
        result.code = kExitErased;
        result.walked = true;
        return result;
    }
    // Every failure is told as it happens; one the engine did not tell is told now.
    if (report->Failures() == failures) report->Fail(outcome);
    // A walk that kept going erased everything it could: what it did erase left traces all
    // the same, so the scrub still runs; the command fails either way.
    bool interrupted = outcome.step == EraseStep::kInterrupted;
    result.walked = o.keepGoing && !interrupted && outcome.step != EraseStep::kFolder &&
                    outcome.step != EraseStep::kPath && outcome.step != EraseStep::kScheme;
    result.code = interrupted ? kExitInterrupted : kExitFailed;
    return result;
}

}  // namespace

int Main(int argc, char** argv) {
    // Placeholders disguised as ordinary files would be downloaded by the erase's first write.
    plat::ExposePlaceholders();
    int status = Run(plat::Arguments(argc, argv));
    // A closing console holds the process until everything above was said.
    plat::InterruptSettled();
    return status;
}

int Run(const std::vector<std::string>& args) {
    if (!args.empty()) kProgram = ProgramName(args[0]);
    Options o;
    std::string parseError;
    if (!ParseOptions(args, &o, &parseError)) return UsageError(parseError);
    if (o.help) {
        PrintUsage();
        return kExitErased;
    }
    if (o.version) {
        Emit(plat::kConsoleOut, kProgram + " (QuelmErase) " + VersionText() + "\n");
        return kExitErased;
    }
    if (o.listSchemes) {
        std::string text;
        for (int i = 0; i < kSchemeCount; ++i) text += std::to_string(i) + "  " + kSchemes[i].label + "\n";
        Emit(plat::kConsoleOut, text);
        return kExitErased;
    }
    if (o.freeSpace && (o.folder || o.thenFreeSpace || o.keepGoing || o.cowOk))
        return UsageError("--free-space takes a folder alone; to erase first, use --folder --then-free-space");
    if (o.thenFreeSpace && !o.folder) return UsageError("--then-free-space goes with --folder");
    if (o.quiet && o.verbose) return UsageError("-q (--quiet) and -v (--verbose) do not go together");
    if (o.operands.empty()) return UsageError(o.folder || o.freeSpace ? "missing folder" : "missing file");
    for (const std::string& operand : o.operands)
        if (operand.empty()) return UsageError("the path is empty");
    // With one file there is nothing to go on to; a pattern may stand for several.
    if (o.keepGoing && !o.folder && o.operands.size() == 1 && !HasWildcards(o.operands[0]))
        return UsageError("--keep-going goes with several files, or with --folder");

    std::vector<std::string> targets;
    bool expanded = ExpandOperands(o, &targets);
    if (!expanded && !o.keepGoing) {
        Emit(plat::kConsoleOut, std::string(kTextFailed) + "\n");
        return kExitFailed;
    }
    // Before anything else, the switch included: a walk of the system's own root would erase
    // the system itself, and rm refuses it the same way.
    for (const std::string& path : targets) {
        bool systemRoot = false;
        if (o.folder && o.preserveRoot && plat::IsSystemRoot(path.c_str(), &systemRoot).ok() && systemRoot) {
            Error("it is dangerous to erase the contents of '" + Shown(path) +
                  "', the system's own root; use --no-preserve-root to override this");
            return kExitFailed;
        }
    }

    std::string iniPath;
    AgentSwitch allowed = ReadAgentSwitch(&iniPath);
    if (allowed != kSwitchOn) {
        if (allowed == kSwitchNowhere) {
            Error(std::string(kTextRefused));
            Error("the program's own folder cannot be found, so QuelmAgent.ini cannot be read");
        } else {
            Error(Shown(iniPath) + ": " + kTextRefused);
        }
        return kExitRefused;
    }

    Report report(plat::IsTerminal(plat::kConsoleOut) && !o.quiet, o);
    int status = expanded ? kExitErased : kExitFailed;
    bool shadowNote = false;
    bool refused = false;
    size_t ran = 0;  // operands whose erase began
    std::vector<std::string> walked;  // the folders a scrub may follow
    for (const std::string& path : targets) {
        OperandResult r = EraseOperand(o, path, &report);
        shadowNote = shadowNote || r.shadowNote;
        refused = r.refused;
        if (!r.refused) ++ran;
        if (r.walked) walked.push_back(path);
        if (r.code == kExitErased) continue;
        status = r.code;
        if (r.code == kExitInterrupted || !o.keepGoing) break;
    }
    if (o.freeSpace) {
        // The scrub tells its own outcome; a folder refused before it began gets the erase's.
        if (refused || !expanded) Emit(plat::kConsoleOut, std::string(kTextFailed) + "\n");
        return status;
    }
    // Snapshots keep the blocks as they were when each was taken; no write reaches them.
    if (shadowNote && !o.quiet) {
        int copies = -1;
        std::string note = ShadowCopyNote(plat::CountShadowCopies(&copies).ok() ? copies : -1);
        if (!note.empty()) Error(note);
    }
    if (status == kExitErased) {
        if (!o.quiet) Emit(plat::kConsoleOut, std::string(kTextErased) + "\n");
    } else {
        Emit(plat::kConsoleOut, std::string(kTextFailed) + "\n");
    }
    if (!o.thenFreeSpace) return status;
    // A walk that kept going erased everything it could: what it did erase left traces all the
    // same, so its scrub still runs; the command fails either way.
    size_t scrubbed = 0;
    const bool erasedAll = status == kExitErased;
    if (status == kExitErased || (o.keepGoing && status != kExitInterrupted)) {
        for (const std::string& folder : walked) {
            int code = Scrub(folder, &report);
            ++scrubbed;
            if (status == kExitErased) status = code;
            if (plat::Interrupted()) break;
        }
    }
    // An operand refused before its erase began was told so; one whose erase failed is told
    // that its scrub did not follow.
    if (!erasedAll && scrubbed < ran) {
        Error("the free-space scrub was not run" +
              std::string(scrubbed > 0 ? " for the folders whose erase failed" : "") + ", since the erase " +
              std::string(status == kExitInterrupted ? "was interrupted" : "failed"));
    }
    return status;
}

}  // namespace cli
