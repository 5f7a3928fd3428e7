// quelmerase: the erase command for scripts, the agent and Linux users.
// It hands the path to the same engine command as the dialog; what it adds is the argument
// parsing, the administrator's switch, the checks that keep a mistyped path from touching
// anything, and the report on the console: a live line while it works, and every failure in
// the engine's own words (the step that failed, the object, the system's reason).
// Text is UTF-8 throughout; the platform's console turns it into what the system shows.
#include "cli.h"

#include <string>
#include <vector>

#include "agent_switch.h"
#include "cloud.h"
#include "console.h"
#include "erase.h"
#include "messages.h"
#include "options.h"
#include "platform.h"
#include "report.h"
#include "shown.h"
#include "wildcards.h"

namespace cli {

namespace {

// The request the options ask for, over the targets the operands came to.
EraseRequest BuildRequest(const Options& o, const std::vector<std::string>& targets) {
    EraseRequest r;
    for (const std::string& path : targets) {
        RequestTarget given;
        given.path = path;
        r.targets.push_back(given);
    }
    r.mode = o.freeSpace ? EraseMode::kFreeSpace : o.folder ? EraseMode::kFolder : EraseMode::kFile;
    r.scheme = o.scheme;
    r.keepGoing = o.keepGoing;
    r.readOnly = o.force ? ReadOnlyFiles::kForced : ReadOnlyFiles::kRefused;
    r.preserveRoot = o.preserveRoot;
    r.copyOnWriteOk = o.cowOk;
    r.volumeKeepsOk = o.volumeOk;
    r.scrubAfter = o.thenFreeSpace;
    return r;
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
        for (int i = 0; i < kSchemeCount; ++i) text += std::to_string(i) + "  " + SchemeLabel(i) + "\n";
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
    EraseRequest request = BuildRequest(o, targets);
    // Before anything else, the switch included: a walk of the system's own root would erase
    // the system itself, and rm refuses it the same way.
    int root = CheckSystemRoots(request);
    if (root >= 0) {
        TargetReport refused;
        refused.path = request.targets[root].path;
        refused.outcome = TargetOutcome::kRefused;
        refused.refusal = Refusal::kSystemRoot;
        Error(RefusalText(refused, o.folder));
        return kExitFailed;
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
    EraseReport done = RunRequest(request, &report);
    int status = !expanded ? kExitFailed : kExitErased;
    if (done.interrupted) status = kExitInterrupted;
    else if (!done.ok) status = kExitFailed;
    if (o.freeSpace) {
        // The scrub tells its own outcome; a folder refused before it began gets the erase's.
        bool refused = false;
        for (const TargetReport& t : done.targets)
            if (t.outcome != TargetOutcome::kNotAttempted) refused = t.outcome == TargetOutcome::kRefused;
        if (refused || !expanded) Emit(plat::kConsoleOut, std::string(kTextFailed) + "\n");
        return status;
    }
    if (!o.quiet) {
        std::string note = ShadowCopyNote(done.shadowCopies);
        if (!note.empty()) Error(note);
    }
    if (status == kExitErased) {
        if (!o.quiet) Emit(plat::kConsoleOut, std::string(kTextErased) + "\n");
    } else {
        Emit(plat::kConsoleOut, std::string(kTextFailed) + "\n");
    }
    if (!o.thenFreeSpace) return status;
    const bool erasedAll = status == kExitErased;
    done.ok = erasedAll;
    bool scrubbedOk = ScrubAfter(request, &done, &report);
    if (status == kExitErased && !scrubbedOk) status = kExitFailed;
    // An operand refused before its erase began was told so; one whose erase failed is told
    // that its scrub did not follow.
    size_t ran = 0, scrubbed = 0;
    for (const TargetReport& t : done.targets) {
        if (t.outcome != TargetOutcome::kRefused && t.outcome != TargetOutcome::kNotAttempted) ++ran;
        if (t.scrubRan) ++scrubbed;
    }
    if (!erasedAll && scrubbed < ran) {
        Error("the free-space scrub was not run" +
              std::string(scrubbed > 0 ? " for the folders whose erase failed" : "") + ", since the erase " +
              std::string(status == kExitInterrupted ? "was interrupted" : "failed"));
    }
    return status;
}

}  // namespace cli
