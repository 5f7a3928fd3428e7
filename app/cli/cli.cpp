// quelmerase: the erase command for scripts, the agent and Linux users.
// It hands the path to the same engine command as the dialog; what it adds is the argument
// parsing, the administrator's switch, the checks that keep a mistyped path from touching
// anything, and the report on the console: a live line while it works, and every failure in
// the engine's own words (the step that failed, the object, the system's reason).
// Text is UTF-8 throughout; the platform's console turns it into what the system shows.
#include "cli.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "agent_switch.h"
#include "cloud.h"
#include "console.h"
#include "eraser.h"
#include "operands.h"
#include "platform.h"
#include "progress.h"
#include "root.h"
#include "storage.h"
#include "version.h"

namespace cli {

namespace {

// The name the program was started by, for its messages: the console program is
// "quelmerase" on Linux and "qerase.exe" in the Windows package.
std::string kProgram = "quelmerase";

// The file name of the program's first argument, without its folder and a ".exe".
std::string ProgramName(const std::string& arg0) {
    size_t start = arg0.find_last_of("/\\");
    std::string name = arg0.substr(start == std::string::npos ? 0 : start + 1);
    if (name.size() > 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == ".exe") name.resize(name.size() - 4);
    }
    return name.empty() ? std::string("quelmerase") : name;
}
const char kTextErased[] = u8"정상적으로 파일이 삭제 되었습니다.";
const char kTextFailed[] = u8"파일 삭제 도중 에러가 발생했습니다.";
const char kTextRefused[] = u8"관리자에 의해 영구삭제기능 사용이 중지된 상태입니다.";

// ---------------------------------------------------------------- names as they are shown

// The length of the well-formed UTF-8 sequence at text[i] when it encodes a character beyond
// ASCII that a terminal shows as a character; 0 for a C1 control (a terminal may take it as
// the start of a command) and for anything that is not well-formed UTF-8.
size_t PrintableSequence(const std::string& text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t more;
    uint32_t u, least;
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1, u = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2, u = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3, u = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i <= more) return 0;
    for (size_t k = 1; k <= more; ++k) {
        unsigned char b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        u = (u << 6) | (b & 0x3F);
    }
    if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || u <= 0x9F) return 0;
    return more + 1;
}

// A name or an argument as it may be put on a terminal: control bytes and bytes that are not
// well-formed UTF-8 become escapes ("\n", "\t", "\r", "\x1B"), so that a name can neither
// break a line nor send the terminal a command. Every other character stays as it is.
std::string Shown(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t n = c >= 0x80 ? PrintableSequence(text, i) : 0;
        if (n > 0) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
        ++i;
    }
    return out;
}

// ---------------------------------------------------------------- messages

// The system's words for an error number, two of them in plainer words; empty for 0 (the
// failure was not the system's).
std::string Reason(int err) {
    if (err == 0) return std::string();
    if (err == ENOSPC) return "the disk is full";
    if (err == EIO) return "input/output error";
    // Windows' run time has no words for it ("Unknown error"), Linux's speak of loops.
    if (err == ELOOP) return "it is a symbolic link";
    // Something the user can end: another program (an editor, an antivirus, a sync client)
    // holds it. The system's own words ("Device or resource busy") do not say so.
    if (err == EBUSY) return "in use by another program";
    if (err == plat::kErrorDeletePending) return "being deleted; it goes once the programs holding it close it";
    if (err == plat::kErrorCloudProvider) return "the cloud sync provider refused it or is not running";
    const char* text = std::strerror(err);
    return text && *text ? std::string(text) : "error " + std::to_string(err);
}

// "what: reason", or what alone when there is no reason.
std::string With(const std::string& what, int err) {
    std::string reason = Reason(err);
    return reason.empty() ? what : what + ": " + reason;
}

// Writes text to the stream. A failure on standard output is reported on standard error; one
// on standard error has nowhere left to go.
void Emit(plat::ConsoleStream stream, const std::string& text) {
    plat::Status written = plat::WriteText(stream, text);
    if (!written.ok() && stream == plat::kConsoleOut)
        (void)plat::WriteText(plat::kConsoleErr,
                              std::string(kProgram) + ": " + With("standard output", written.error()) + "\n");
}

void Error(const std::string& text) { Emit(plat::kConsoleErr, std::string(kProgram) + ": " + text + "\n"); }

// What went wrong with the outcome's object, in plain words, after "path: ". The engine names
// the step and the system's reason; whether the file still bears its name follows from the
// step, and whether its data was changed from the outcome.
std::string Explain(const EraseOutcome& o, bool scrub) {
    const std::string kept = o.touched ? "; it keeps its name, but its data may be partly overwritten" : "; it keeps its name";
    switch (o.step) {
    case EraseStep::kScheme: return "no such scheme";
    case EraseStep::kPath: return "names no file (a root, or a path that ends in a separator)";
    case EraseStep::kFolder: return With("the folder cannot be opened", o.error);
    case EraseStep::kList: return With("the folder could not be read", o.error);
    case EraseStep::kChanged:
        // Noticed by the walk when it came to remove the folder it had emptied.
        if (o.ok) return "another object took the name of the emptied folder; neither was removed";
        return "changed while it was being erased; left alone";
    case EraseStep::kMounted: return "a volume or another file is mounted there; left alone";
    case EraseStep::kStat: return With("cannot be opened", o.error);
    case EraseStep::kStreams:
        return With("its alternate streams could not all be read, so they cannot be reached", o.error) +
               (o.touched ? kept : "; left alone");
    case EraseStep::kOpen: return With("cannot be opened for writing", o.error);
    case EraseStep::kMemory: return "not enough memory to erase it";
    case EraseStep::kWrite:
        if (o.ok) return With("one of its alternate streams could not be overwritten", o.error) + "; its bytes may remain";
        return With("could not be overwritten", o.error) + kept;
    case EraseStep::kFlush:
        if (o.ok)
            return With("what the file system held in memory could not be written to the disk", o.error) +
                   "; the free-space scrub may not have reached all of it";
        return With("the overwrite could not be flushed to the disk", o.error) + kept;
    case EraseStep::kGrown: return "the file grew while it was being overwritten; it keeps its name";
    case EraseStep::kCut:
        if (o.ok) return With("one of its alternate streams was overwritten, but it could not be cut to zero length", o.error);
        return With("overwritten, but it could not be cut to zero length", o.error) + "; it keeps its name";
    case EraseStep::kClose:
        if (o.ok)
            return With("one of its alternate streams was overwritten, but closing it failed, so its last writes may be lost",
                        o.error);
        return With("overwritten and cut to zero length, but closing it failed, so the last writes may be lost", o.error) +
               "; it keeps its name";
    case EraseStep::kRename:
        return With(o.touched ? "overwritten and cut to zero length, but it could not be renamed" : "could not be renamed",
                    o.error);
    case EraseStep::kRemove:
        if (scrub) return With("the scrub's own files and folder could not all be removed", o.error);
        if (o.ok) return With("the emptied folder could not be removed", o.error);
        return With(o.touched ? "overwritten, cut to zero length and given a random name, but it could not be removed"
                              : "given a random name, but it could not be removed",
                    o.error);
    case EraseStep::kHardLinks:
        return o.error == 0 ? "other hard links still reach its data, so it was not overwritten; this name was removed"
                            : With("other hard links still reach its data, so it was not overwritten; this name "
                                   "could not be removed either",
                                   o.error);
    case EraseStep::kScrub:
        if (o.ok)
            return With("the free-space scrub could not make all its small files over the freed file records", o.error) +
                   "; it went on without them";
        return With("the free-space scrub could not make its folder or files", o.error);
    case EraseStep::kPacked:
        if (o.ok)
            return "was stored compressed and was decompressed before its overwrite; the clusters its compressed "
                   "data took were freed without being written over, and only --free-space on its volume reaches them";
        return With("is stored compressed and could not be decompressed, so an overwrite would not reach its data",
                    o.error) +
               "; left alone";
    case EraseStep::kOverfill:
        return "the free-space scrub wrote more zeros than the volume had free, so they take no room there (a "
               "compressed or deduplicated folder?); it stopped, and its files are removed again";
    case EraseStep::kCloudOnly:
        return "is a cloud placeholder whose data is not on this computer: erasing it here would first download it "
               "from the cloud, which keeps its own copies anyway; left alone (erase it in the cloud's own service)";
    case EraseStep::kInterrupted:
        if (scrub) return "interrupted; the scrub's own files are removed again";
        return o.touched ? "interrupted" + kept : "interrupted before it was written to; it keeps its name and its data";
    case EraseStep::kStreamLeft:
        return With("erased, but one of its alternate streams, overwritten and cut, could not be removed", o.error) +
               "; its name may remain in the file's record";
    case EraseStep::kTailFill:
        return With("erased, but the unused tail of its file record could not be written over", o.error) +
               "; bytes of its old data may remain there";
    case EraseStep::kAttributes:
        return With("erased, but an extended attribute could not be written over and removed", o.error) +
               "; its value may remain on the disk";
    case EraseStep::kReadOnly:
        return With("cannot be opened for writing", o.error) + "; it is read-only (-f makes it writable first)";
    case EraseStep::kRecord:
        if (o.error == EPERM)
            return "is not a folder or file of this user's own that only this user may write, so the free-space scrub "
                   "keeps no record there and trusts none it finds there";
        return With("the free-space scrub's record of what it makes could not be kept or read", o.error);
    case EraseStep::kNotOurs:
        return "bears the name the free-space scrub gives its own files, but no scrub of this user made it; left alone";
    case EraseStep::kNone: break;
    }
    return "the erase failed";
}

// ---------------------------------------------------------------- following the engine

// Follows the engine: on a terminal one line, redrawn in place (progress.h); with `verbose`
// a line per erased file; every failure, and everything else that went wrong, on standard
// error as it happens, with its reason.
class Report : public IEraseEvents {
public:
    // `quiet`: failures alone, no live line, no notes and no word of success.
    Report(bool live, const Options& options)
        : m_progress(live && !options.quiet, live ? plat::TerminalColumns(plat::kConsoleOut) : 0),
          m_verbose(options.verbose && !options.quiet),
          m_quiet(options.quiet) {}

    void FileStarted(int index, const char* path) override {
        if (!path) return;
        NoteSyncRoot(path);
        m_file = Shown(path);
        m_progress.FileStarted(index, m_file);
    }
    void Written(int pass, int passes, int64_t done, int64_t size) override {
        m_progress.Written(pass, passes, done, size);
    }
    void FileErased() override {
        m_progress.FileErased();
        if (!m_verbose) return;
        Clear();
        Emit(plat::kConsoleOut, "erased: " + m_file + "\n");
    }
    void Preparing(int made, int count, int64_t free) override { m_progress.Preparing(made, count, free); }
    void Totals(const TreeCount& count) { m_progress.SetTotals(count); }
    void Failed(const EraseOutcome& outcome) override {
        ++m_failures;
        Fail(outcome);
    }
    bool Quiet() const { return m_quiet; }
    // Told as a failure is, but the erase stands.
    void Noticed(const EraseOutcome& notice) override { Fail(notice); }

    void Fail(const EraseOutcome& outcome) {
        Clear();
        Error(Shown(outcome.path) + ": " + Explain(outcome, m_scrub));
    }
    // From now on failures are the free-space scrub's.
    void Scrubbing() { m_scrub = true; }
    int Failures() const { return m_failures; }

    void Filled(int64_t done, int64_t total) override { m_progress.Filled(done, total); }
    bool Cancelled() override { return plat::Interrupted(); }

    void Clear() { m_progress.Clear(); }

private:
    // Says once per sync root that the cloud keeps what an erase here cannot reach. The
    // lookup is asked once per folder of the files erased.
    void NoteSyncRoot(const std::string& path) {
        size_t cut = path.find_last_of(plat::kSep == '/' ? "/" : "\\/");
        std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
        if (m_looked && folder == m_lastFolder) return;
        m_looked = true;
        m_lastFolder = folder;
        plat::SyncRoot root;
        bool found = false;
        if (!plat::FindSyncRoot(path.c_str(), &root, &found).ok() || !found) return;
        for (const std::string& told : m_syncRoots)
            if (told == root.path) return;
        m_syncRoots.push_back(root.path);
        if (m_quiet) return;
        Clear();
        Error(SyncRootNote(root.path, root.provider));
    }

    Progress m_progress;
    bool m_verbose;
    bool m_quiet;
    std::string m_file;  // the file at hand, as shown
    int m_failures = 0;
    bool m_scrub = false;
    bool m_looked = false;
    std::string m_lastFolder;
    std::vector<std::string> m_syncRoots;  // the sync roots already told of
};

// ---------------------------------------------------------------- usage

void PrintUsage() {
    const std::string& p = kProgram;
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
    Emit(plat::kConsoleErr, "Try '" + kProgram + " --help' for more information.\n");
    return kExitUsage;
}

// A scheme number: decimal digits only, 0 to kSchemeCount - 1.
bool ParseScheme(const std::string& text, int* scheme) {
    if (text.empty() || text.size() > 2) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (!IsScheme(v)) return false;
    *scheme = v;
    return true;
}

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
                Error(Shown(prefix.empty() ? std::string(".") : prefix) + ": " + Reason(listed.error() ? listed.error() : ENOENT));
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

std::string SyncRootNote(const std::string& root, const std::string& provider) {
    return "note: " + Shown(root) + " is synchronised with the cloud" +
           (provider.empty() ? std::string() : " (" + Shown(provider) + ")") +
           ": the cloud keeps its own copies of the files erased there, with their earlier versions and its recycle "
           "bin (OneDrive keeps those for 30 to 93 days); erase them in the cloud's own service as well";
}

std::string ShadowCopyNote(int count) {
    if (count <= 0) return std::string();
    return "note: this computer keeps " + std::to_string(count) + (count == 1 ? " shadow copy" : " shadow copies") +
           " of its volumes (System Restore, Previous Versions); any taken of this volume before the erase still "
           "holds the erased data";
}

std::string CopyOnWriteRefusal(const std::string& path, const std::string& fileSystem, bool folder) {
    return Shown(path) + ": lies on a " + Shown(fileSystem) +
           " volume, which writes every change to new blocks: the overwrite passes would land there, and the old "
           "blocks would keep the data until something happens to be written over them. " +
           (folder ? "Use --then-free-space to scrub the freed blocks after the erase"
                   : "Erase its folder with --folder --then-free-space to scrub the freed blocks after the erase") +
           ", or --cow-ok to erase knowingly without that. Snapshots of the volume keep the old data whatever is "
           "done. Nothing was touched";
}

std::string CopyOnWriteNote(const std::string& path, const std::string& fileSystem, bool scrub) {
    return "note: " + Shown(path) + " lies on a " + Shown(fileSystem) + " volume, which writes every change to new " +
           (scrub ? "blocks: the free-space scrub after the erase reaches the old ones"
                  : "blocks: the passes do not reach the old ones, which keep the data until something happens to be "
                    "written over them (--free-space reaches them)") +
           "; snapshots of the volume keep the old data whatever is done";
}

bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
    *o = Options();
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    // Where the options end: "--", unless it is the value of --scheme.
    size_t end = rest.size();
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
    app.set_help_flag();  // the help is ours, in the words of the rest of the program
    app.allow_extras();   // an unknown option is told in our words too
    std::string scheme;
    bool noPreserveRoot = false;
    app.add_option("--scheme", scheme)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--folder", o->folder);
    app.add_flag("--keep-going", o->keepGoing);
    app.add_flag("--free-space", o->freeSpace);
    app.add_flag("--then-free-space", o->thenFreeSpace);
    app.add_flag("--cow-ok", o->cowOk);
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
        if (a.compare(0, 2, "--") != 0 || equals == std::string::npos || a.compare(0, 9, "--scheme=") == 0) continue;
        if (i > 0 && rest[i - 1] == "--scheme") continue;
        if (app.get_option_no_throw(a.substr(0, equals))) {
            *error = "option '" + Shown(a.substr(0, equals)) + "' takes no value";
            return false;
        }
    }
    std::vector<std::string> reversed(rest.rbegin(), rest.rend());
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
    for (size_t i = 0; i + after < o->operands.size(); ++i)
        if (o->operands[i].size() > 1 && o->operands[i][0] == '-') unknown.insert(unknown.begin(), o->operands[i]);
    if (!unknown.empty()) {
        *error = "unknown option '" + Shown(unknown.front()) + "'";
        return false;
    }
    o->preserveRoot = !noPreserveRoot;
    if (app.count("--scheme") > 0 && !ParseScheme(scheme, &o->scheme)) {
        *error = "bad scheme number '" + Shown(scheme) + "' (0 to 8; see --list-schemes)";
        return false;
    }
    return true;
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
