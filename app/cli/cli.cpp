// quelmerase: the erase command for scripts, the agent and Linux users.
// It hands the path to the same engine command as the dialog; what it adds is the argument
// parsing, the administrator's switch, the checks that keep a mistyped path from touching
// anything, and the report on the console: a live line while it works, and every failure in
// the engine's own words (the step that failed, the object, the system's reason).
// Text is UTF-8 throughout; the platform's console turns it into what the system shows.
#include "cli.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "agent_switch.h"
#include "cloud.h"
#include "console.h"
#include "eraser.h"
#include "platform.h"
#include "progress.h"
#include "root.h"
#include "storage.h"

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
const int kDefaultScheme = 4;  // the dialog's preselected entry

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
    // `quiet`: failures alone, no live line and no word of success.
    Report(bool live, bool verbose = false, bool quiet = false)
        : m_progress(live && !quiet, live ? plat::TerminalColumns(plat::kConsoleOut) : 0),
          m_verbose(verbose && !quiet),
          m_quiet(quiet) {}
    bool Quiet() const { return m_quiet; }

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
        Emit(plat::kConsoleOut, "erased " + m_file + "\n");
    }
    void Preparing(int made, int count, int64_t free) override { m_progress.Preparing(made, count, free); }
    void Totals(const TreeCount& count) { m_progress.SetTotals(count); }
    void Failed(const EraseOutcome& outcome) override {
        ++m_failures;
        Fail(outcome);
    }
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
    Emit(plat::kConsoleOut,
         "usage: " + p + " [--cow-ok] [--scheme N] FILE\n"
         "       " + p + " --folder [--keep-going] [--then-free-space] [--no-preserve-root]\n"
         "                  [--cow-ok] [--scheme N] FOLDER\n"
         "       " + p + " --free-space FOLDER\n"
         "       " + p + " --list-schemes | --help\n"
         "\n"
         "Overwrites FILE (or every file below FOLDER, which itself stays) with the\n"
         "overwrite scheme N, cuts it to zero length, renames it at random and removes it.\n"
         "\n"
         "  --scheme N      scheme number 0 to 8 (default 4); see --list-schemes\n"
         "  --folder        erase the contents of FOLDER instead of one file\n"
         "  --keep-going    with --folder: go on past a file or folder that cannot be\n"
         "                  erased, erase everything else, and report each failure as it\n"
         "                  happens; without it the first failure ends the erase\n"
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
         "  -f, --force     make a read-only file writable first (as shred -f);\n"
         "                  without it a read-only file is refused, untouched\n"
         "  -q, --quiet     say only what failed: no live line, no word of success\n"
         "  -v, --verbose   say each file erased, on its own line\n"
         "  --list-schemes  print the scheme numbers and names\n"
         "  --help          print this help\n"
         "\n"
         "Each failure is reported on standard error with the file and the reason.\n"
         "Ctrl+C (or a termination signal, or closing the console) stops an erase at its\n"
         "next write; the file at hand keeps its name and the message says whether its\n"
         "data was partly overwritten.\n"
         "Exit status: 0 erased, 1 the erase failed (with --keep-going: anything failed),\n"
         "2 usage error, 3 disabled by the administrator (QuelmAgent.ini beside the program),\n"
         "130 the erase was interrupted.\n");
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
    EraseOutcome outcome = ScrubFreeSpace(folder.c_str(), report);
    report->Clear();
    if (outcome.ok) {
        if (!report->Quiet()) Emit(plat::kConsoleOut, "free space scrubbed on the volume of " + Shown(folder) + "\n");
        return kExitErased;
    }
    if (report->Failures() == 0) report->Fail(outcome);
    return kExitFailed;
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

int Run(const std::vector<std::string>& args) {
    if (!args.empty()) kProgram = ProgramName(args[0]);
    int scheme = kDefaultScheme;
    bool folder = false;
    bool keepGoing = false;
    bool freeSpace = false;
    bool thenFreeSpace = false;
    bool preserveRoot = true;
    bool cowOk = false;
    bool help = false;
    bool list = false;
    bool force = false, quiet = false, verbose = false;
    const std::string* path = nullptr;
    bool optionsEnd = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            if (a == "--") {
                optionsEnd = true;
            } else if (a == "--help" || a == "-h") {
                help = true;
            } else if (a == "--list-schemes") {
                list = true;
            } else if (a == "--folder") {
                folder = true;
            } else if (a == "--keep-going") {
                keepGoing = true;
            } else if (a == "--free-space") {
                freeSpace = true;
            } else if (a == "--then-free-space") {
                thenFreeSpace = true;
            } else if (a == "--cow-ok") {
                cowOk = true;
            } else if (a == "-f" || a == "--force") {
                force = true;
            } else if (a == "-q" || a == "--quiet") {
                quiet = true;
            } else if (a == "-v" || a == "--verbose") {
                verbose = true;
            } else if (a == "--no-preserve-root") {
                preserveRoot = false;
            } else if (a == "--scheme" || a.compare(0, 9, "--scheme=") == 0) {
                std::string v;
                if (a.size() > 8) {
                    v = a.substr(9);
                } else {
                    if (i + 1 >= args.size()) return UsageError("--scheme needs a number from 0 to 8");
                    v = args[++i];
                }
                if (!ParseScheme(v, &scheme))
                    return UsageError("bad scheme number '" + Shown(v) + "' (0 to 8; see --list-schemes)");
            } else {
                return UsageError("unknown option '" + Shown(a) + "'");
            }
            continue;
        }
        if (path) return UsageError("one path only; extra argument '" + Shown(a) + "'");
        path = &a;
    }
    if (help) {
        PrintUsage();
        return kExitErased;
    }
    if (list) {
        std::string text;
        for (int i = 0; i < kSchemeCount; ++i) text += std::to_string(i) + "  " + kSchemes[i].label + "\n";
        Emit(plat::kConsoleOut, text);
        return kExitErased;
    }
    if (freeSpace && (folder || thenFreeSpace || keepGoing || cowOk))
        return UsageError("--free-space takes a folder alone; to erase first, use --folder --then-free-space");
    if (thenFreeSpace && !folder) return UsageError("--then-free-space goes with --folder");
    if (!path) return UsageError(folder || freeSpace ? "missing folder" : "missing file");
    if (path->empty()) return UsageError("the path is empty");
    // Before anything else, the switch included: a walk of the system's own root would erase
    // the system itself, and rm refuses it the same way.
    bool systemRoot = false;
    if (folder && preserveRoot && plat::IsSystemRoot(path->c_str(), &systemRoot).ok() && systemRoot) {
        Error("it is dangerous to erase the contents of '" + Shown(*path) +
              "', the system's own root; use --no-preserve-root to override this");
        return kExitFailed;
    }

    AgentSwitch allowed = ReadAgentSwitch();
    if (allowed != kSwitchOn) {
        Emit(plat::kConsoleOut, std::string(kTextRefused) + "\n");
        if (allowed == kSwitchNowhere) Error("the program's own folder cannot be found, so QuelmAgent.ini cannot be read");
        return kExitRefused;
    }

    plat::ObjectId seen = {0, 0};
    if (!CheckTarget(*path, folder || freeSpace, &seen)) {
        Emit(plat::kConsoleOut, std::string(kTextFailed) + "\n");
        return kExitFailed;
    }

    // A sync client would upload the scrub's fill to the cloud, and the fill is nothing the
    // cloud has to keep: the scrub is refused there before anything is made or erased.
    if (freeSpace || thenFreeSpace) {
        plat::SyncRoot root;
        bool found = false;
        if (plat::FindSyncRoot(path->c_str(), &root, &found).ok() && found) {
            Error(Shown(*path) + ": lies in the cloud sync root " + Shown(root.path) +
                  (root.provider.empty() ? std::string() : " (" + Shown(root.provider) + ")") +
                  ", whose sync client would upload the free-space fill to the cloud; the scrub is refused there. "
                  "Name a folder outside it on the same volume");
            Emit(plat::kConsoleOut, std::string(kTextFailed) + "\n");
            return kExitFailed;
        }
    }

    // On a volume that writes every change to new blocks the passes never reach the old data:
    // an erase that said "erased" there would be untrue, unless the scrub follows or the user
    // said he knows.
    if (!freeSpace) {
        bool inPlace = true;
        std::string fileSystem;
        if (plat::WritesInPlace(path->c_str(), &inPlace, &fileSystem).ok() && !inPlace) {
            if (!thenFreeSpace && !cowOk) {
                Error(CopyOnWriteRefusal(*path, fileSystem, folder));
                Emit(plat::kConsoleOut, std::string(kTextFailed) + "\n");
                return kExitFailed;
            }
            Error(CopyOnWriteNote(*path, fileSystem, thenFreeSpace));
        }
    }

    Report report(plat::IsTerminal(plat::kConsoleOut), verbose, quiet);
    if (freeSpace) return Scrub(*path, &report);
    // A quick count first, for the totals of the live line; given up when it would take long.
    if (folder && plat::IsTerminal(plat::kConsoleOut) && !quiet) report.Totals(CountTree(*path, 100000, 300));
    // An interrupt from here on stops the erase at its next write, so that the file at hand
    // is told about rather than left half overwritten without a word.
    plat::CatchInterrupt();
    // The file the check looked at is the only one the erase may act on: whatever took its
    // name since is refused.
    EraseOutcome outcome = RunEraseCommand(path->c_str(), scheme, folder ? 1 : 0, &report, folder && keepGoing,
                                           folder ? nullptr : &seen,
                                           force ? ReadOnlyFiles::kForced : ReadOnlyFiles::kRefused);
    report.Clear();
    // Snapshots keep the blocks as they were when each was taken; no write reaches them.
    if (outcome.ok || outcome.touched || folder) {
        int copies = -1;
        std::string note = ShadowCopyNote(plat::CountShadowCopies(&copies).ok() ? copies : -1);
        if (!note.empty()) Error(note);
    }
    if (outcome.ok) {
        if (!quiet) Emit(plat::kConsoleOut, std::string(kTextErased) + "\n");
        return thenFreeSpace ? Scrub(*path, &report) : kExitErased;
    }
    // Every failure is told as it happens; one the engine did not tell is told now.
    if (report.Failures() == 0) report.Fail(outcome);
    Emit(plat::kConsoleOut, std::string(kTextFailed) + "\n");
    // A walk that kept going erased everything it could: what it did erase left traces all
    // the same, so the scrub still runs; the command fails either way.
    bool walked = outcome.step != EraseStep::kFolder && outcome.step != EraseStep::kPath &&
                  outcome.step != EraseStep::kScheme;
    bool interrupted = outcome.step == EraseStep::kInterrupted;
    if (thenFreeSpace && keepGoing && walked && !interrupted) {
        Scrub(*path, &report);
    } else if (thenFreeSpace) {
        Error("the free-space scrub was not run, since the erase " + std::string(interrupted ? "was interrupted" : "failed"));
    }
    return interrupted ? kExitInterrupted : kExitFailed;
}

}  // namespace cli
