// quelmerase as a user runs it: the real program, copied into a scratch folder so that the
// QuelmAgent.ini of each case lies beside it, run as a child process with its output in files.
// A failure that no real system can be made to produce every time is made in-process, through
// the engine's fault hook, with the program's own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_switch.h"
#include "child.h"
#include "cli.h"
#include "eraser.h"
#include "messages.h"
#include "progress.h"
#include "root.h"
#include "storage.h"
#include "support.h"
#include "switch_source.h"
#include "version.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

// The system-root look as one number: 1 the root, 0 something else, -1 the look failed.
int RootAnswer(const char* path) {
    bool root = false;
    if (!plat::IsSystemRoot(path, &root).ok()) return -1;
    return root ? 1 : 0;
}

// A console program's lines end as the platform's text files do.
#ifdef _WIN32
const std::string kNl = "\r\n";
#else
const std::string kNl = "\n";
#endif
// The outcome and refusal texts, in the program's own code page.
const std::string kErased = "정상적으로 파일이 삭제 되었습니다." + kNl;
const std::string kFailed = "파일 삭제 도중 에러가 발생했습니다." + kNl;
const std::string kRefused = "관리자에 의해 영구삭제기능 사용이 중지된 상태입니다." + kNl;
const char kOn[] = "[Erase]\nUse=TRUE\n";
// Long enough for any run here; a run that takes longer hangs, and is ended.
const int kPatienceSeconds = 60;

struct Result {
    int code = -1;
    std::string out;
    std::string err;
    bool hung = false;
};

// The child's current folder is the scratch folder unless cwd is given; its output always
// goes to the scratch folder's stdout.txt and stderr.txt.
using RunOptions = qt::ChildOptions;

// The program as built; the Windows tree's build path is a Linux path, which Wine shows on
// drive Z:.
std::string BuiltProgram() { return qt::HostPath(QUELMERASE_PATH); }

std::string Reason(int err) { return std::strerror(err); }

// What the erase says of a file or folder held out of its reach: on Windows another handle
// holds it (a sharing violation, which names the holder's part), on POSIX its permissions.
std::string Held() {
#ifdef _WIN32
    return "in use by another program";
#else
    return Reason(EACCES);
#endif
}

// What follows the reason for a file that NoWriting holds: on POSIX it is read-only, and the
// program says what would make it writable; on Windows another handle holds it.
std::string ReadOnlyHint() {
#ifdef _WIN32
    return "";
#else
    return "; it is read-only (-f makes it writable first)";
#endif
}

// The lines of a text, each without its end.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(kNl, start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + kNl.size();
    }
    return lines;
}

// "4.1.0.0": the version record's product version.
std::string VersionText() {
    const int numbers[] = {QUELM_PRODUCT_VERSION};
    std::string text;
    for (int n : numbers) text += (text.empty() ? "" : ".") + std::to_string(n);
    return text;
}

class Cli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_home = new qt::TempDir;
        s_program = *s_home / ("quelmerase" + std::string(
#ifdef _WIN32
                                   ".exe"
#else
                                   ""
#endif
                                   ));
#ifdef _WIN32
        ASSERT_TRUE(CopyFileA(BuiltProgram().c_str(), s_program.c_str(), FALSE)) << BuiltProgram();
#else
        qt::WriteBytes(s_program, qt::ReadBytes(BuiltProgram()));
        ASSERT_EQ(0, chmod(s_program.c_str(), 0755));
#endif
        ASSERT_GT(qt::SizeOf(s_program), 0) << BuiltProgram();
    }
    static void TearDownTestSuite() {
        delete s_home;
        s_home = nullptr;
    }

    void SetUp() override { SetSwitch(kOn); }
    void TearDown() override {
        plat::ResetHooks();
        RemoveSwitch();
    }

    static std::string IniPath() { return *s_home / "QuelmAgent.ini"; }
    static void RemoveSwitch() {
        std::error_code ec;
        std::filesystem::remove(qt::Fs(IniPath()), ec);
    }
    // nullptr removes the file.
    static void SetSwitch(const char* content) {
        RemoveSwitch();
        if (content) qt::WriteBytes(IniPath(), content);
    }

    // The options of a run of the program: its output in the scratch folder's files, in the
    // scratch folder unless another folder is given.
    qt::ChildOptions InScratch(RunOptions options) const {
        if (options.cwd.empty()) options.cwd = m_work.path();
        options.outPath = m_work / "stdout.txt";
        options.errPath = m_work / "stderr.txt";
        return options;
    }

    // Runs the program with args; a run that does not end in time is ended and reported.
    Result Run(const std::vector<std::string>& args, const RunOptions& options = RunOptions()) {
        Result r;
        qt::ChildRun run = qt::RunChild(s_program, args, InScratch(options), kPatienceSeconds * 1000);
        EXPECT_TRUE(run.started) << run.error;
        if (!run.started) return r;
        r.hung = run.hung;
        EXPECT_TRUE(r.hung || run.signal == 0) << "the program did not exit normally: signal " << run.signal;
        EXPECT_FALSE(r.hung) << "the program did not end within " << kPatienceSeconds << " s";
        r.code = run.code;
        r.out = run.out;
        r.err = run.err;
        return r;
    }

    // Starts the program with args, its output in the scratch folder's files; the test waits
    // for it.
    void Start(qt::Child& child, const std::vector<std::string>& args, const RunOptions& options = RunOptions()) {
        ASSERT_TRUE(child.Start(s_program, args, InScratch(options))) << child.error();
    }

    // Runs the command in this process, where the fault hooks reach the engine. The program
    // reads the switch beside its own file, which is this test program here: an allowing
    // QuelmAgent.ini lies there for the run, and whatever lay there before is put back.
    Result RunInProcess(const std::vector<std::string>& args) {
        Result r;
        std::vector<char> self(plat::kProgramPathBytes, '\0');
        std::string ini;
        size_t length = plat::ProgramFilePath(self.data());
        EXPECT_TRUE(MakeAgentIniPath(self.data(), length, self.size(), &ini)) << self.data();
        if (ini.empty()) return r;
        bool existed = qt::Exists(ini);
        std::string before = existed ? qt::ReadBytes(ini) : std::string();
        qt::WriteBytes(ini, kOn);

        std::string outPath = m_work / "stdout.txt";
        std::string errPath = m_work / "stderr.txt";
        std::vector<std::string> argv = {"quelmerase"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::fflush(stdout);
        std::fflush(stderr);
#ifdef _WIN32
        HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        HANDLE oldOut = GetStdHandle(STD_OUTPUT_HANDLE);
        HANDLE oldErr = GetStdHandle(STD_ERROR_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, out);
        SetStdHandle(STD_ERROR_HANDLE, err);
        r.code = cli::Run(argv);
        SetStdHandle(STD_OUTPUT_HANDLE, oldOut);
        SetStdHandle(STD_ERROR_HANDLE, oldErr);
        CloseHandle(out);
        CloseHandle(err);
#else
        int oldOut = dup(1), oldErr = dup(2);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        r.code = cli::Run(argv);
        dup2(oldOut, 1);
        dup2(oldErr, 2);
        close(oldOut);
        close(oldErr);
#endif
        plat::ResetHooks();
        if (existed) {
            qt::WriteBytes(ini, before);
        } else {
            std::error_code ec;
            std::filesystem::remove(qt::Fs(ini), ec);
        }
        r.out = qt::ReadBytes(outPath);
        r.err = qt::ReadBytes(errPath);
        return r;
    }

    // A folder inside the scratch area for the files a case erases; its own output files
    // live beside it, not in it.
    std::string Target(const std::string& name) { return m_work / ("t/" + name); }
    void SetUpTargets() { qt::MakeDir(m_work / "t"); }

    static qt::TempDir* s_home;
    static std::string s_program;
    qt::TempDir m_work;
};

qt::TempDir* Cli::s_home = nullptr;
std::string Cli::s_program;

// ------------------------------------------------------------------ holding a file or folder

// While alive, the erase cannot open the file for writing. POSIX: the file is read-only and
// the program must run unprivileged (root writes anything). Windows: another handle holds it
// without write sharing (Wine, run as root, opens read-only files for writing).
class NoWriting {
public:
    explicit NoWriting(const std::string& path) : m_path(path) {
#ifdef _WIN32
        m_blocked.reset(new qt::WriteBlocked(path));
#else
        chmod(path.c_str(), 0444);
#endif
    }
    ~NoWriting() {
#ifndef _WIN32
        chmod(m_path.c_str(), 0666);
#endif
    }

private:
    std::string m_path;
    std::unique_ptr<qt::WriteBlocked> m_blocked;
};

// While alive, the folder cannot be listed by the erase. POSIX: it has no permissions at all
// and the program must run unprivileged. Windows: another handle holds it without sharing.
class NoListing {
public:
    explicit NoListing(const std::string& path) : m_path(path) {
#ifdef _WIN32
        m_handle = CreateFileW(qt::Fs(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        EXPECT_NE(m_handle, INVALID_HANDLE_VALUE) << path << " error " << GetLastError();
#else
        chmod(path.c_str(), 0);
#endif
    }
    ~NoListing() {
#ifdef _WIN32
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
#else
        chmod(m_path.c_str(), 0777);
#endif
    }

private:
    std::string m_path;
#ifdef _WIN32
    HANDLE m_handle;
#endif
};

// The administrator's refusal: on standard error, naming the switch file it read; nothing on
// standard output.
void ExpectRefusal(const Result& r) {
    EXPECT_EQ(3, r.code) << r.err;
    EXPECT_EQ("", r.out);
    const std::string tail = "QuelmAgent.ini: " + kRefused;
    EXPECT_EQ(0u, r.err.find("quelmerase: ")) << r.err;
    ASSERT_GE(r.err.size(), tail.size()) << r.err;
    EXPECT_EQ(tail, r.err.substr(r.err.size() - tail.size())) << r.err;
}

// ------------------------------------------------------------------ usage

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the path of an existing file
    const char* inError;            // expected in the message on standard error
};

// What real Windows reports of a compressed file and of its shadow copies, fed through the
// storage seam: the command line says what the erase could not reach, and a file that stays
// compressed is left alone and fails the command.
struct PackedCase {
    int shadowCopies;
    bool compressed;
    int controlError;
    int looks;
};

TEST_F(Cli, CompressedFilesAndShadowCopiesAreTold) {
    struct Row {
        const char* what;
        int shadowCopies;
        bool compressed;
        int controlError;
        int code;
        std::string err;  // after "quelmerase: " and, for the file's own lines, its path
        bool stays;
    } rows[] = {
        {"plain, no shadow copies", 0, false, 0, 0, "", false},
        {"shadow copies not to be learned", -1, false, 0, 0, "", false},
        {"plain, two shadow copies", 2, false, 0, 0,
         "note: this computer keeps 2 shadow copies of its volumes (System Restore, Previous Versions); any taken "
         "of this volume before the erase still holds the erased data",
         false},
        {"compressed, decompressed", 0, true, 0, 0,
         ": was stored compressed and was decompressed before its overwrite; the clusters its compressed data took "
         "were freed without being written over, and only --free-space on its volume reaches them",
         false},
        {"compressed, stays so", 0, true, ENOTSUP, 1,
         ": is stored compressed and could not be decompressed, so an overwrite would not reach its data: " +
             std::string(std::strerror(ENOTSUP)) + "; left alone",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string file = m_work / "packed.doc";
        qt::WriteBytes(file, "PACKED-DATA");
        PackedCase packed = {row.shadowCopies, row.compressed, row.controlError, 0};
        plat::g_hooks.shadowCopies = [&] { return packed.shadowCopies; };
        plat::g_answers.packLook = [&](plat::PackLook* look) {
            bool still = packed.compressed && (packed.looks++ == 0 || packed.controlError != 0);
            *look = {still ? plat::kAttrCompressed : 0u, 0, plat::kBackingNone};
            return 0;
        };
        plat::g_answers.packControl = [&](plat::PackControl) { return packed.controlError; };
        Result r = RunInProcess({file});
        plat::ResetHooks();
        EXPECT_EQ(row.code, r.code) << r.err;
        std::string expected;
        if (!row.err.empty()) expected = "quelmerase: " + (row.err[0] == ':' ? file : std::string()) + row.err + kNl;
        EXPECT_EQ(expected, r.err);
        EXPECT_EQ(row.stays, qt::Exists(file));
        if (row.stays) {
            EXPECT_EQ("PACKED-DATA", qt::ReadBytes(file));
        }
    }
}

// Cloud Files sync roots, which Wine does not have: the sync-root lookup and what a
// placeholder's handle reports (documented values) are fed through the platform's seam.
#ifdef _WIN32
// The system's sync-root lookup where `syncRoot` is OneDrive's.
std::function<int(const char*, std::string*, std::string*)> SyncRootAt(const std::string& syncRoot) {
    return [syncRoot](const char* path, std::string* root, std::string* provider) {
        if (std::string(path).compare(0, syncRoot.size(), syncRoot) != 0) return 0;
        *root = syncRoot;
        *provider = "OneDrive";
        return 1;
    };
}

std::string SyncRootNoteFor(const std::string& root) {
    return "quelmerase: note: " + root +
           " is synchronised with the cloud (OneDrive): the cloud keeps its own copies of the files erased there, "
           "with their earlier versions and its recycle bin (OneDrive keeps those for 30 to 93 days); erase them in "
           "the cloud's own service as well";
}
#endif

TEST_F(Cli, ASyncRootIsToldOnceAndItsOnlineOnlyFilesAreLeftAlone) {
#ifndef _WIN32
    GTEST_SKIP() << "Cloud Files sync roots exist only on Windows";
#else
    SetUpTargets();
    const std::string syncRoot = Target("OneDrive");
    qt::MakeDir(syncRoot);
    qt::MakeDir(qt::Join(syncRoot, "sub"));
    const std::string local = qt::Join(syncRoot, "local.doc"), elsewhere = Target("elsewhere.doc");
    plat::ObjectId onlineOnly = {};
    std::vector<plat::ObjectId> downloaded;  // placeholders whose data is all here
    for (const std::string name : {"a.doc", "b.doc", "online.doc", "sub/c.doc", "local.doc"}) {
        const std::string path = qt::Join(syncRoot, name);
        qt::WriteBytes(path, "SYNCED");
        plat::ObjectInfo info;
        ASSERT_TRUE(plat::StatPath(path.c_str(), &info).ok());
        if (name == "online.doc") {
            onlineOnly = info.id;
        } else {
            downloaded.push_back(info.id);
        }
    }
    qt::WriteBytes(elsewhere, "PLAIN");
    auto hooks = [&] {
        plat::g_hooks.syncRoot = SyncRootAt(syncRoot);
        plat::g_answers.cloudLook = [&](const plat::ObjectId& id, uint32_t* attributes, uint32_t* tag) {
            if (plat::SameObject(id, onlineOnly)) {
                *attributes = 0x20 | 0x200 | 0x400 | 0x1000 | 0x100000 | 0x400000;
                *tag = 0x9000601Au;
            }
            for (const plat::ObjectId& downloaded : downloaded) {
                if (!plat::SameObject(id, downloaded)) continue;
                *attributes = 0x20 | 0x400 | 0x80000;  // pinned: kept on this device
                *tag = 0x9000601Au;
            }
        };
    };
    hooks();
    Result r = RunInProcess({"--folder", "--keep-going", syncRoot + "\\sub"});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(SyncRootNoteFor(syncRoot) + kNl, r.err);
    EXPECT_TRUE(qt::ListDir(qt::Join(syncRoot, "sub")).empty());
    qt::WriteBytes(qt::Join(syncRoot, "sub/c.doc"), "SYNCED");
    plat::ObjectInfo again;
    ASSERT_TRUE(plat::StatPath(qt::Join(syncRoot, "sub/c.doc").c_str(), &again).ok());
    downloaded.push_back(again.id);

    hooks();
    r = RunInProcess({"--folder", "--keep-going", syncRoot});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(kFailed, r.out);
    std::vector<std::string> lines = Lines(r.err);
    std::sort(lines.begin(), lines.end());
    const std::string online = "quelmerase: " + syncRoot + "\\online.doc: is a cloud placeholder whose data is not "
                               "on this computer: erasing it here would first download it from the cloud, which "
                               "keeps its own copies anyway; left alone (erase it in the cloud's own service)";
    std::vector<std::string> expected = {online, SyncRootNoteFor(syncRoot)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, lines) << r.err;
    EXPECT_EQ(std::vector<std::string>{"online.doc"}, qt::ListDir(syncRoot));
    EXPECT_EQ("SYNCED", qt::ReadBytes(qt::Join(syncRoot, "online.doc")));
    EXPECT_FALSE(qt::Exists(local));

    // A file elsewhere gets no note.
    hooks();
    r = RunInProcess({elsewhere});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_FALSE(qt::Exists(elsewhere));
#endif
}

TEST_F(Cli, TheFreeSpaceScrubIsRefusedInASyncRootBeforeAnythingIsMade) {
#ifndef _WIN32
    GTEST_SKIP() << "Cloud Files sync roots exist only on Windows";
#else
    SetUpTargets();
    const std::string syncRoot = Target("OneDrive");
    const std::string folder = qt::Join(syncRoot, "work");
    qt::MakeDir(syncRoot);
    qt::MakeDir(folder);
    qt::WriteBytes(qt::Join(folder, "keep.doc"), "SYNCED");
    const std::vector<std::vector<std::string>> commands = {{"--free-space", folder},
                                                             {"--folder", "--then-free-space", folder}};
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        plat::g_hooks.syncRoot = SyncRootAt(syncRoot);
        // Should the refusal ever be missing, no write reaches the disk: the fill ends at once
        // instead of filling the volume of the machine that runs the tests.
        plat::g_hooks.write = [](int, const void*, unsigned) { return errno = ENOSPC, -1; };
        Result r = RunInProcess(args);
        EXPECT_EQ(1, r.code);
        EXPECT_EQ(kFailed, r.out);
        EXPECT_EQ("quelmerase: " + folder + ": lies in the cloud sync root " + syncRoot +
                      " (OneDrive), whose sync client would upload the free-space fill to the cloud; the scrub is "
                      "refused there. Name a folder outside it on the same volume" + kNl,
                  r.err);
        EXPECT_EQ(std::vector<std::string>{"work"}, qt::ListDir(syncRoot));
        EXPECT_EQ(std::vector<std::string>{"keep.doc"}, qt::ListDir(folder));
        EXPECT_EQ("SYNCED", qt::ReadBytes(qt::Join(folder, "keep.doc")));
    }
#endif
}

TEST_F(Cli, UsageErrorsExitTwoAndTouchNothing) {
    const UsageCase cases[] = {
        {"unknown option", {"--fast", "@"}, "unknown option '--fast'"},
        {"unknown short option among known ones", {"-fqz", "@"}, "unknown option '-z'"},
        {"a number as an option", {"-1", "@"}, "unknown option '-1'"},
        {"a value given to a switch", {"--folder=yes", "@"}, "option '--folder' takes no value"},
        {"a value given to a short switch's long name", {"--force=no", "@"}, "option '--force' takes no value"},
        {"quiet and verbose", {"-q", "-v", "@"}, "-q (--quiet) and -v (--verbose) do not go together"},
        {"--keep-going with one file", {"--keep-going", "@"}, "--keep-going goes with several files"},
        {"scheme too large", {"--scheme", "9", "@"}, "bad scheme number '9'"},
        {"negative scheme", {"--scheme", "-1", "@"}, "bad scheme number '-1'"},
        {"scheme not a number", {"--scheme", "two", "@"}, "bad scheme number 'two'"},
        {"scheme with trailing text", {"--scheme=4x", "@"}, "bad scheme number '4x'"},
        {"scheme without its number", {"@", "--scheme"}, "--scheme needs a number"},
        {"no path", {"--scheme", "2"}, "missing file"},
        {"folder mode without a path", {"--folder"}, "missing folder"},
        {"empty path", {""}, "the path is empty"},
        {"control bytes in an option", {"--x\x1b[2J", "@"}, "unknown option '--x\\x1B[2J'"},
    };
    SetUpTargets();
    std::string victim = Target("keep.bin");
    std::string data = qt::Marker(5000, "KEEP-ME-");
    qt::WriteBytes(victim, data);
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "@" ? victim : a);
        Result r = Run(args);
        EXPECT_EQ(2, r.code);
        EXPECT_NE(std::string::npos, r.err.find(c.inError)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("--help")) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find('\x1b')) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ(data, qt::ReadBytes(victim));
    }
}

TEST_F(Cli, HelpAndSchemeListNeedNoSwitch) {
    SetSwitch(nullptr);
    Result help = Run({"--help"});
    EXPECT_EQ(0, help.code);
    EXPECT_EQ(0u, help.out.find("Usage: quelmerase [OPTION]... FILE...")) << help.out;
    for (const char* option : {"-f, --force", "-q, --quiet", "-v, --verbose", "--version", "FOLDER..."})
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    EXPECT_NE(std::string::npos, help.out.find("--scheme N"));
    EXPECT_NE(std::string::npos, help.out.find("--keep-going"));
    EXPECT_NE(std::string::npos, help.out.find("  --cow-ok        erase on a copy-on-write volume")) << help.out;
    EXPECT_NE(std::string::npos, help.out.find("  --volume-ok     erase or scrub on a volume that keeps")) << help.out;
    EXPECT_EQ("", help.err);

    Result list = Run({"--list-schemes"});
    EXPECT_EQ(0, list.code);
    std::string expected;
    for (int i = 0; i < kSchemeCount; ++i) expected += std::to_string(i) + "  " + kSchemes[i].label + kNl;
    EXPECT_EQ(expected, list.out);
}

// ------------------------------------------------------------------ the administrator's switch

struct SwitchCase {
    const char* name;
    const char* ini;  // nullptr: no QuelmAgent.ini beside the program
    bool erases;
};

TEST_F(Cli, SwitchDecidesBeforeAnythingIsTouched) {
    const SwitchCase cases[] = {
        {"no file", nullptr, false},
        {"Use=FALSE", "[Erase]\nUse=FALSE\n", false},
        {"names in other case, blanks around", "[ERASE]\n  use = FALSE  \n", false},
        {"quoted FALSE", "[Erase]\nUse=\"FALSE\"\n", false},
        {"key under another section", "[Agent]\nUse=TRUE\n", false},
        {"key without a value", "[Erase]\nUse\n", false},
        {"Use=TRUE", "[Erase]\nUse=TRUE\n", true},
        {"Use=false", "[Erase]\nUse=false\n", true},
        {"Use=0", "[Erase]\nUse=0\n", true},
        {"Use=FALSE1", "[Erase]\nUse=FALSE1\n", true},
        {"Use= with nothing", "[Erase]\nUse=\n", true},
    };
    SetUpTargets();
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetSwitch(c.ini);
        std::string file = Target("f.bin");
        std::string data = qt::Marker(3000, "SWITCH-");
        qt::WriteBytes(file, data);
        Result r = Run({file});
        if (c.erases) {
            EXPECT_EQ(0, r.code) << r.err;
            EXPECT_EQ(kErased, r.out);
            EXPECT_FALSE(qt::Exists(file));
        } else {
            ExpectRefusal(r);
            EXPECT_EQ(data, qt::ReadBytes(file));
        }
    }
}

TEST_F(Cli, SwitchIsReadBesideTheProgramNotInTheCurrentFolder) {
    SetSwitch(nullptr);
    SetUpTargets();
    qt::TempDir cwd;
    qt::WriteBytes(cwd / "QuelmAgent.ini", kOn);
    std::string file = Target("f.bin");
    qt::WriteBytes(file, "data");
    RunOptions options;
    options.cwd = cwd.path();
    Result r = Run({file}, options);
    ExpectRefusal(r);
    // The file named is the one beside the program, not the allowing one in the current folder.
#ifndef _WIN32
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath(s_home->path().c_str(), real));
    EXPECT_EQ("quelmerase: " + qt::Join(real, "QuelmAgent.ini") + ": " + kRefused, r.err);
#endif
    EXPECT_EQ(std::string::npos, r.err.find(cwd.path())) << r.err;
    EXPECT_EQ("data", qt::ReadBytes(file));
}

// Whatever is put in the configuration's place, the program neither hangs nor reads without
// end: anything but a small regular file switches it off.
TEST_F(Cli, SwitchThatIsNoSmallRegularFileIsOffAndNeverHangs) {
    if (qt::UnderWine())
        GTEST_SKIP() << "on Windows GetPrivateProfileStringA reads the switch, and a Linux FIFO opened "
                        "under Wine sets its server spinning; the Linux tree runs these rows";
    SetUpTargets();
    struct Case {
        const char* name;
        std::function<bool()> make;  // puts the object in the configuration's place
    } cases[] = {
        {"a FIFO", [] { return qt::MakeFifo(IniPath()); }},
        {"a link to /dev/zero", [] { return qt::MakeSymlink("/dev/zero", IniPath(), false); }},
        {"a link to an allowing file", [this] {
             std::string real = m_work / "real.ini";
             qt::WriteBytes(real, kOn);
             return qt::MakeSymlink(real, IniPath(), false);
         }},
        {"a folder", [] {
             qt::MakeDir(IniPath());
             return true;
         }},
        {"an allowing file longer than the reader takes", [] {
             qt::WriteBytes(IniPath(), kOn + std::string(plat::kProfileBytes, '\n'));
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSwitch(nullptr);
        std::string file = Target("f.bin");
        std::string data = qt::Marker(3000, "SWITCH-");
        qt::WriteBytes(file, data);
        ASSERT_TRUE(c.make());
        Result r = Run({file});
        ExpectRefusal(r);
        EXPECT_EQ(data, qt::ReadBytes(file));
        RemoveSwitch();
    }
}

// ------------------------------------------------------------------ erasing

TEST_F(Cli, ErasesOneFileWithEveryScheme) {
    SetUpTargets();
    for (int scheme = -1; scheme < kSchemeCount; ++scheme) {  // -1: the default
        SCOPED_TRACE(scheme);
        std::string file = Target("s" + std::to_string(scheme) + ".bin");
        qt::WriteBytes(file, qt::Marker(4097, "SCHEME-"));
        std::vector<std::string> args;
        if (scheme >= 0) args = {"--scheme", std::to_string(scheme)};
        args.push_back(file);
        Result r = Run(args);
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_EQ(kErased, r.out);
        EXPECT_EQ("", r.err);
        EXPECT_FALSE(qt::Exists(file));
    }
    EXPECT_TRUE(qt::ListDir(m_work / "t").empty());
}

TEST_F(Cli, FolderModeEmptiesTheTreeAndKeepsTheFolderQuietly) {
    SetUpTargets();
    std::string root = Target("tree");
    qt::MakeDir(root);
    qt::MakeDir(root + plat::kSep + "a");
    qt::MakeDir(qt::Join(root, "a/b"));
    qt::WriteBytes(qt::Join(root, "top.txt"), "top");
    qt::WriteBytes(qt::Join(root, "a/one.txt"), qt::Marker(10000, "ONE-"));
    qt::WriteBytes(qt::Join(root, "a/b/two.txt"), "");
    Result r = Run({"--scheme=0", "--folder", root + plat::kSep});
    EXPECT_EQ(0, r.code) << r.err;
    // Not a terminal: the outcome line and nothing else.
    EXPECT_EQ(kErased, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(qt::Exists(root));
    EXPECT_TRUE(qt::ListDir(root).empty());
}

TEST_F(Cli, BadTargetsFailWithTheReasonAndLoseNothing) {
    SetUpTargets();
    std::string dir = Target("dir");
    qt::MakeDir(dir);
    qt::WriteBytes(qt::Join(dir, "inside.txt"), "inside");
    std::string file = Target("file.txt");
    qt::WriteBytes(file, "file");
    std::string missing = Target("missing.txt");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string inError;
    } cases[] = {
        {"missing file", {missing}, missing + ": "},
        {"missing folder", {"--folder", missing}, missing + ": "},
        // The engine would give a folder named as a file a random name and leave it there.
        {"folder in file mode", {dir}, dir + ": is a folder"},
        {"file in folder mode", {"--folder", file}, file + ": not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = Run(c.args);
        EXPECT_EQ(1, r.code);
        EXPECT_EQ(kFailed, r.out);
        EXPECT_EQ(0u, r.err.find("quelmerase: " + c.inError)) << r.err;
        EXPECT_EQ("file", qt::ReadBytes(file));
        EXPECT_EQ("inside", qt::ReadBytes(qt::Join(dir, "inside.txt")));
        EXPECT_EQ((std::vector<std::string>{"dir", "file.txt"}), qt::ListDir(m_work / "t"));
    }
}

// ------------------------------------------------------------------ failures in the engine's words

// One failure as the user meets it: the command, the object the message must name and the
// words that must follow its name, and what must be left as it was.
struct Scene {
    std::vector<std::string> args;
    std::string named;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> kept;  // path and the bytes it must hold
    std::vector<std::string> gone;                          // names the erase must have removed
    bool unprivileged = false;
    bool inProcess = false;                 // the engine's fault hook makes the failure
    std::shared_ptr<void> held;             // what holds the fault in place until the checks are done
    std::string skip;                       // why the row cannot run here
};

// -q says only what failed; -v says each erased file on standard output, then the outcome.
TEST_F(Cli, QuietSaysOnlyWhatFailedAndVerboseNamesEachErasedFile) {
    SetUpTargets();
    const std::string tree = Target("tree");
    qt::MakeDir(tree);
    auto fill = [&] {
        std::error_code ec;
        std::filesystem::create_directories(qt::Fs(qt::Join(tree, "sub")), ec);
        qt::WriteBytes(qt::Join(tree, "a.bin"), "A");
        qt::WriteBytes(qt::Join(tree, "sub/b.bin"), "B");
    };
    fill();
    Result r = Run({"-v", "--folder", "--scheme", "0", tree});
    EXPECT_EQ(0, r.code) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(3u, lines.size()) << r.out;
    EXPECT_EQ(kErased, lines[2] + kNl);
    lines.pop_back();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ((std::vector<std::string>{"erased: " + qt::Join(tree, "a.bin"), "erased: " + qt::Join(tree, "sub/b.bin")}),
              lines);
    EXPECT_EQ("", r.err);

    const std::string file = qt::Join(tree, "a.bin");
    qt::WriteBytes(file, "A");
    r = Run({"--verbose", file});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ("erased: " + file + kNl + kErased, r.out);

    fill();
    for (const char* quiet : {"-q", "--quiet"}) {
        SCOPED_TRACE(quiet);
        r = Run({quiet, "--folder", tree});
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(qt::ListDir(tree).empty());
        fill();
    }
    // A failure is said all the same.
    r = Run({"-q", Target("missing.bin")});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(kFailed, r.out);
    EXPECT_EQ("quelmerase: " + Target("missing.bin") + ": " + Reason(ENOENT) + kNl, r.err);
}

// A read-only file is left alone unless -f makes it writable first (as shred -f): without it
// the message says so and the file keeps its name and bytes; with it the file is erased and
// gone, under no random name either. POSIX: a file without its owner's write bit, for root
// (who could write it) and for its owner; Windows: the read-only attribute, which Wine as
// root also keeps.
TEST_F(Cli, AReadOnlyFileIsErasedOnlyWithForce) {
    const struct {
        const char* what;
        bool unprivileged;
        std::vector<std::string> force;  // the option given, none when empty
        bool folder;
        bool empty = false;  // no data: nothing opens it for writing, only the removal meets it
    } rows[] = {
        {"without -f", false, {}, false},
        {"with -f", false, {"-f"}, false},
        {"with --force, in a walk", false, {"--force"}, true},
        {"without -f, in a walk", false, {}, true},
        {"empty, without -f", false, {}, false, true},
        {"empty, with -f", false, {"-f"}, false, true},
#ifndef _WIN32
        {"its owner, without -f", true, {}, false},
        {"its owner, with -f", true, {"-f"}, false},
#endif
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SetUpTargets();
        const std::string box = Target("box");
        qt::MakeDir(box);
        const std::string file = qt::Join(box, "read-only.bin");
        const std::string data = row.empty ? std::string() : qt::Marker(9000, "READ-ONLY-");
        qt::WriteBytes(file, data);
#ifdef _WIN32
        qt::MakeReadOnly(file);
        ASSERT_NE(0u, GetFileAttributesW(qt::Fs(file).c_str()) & FILE_ATTRIBUTE_READONLY);
#else
        if (row.unprivileged) {
            ASSERT_EQ(0, chown(box.c_str(), 65534, 65534));
            ASSERT_EQ(0, chown(file.c_str(), 65534, 65534));
            ASSERT_EQ(0, chmod(m_work.path().c_str(), 0755));
            ASSERT_EQ(0, chmod(Target("").c_str(), 0755));
        }
        ASSERT_EQ(0, chmod(file.c_str(), 0444));
#endif
        std::vector<std::string> args = row.force;
        if (row.folder) args.push_back("--folder");
        args.push_back(row.folder ? box : file);
        RunOptions options;
        options.unprivileged = row.unprivileged;
        Result r = Run(args, options);
        if (row.force.empty()) {
            EXPECT_EQ(1, r.code);
            EXPECT_EQ(kFailed, r.out);
            EXPECT_EQ("quelmerase: " + file + ": cannot be opened for writing: " + Reason(EACCES) +
                          "; it is read-only (-f makes it writable first)" + kNl,
                      r.err);
            EXPECT_EQ(data, qt::ReadBytes(file));
            EXPECT_EQ(std::vector<std::string>{"read-only.bin"}, qt::ListDir(box));
#ifdef _WIN32
            EXPECT_NE(0u, GetFileAttributesW(qt::Fs(file).c_str()) & FILE_ATTRIBUTE_READONLY);
            SetFileAttributesW(qt::Fs(file).c_str(), FILE_ATTRIBUTE_NORMAL);
#else
            struct stat st;
            EXPECT_EQ(0, stat(file.c_str(), &st));
            EXPECT_EQ(0444u, st.st_mode & 07777u) << "its mode stays";
#endif
        } else {
            EXPECT_EQ(0, r.code) << r.err;
            EXPECT_EQ(kErased, r.out);
            EXPECT_EQ("", r.err);
            EXPECT_TRUE(qt::ListDir(box).empty()) << "no name of it stays, random or not";
        }
        qt::RemoveTree(Target(""));
    }
}

struct FaultCase {
    const char* name;
    Scene (*make)(const std::string& dir);  // dir: an empty folder of its own
};

Scene ReadOnlyFile(const std::string& dir) {
    Scene s;
    std::string file = qt::Join(dir, "read-only.bin");
    std::string data = qt::Marker(5000, "READ-ONLY-");
    qt::WriteBytes(file, data);
    s.held = std::make_shared<NoWriting>(file);
    s.args = {file};
    s.named = file;
    s.reason = "cannot be opened for writing: " + Held() + ReadOnlyHint();
    s.kept = {{file, data}};
    s.unprivileged = true;
    return s;
}

// A name that ends in a dot is named as written, beside the file without the dot (Windows
// keeps both apart, as NTFS and Wine on Linux do), and the other file keeps its bytes.
Scene ReadOnlyFileWithATrailingDot(const std::string& dir) {
    Scene s;
    std::string file = qt::Join(dir, "read-only.bin."), other = qt::Join(dir, "read-only.bin");
#ifdef _WIN32
    std::string reach = "\\\\?\\" + file;  // the form that keeps the dot
#else
    std::string reach = file;
#endif
    std::string data = qt::Marker(5000, "READ-ONLY-");
    qt::WriteBytes(reach, data);
    qt::WriteBytes(other, "the file without the dot");
    s.held = std::make_shared<NoWriting>(reach);
    s.args = {file};
    s.named = file;
    s.reason = "cannot be opened for writing: " + Held() + ReadOnlyHint();
    s.kept = {{reach, data}, {other, "the file without the dot"}};
    s.unprivileged = true;
    return s;
}

Scene UnreadableSubFolder(const std::string& dir) {
    Scene s;
    std::string tree = qt::Join(dir, "tree");
    std::string locked = qt::Join(tree, "locked");
    qt::MakeDir(tree);
    qt::MakeDir(locked);
    std::string inside = qt::Join(locked, "inside.bin");
    qt::WriteBytes(inside, "INSIDE");
    s.held = std::make_shared<NoListing>(locked);
    s.args = {"--folder", tree};
    s.named = locked;
    s.reason = "the folder could not be read: " + Held();
    s.kept = {{inside, "INSIDE"}};
    s.unprivileged = true;
    return s;
}

Scene NameOverTheSystemsLimit(const std::string& dir) {
    Scene s;
    std::string sibling = qt::Join(dir, "sibling.bin");
    qt::WriteBytes(sibling, "SIBLING");
    std::string name = qt::Join(dir, std::string(300, 'n') + ".bin");
    s.args = {name};
    s.named = name;
    // Linux refuses the name as too long. Wine, which hands it to Linux, answers that it is not
    // found; Windows itself would call it no valid name. Each is passed on as the system said it.
    s.reason = Reason(qt::UnderWine() ? ENOENT : plat::kSep == '\\' ? EINVAL : ENAMETOOLONG);
    s.kept = {{sibling, "SIBLING"}};
    return s;
}

Scene FullDisk(const std::string& dir) {
    Scene s;
#ifdef _WIN32
    (void)dir;
    s.skip = "a small file system can be mounted only from the Linux side; the Linux tree runs this row";
#else
    std::string disk = qt::Join(dir, "disk");
    qt::MakeDir(disk);
    if (geteuid() != 0) {
        s.skip = "mounting a small tmpfs to fill up needs root";
        return s;
    }
    if (mount("quelmtest", disk.c_str(), "tmpfs", 0, "size=256k,mode=0777") != 0) {
        s.skip = "a small tmpfs cannot be mounted here: " + Reason(errno);
        return s;
    }
    s.held = std::shared_ptr<void>(nullptr, [disk](void*) { umount2(disk.c_str(), MNT_DETACH); });
    // A file shorter than a block that holds no blocks: its overwrite writes one whole block
    // all the same (holes are skipped only in larger files), which needs the page the filler took.
    std::string sparse = qt::Join(disk, "sparse.bin");
    int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(0, ftruncate(fd, 1000));
    close(fd);
    std::string filler = qt::Join(disk, "filler");
    fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    std::string block(4096, 'F');
    size_t filled = 0;
    ssize_t n;
    while ((n = write(fd, block.data(), block.size())) > 0) filled += static_cast<size_t>(n);
    EXPECT_EQ(ENOSPC, errno);
    close(fd);
    s.args = {sparse};
    s.named = sparse;
    s.reason = "could not be overwritten: the disk is full; it keeps its name, but its data may be partly overwritten";
    // The file keeps its name and its length; the disk was full before a byte was written.
    s.kept = {{filler, std::string(filled, 'F')}, {sparse, std::string(1000, '\0')}};
#endif
    return s;
}

Scene InputOutputError(const std::string& dir) {
    Scene s;
    std::string file = qt::Join(dir, "failing-disk.bin");
    std::string data = qt::Marker(9000, "EIO-");
    qt::WriteBytes(file, data);
    s.args = {"--scheme", "2", file};
    s.named = file;
    s.reason = "could not be overwritten: input/output error; it keeps its name, but its data may be partly overwritten";
    s.kept = {{file, data}};  // the hook writes nothing
    s.inProcess = true;
    return s;
}

Scene HardLinkInFileMode(const std::string& dir) {
    Scene s;
    std::string name = qt::Join(dir, "name.bin");
    std::string other = qt::Join(dir, "other-name.bin");
    std::string data = qt::Marker(6000, "LINKED-");
    qt::WriteBytes(name, data);
    EXPECT_TRUE(qt::MakeHardLink(name, other));
    s.args = {name};
    s.named = name;
    s.reason = "other hard links still reach its data, so it was not overwritten; this name was removed";
    s.kept = {{other, data}};
    s.gone = {name};
    return s;
}

Scene HardLinkInFolderMode(const std::string& dir) {
    Scene s;
    std::string tree = qt::Join(dir, "tree");
    qt::MakeDir(tree);
    std::string name = qt::Join(tree, "name.bin");
    std::string other = qt::Join(dir, "other-name.bin");
    std::string data = qt::Marker(6000, "LINKED-");
    qt::WriteBytes(name, data);
    EXPECT_TRUE(qt::MakeHardLink(name, other));
    s.args = {"--folder", tree};
    s.named = name;
    s.reason = "other hard links still reach its data, so it was not overwritten; this name was removed";
    s.kept = {{other, data}};
    s.gone = {name};
    return s;
}

Scene MissingFile(const std::string& dir) {
    Scene s;
    std::string sibling = qt::Join(dir, "sibling.bin");
    qt::WriteBytes(sibling, "SIBLING");
    std::string missing = qt::Join(dir, "missing.bin");
    s.args = {missing};
    s.named = missing;
    s.reason = Reason(ENOENT);
    s.kept = {{sibling, "SIBLING"}};
    return s;
}

const FaultCase kFaults[] = {
    {"ReadOnlyFile", ReadOnlyFile},
    {"ReadOnlyFileWithATrailingDot", ReadOnlyFileWithATrailingDot},
    {"UnreadableSubFolder", UnreadableSubFolder},
    {"NameOverTheSystemsLimit", NameOverTheSystemsLimit},
    {"FullDisk", FullDisk},
    {"InputOutputError", InputOutputError},
    {"HardLinkInFileMode", HardLinkInFileMode},
    {"HardLinkInFolderMode", HardLinkInFolderMode},
    {"MissingFile", MissingFile},
};

class CliFault : public Cli, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CliFault, TheMessageNamesTheFileAndTheRealReasonAndNothingIsLost) {
    SetUpTargets();
    Scene s = GetParam().make(Target(""));
    if (!s.skip.empty()) GTEST_SKIP() << s.skip;
    if (s.inProcess) {
        plat::g_hooks.write = [](int, const void*, unsigned) { return errno = EIO, -1; };
    }
    RunOptions options;
    options.unprivileged = s.unprivileged;
    Result r = s.inProcess ? RunInProcess(s.args) : Run(s.args, options);
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(kFailed, r.out);
    EXPECT_EQ("quelmerase: " + s.named + ": " + s.reason + kNl, r.err);
    for (const auto& k : s.kept) EXPECT_EQ(k.second, qt::ReadBytes(k.first)) << k.first;
    for (const std::string& g : s.gone) EXPECT_FALSE(qt::Exists(g)) << g;
}

INSTANTIATE_TEST_SUITE_P(Faults, CliFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

#ifdef _WIN32
// A forward slash separates names on Windows as a backslash does: the file is erased in its
// own folder, and nothing lands in the current one.
TEST_F(Cli, ForwardSlashesNameTheSameFile) {
    SetUpTargets();
    qt::WriteBytes(Target("victim.txt"), "secret");
    std::string slashed = Target("victim.txt");
    for (char& c : slashed) c = (c == '\\' ? '/' : c);
    Result r = Run({slashed});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_FALSE(qt::Exists(Target("victim.txt")));
    EXPECT_TRUE(qt::ListDir(m_work / "t").empty());
    // The current folder holds the target folder and the run's own output, nothing else.
    EXPECT_EQ(qt::ListDir(m_work.path()), (std::vector<std::string>{"stderr.txt", "stdout.txt", "t"}));
}

// A last part that ends in dots or blanks names a file of its own: the one named is erased,
// never the one that trimming it would make.
TEST_F(Cli, TrailingDotsAndBlanksNameTheirOwnFile) {
    SetUpTargets();
    for (const char* n : {"name.", "name ", "name. ."}) {
        SCOPED_TRACE(std::string("\"") + n + "\"");
        std::string chosen = Target(n), plain = Target("name");
        qt::WriteBytes("\\\\?\\" + chosen, "CHOSEN");
        qt::WriteBytes(plain, "PLAIN");
        Result r = Run({chosen});
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_EQ(kErased, r.out);
        EXPECT_FALSE(qt::Exists("\\\\?\\" + chosen));
        EXPECT_EQ("PLAIN", qt::ReadBytes(plain));
    }
}

// Arguments come from the wide command line alone. Where the run time splits the line
// otherwise than the system does, its narrow argv (with best-fit look-alikes for names
// outside the code page) is never taken instead: the named file goes, its look-alike stays.
TEST_F(Cli, TheWideCommandLineAloneNamesTheTarget) {
    SetUpTargets();
    struct Case { std::string chosen, lookAlike; bool glued; } cases[] = {
        {u8"caf\u00e9.txt", "cafe.txt", true},
        {u8"x\u20A9..\u20A9report.txt", "report.txt", true},
        {u8"\u20A9report.txt", "report.txt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        qt::WriteBytes(Target(c.chosen), "CHOSEN");
        qt::WriteBytes(Target(c.lookAlike), "LOOK-ALIKE");
        RunOptions options;
        options.glued = c.glued;
        Result r = Run({"--scheme=0", Target(c.chosen)}, options);
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_FALSE(qt::Exists(Target(c.chosen)));
        EXPECT_EQ("LOOK-ALIKE", qt::ReadBytes(Target(c.lookAlike)));
    }
}
#endif

// ------------------------------------------------------------------ the free-space scrub

TEST_F(Cli, FreeSpaceOptionsThatDoNotFitTogetherAreUsageErrors) {
    SetUpTargets();
    const std::vector<std::vector<std::string>> cases = {
        {"--free-space", "--folder", Target("")},
        {"--free-space", "--keep-going", Target("")},
        {"--free-space", "--cow-ok", Target("")},
        {"--then-free-space", Target("")},
        {"--free-space"},
    };
    for (const auto& args : cases) {
        Result r = Run(args);
        EXPECT_EQ(2, r.code) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("Try 'quelmerase --help'")) << r.err;
    }
    qt::WriteBytes(Target("file"), "kept");
    Result r = Run({"--free-space", Target("file")});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("quelmerase: " + Target("file") + ": not a folder" + kNl, r.err);
    EXPECT_EQ("kept", qt::ReadBytes(Target("file")));
}

#ifndef _WIN32
// A small volume of its own, so that the scrub fills that and not the machine's disk.
struct SmallVolume {
    explicit SmallVolume(const std::string& at) : path(at) {
        qt::MakeDir(path);
        mounted = geteuid() == 0 && mount("quelmscrub", path.c_str(), "tmpfs", 0, "size=8m") == 0;
    }
    ~SmallVolume() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    std::string path;
    bool mounted;
};

TEST_F(Cli, FreeSpaceScrubLeavesNothingAndAnInterruptRemovesItsFiles) {
    SmallVolume volume(m_work / "vol");
    if (!volume.mounted) GTEST_SKIP() << "a small volume of its own needs root and tmpfs";
    qt::WriteBytes(qt::Join(volume.path, "stays"), "stays");
    Result r = RunInProcess({"--free-space", volume.path});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ("free space scrubbed on the volume of " + volume.path + kNl, r.out);
    EXPECT_EQ(qt::ListDir(volume.path), std::vector<std::string>{"stays"});

    // The interrupt comes with the first write of zeros, as Ctrl+C would.
    plat::g_hooks.write = [](int fd, const void* d, unsigned n) {
        if (n >= (1u << 20)) raise(SIGINT);
        return qt::RealWrite(fd, d, n);
    };
    r = RunInProcess({"--free-space", volume.path});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("quelmerase: " + volume.path + ": interrupted; the scrub's own files are removed again" + kNl, r.err);
    EXPECT_EQ(qt::ListDir(volume.path), std::vector<std::string>{"stays"});
}

// An interrupt between the files of a walk that keeps going ends it; the scrub that was to
// follow is not run, and the program says so. The volume is a small one of its own, so that a
// scrub that ran all the same would fill only that.
TEST_F(Cli, AnInterruptedWalkSkipsTheScrubAndSaysSo) {
    SmallVolume volume(m_work / "vol");
    if (!volume.mounted) GTEST_SKIP() << "a small volume of its own needs root and tmpfs";
    qt::WriteBytes(qt::Join(volume.path, "a"), "AAAA");
    qt::WriteBytes(qt::Join(volume.path, "b"), "BBBB");
    // The interrupt comes with the first file's only write, as Ctrl+C would.
    plat::g_hooks.write = [](int fd, const void* d, unsigned n) {
        raise(SIGINT);
        return qt::RealWrite(fd, d, n);
    };
    Result r = RunInProcess({"--folder", "--keep-going", "--then-free-space", "--scheme", "0", volume.path});
    EXPECT_EQ(130, r.code);
    EXPECT_EQ(kFailed, r.out);
    std::vector<std::string> left = qt::ListDir(volume.path);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(left[0] == "a" ? "AAAA" : "BBBB", qt::ReadBytes(qt::Join(volume.path, left[0])));
    EXPECT_EQ("quelmerase: " + qt::Join(volume.path, left[0]) +
                  ": interrupted before it was written to; it keeps its name and its data" + kNl +
                  "quelmerase: the free-space scrub was not run, since the erase was interrupted" + kNl,
              r.err);
}

// A real signal to the real program in the middle of a file's passes: it stops at its next
// write, says that the file keeps its name with its data partly overwritten, and exits 130.
TEST_F(Cli, EverySignalThatEndsAnEraseIsToldAndExits130) {
    SetUpTargets();
    const std::string file = Target("big.bin");
    const std::string original = qt::Marker(64u << 20, "ORIGINAL-");
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        qt::WriteBytes(file, original);
        qt::Child child;
        Start(child, {"--scheme", "8", file});
        if (HasFatalFailure()) return;
        // The erase is under way once the file's first bytes are no longer what they were.
        bool ended = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPatienceSeconds);
        for (;;) {
            char head[16] = {};
            int fd = open(file.c_str(), O_RDONLY);
            ssize_t n = fd >= 0 ? pread(fd, head, sizeof head, 0) : -1;
            if (fd >= 0) close(fd);
            if (n == static_cast<ssize_t>(sizeof head) && original.compare(0, sizeof head, head, sizeof head) != 0) break;
            if (child.Wait(0)) {
                ended = true;
                break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the erase never began";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(ended) << "the program ended before the signal: " << qt::ReadBytes(m_work / "stderr.txt");
        ASSERT_TRUE(child.Signal(sig));
        ASSERT_TRUE(child.Wait(-1)) << child.error();
        ASSERT_EQ(0, child.endingSignal()) << "ended by the signal itself";
        EXPECT_EQ(130, child.exitCode());
        EXPECT_EQ("quelmerase: " + file + ": interrupted; it keeps its name, but its data may be partly overwritten" + kNl,
                  qt::ReadBytes(m_work / "stderr.txt"));
        EXPECT_EQ(kFailed, qt::ReadBytes(m_work / "stdout.txt"));
        EXPECT_EQ(static_cast<int64_t>(original.size()), qt::SizeOf(file));
    }
}

// The reserve file of the ext4 volume mounted at `mnt`, as the kernel shows it.
std::string ReserveKnobOf(const std::string& mnt) {
    struct stat st;
    if (stat(mnt.c_str(), &st) != 0) return "";
    char link[64], target[512];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return "";
    target[n] = 0;
    const char* name = std::strrchr(target, '/');
    return std::string("/sys/fs/ext4/") + (name ? name + 1 : target) + "/reserved_clusters";
}

long long ReadReserve(const std::string& knob) {
    std::string text = qt::ReadBytes(knob);
    return text.empty() ? -1 : std::atoll(text.c_str());
}

// A scrub killed in the middle of its fill left the volume's reserve let go, its files in the
// folder given and its own folder full of zeros; the next scrub of any folder of that volume
// gives the reserve back and removes all of it, from the record in root's own state folder.
TEST_F(Cli, TheNextScrubUndoesWhatAKilledOneLeft) {
    qt::LoopVolume volume({"ext4", 128});
    QT_MOUNT_OR_SKIP(volume);
    const std::string& mnt = volume.mount();
    const std::string knob = ReserveKnobOf(mnt);
    const long long original = ReadReserve(knob);
    ASSERT_GT(original, 0) << knob;
    qt::WriteBytes(qt::Join(mnt, "stays"), "stays");
    qt::MakeDir(qt::Join(mnt, "other"));

    qt::Child child;
    Start(child, {"--free-space", mnt});
    if (HasFatalFailure()) return;
    // The fill is under way once the reserve is let go.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPatienceSeconds);
    while (ReadReserve(knob) != 0) {
        ASSERT_FALSE(child.Wait(0)) << "the scrub ended first: " << qt::ReadBytes(m_work / "stderr.txt");
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the reserve was never let go";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(child.Signal(SIGKILL));
    ASSERT_TRUE(child.Wait(-1)) << child.error();
    ASSERT_EQ(SIGKILL, child.endingSignal());
    // What the killed scrub left, as the fixture must show it.
    ASSERT_EQ(0, ReadReserve(knob));
    ASSERT_GT(qt::ListDir(mnt).size(), 3u);

    Result r = Run({"--free-space", qt::Join(mnt, "other")});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(original, ReadReserve(knob));
    EXPECT_EQ((std::vector<std::string>{"lost+found", "other", "stays"}), qt::ListDir(mnt));
    EXPECT_EQ("stays", qt::ReadBytes(qt::Join(mnt, "stays")));
}

// btrfs writes every pass to new blocks and frees the old ones unwritten: without the scrub
// or --cow-ok the program refuses, says why and what to use, and touches nothing; with either
// it erases. ext4, which overwrites in place, is not affected.
TEST_F(Cli, ACopyOnWriteVolumeIsErasedOnlyWithTheScrubOrCowOk) {
    qt::LoopVolume btrfs({"btrfs", 160});
    QT_MOUNT_OR_SKIP(btrfs);
    qt::LoopVolume ext4({"ext4", 16});
    QT_MOUNT_OR_SKIP(ext4);
    const std::string content = qt::Marker(300000, "COWMARK-");
    struct Row {
        const char* what;
        const qt::LoopVolume* volume;
        std::vector<std::string> options;
        bool folder;
        bool erased;
    } rows[] = {
        {"btrfs, a file", &btrfs, {}, false, false},
        {"btrfs, a folder", &btrfs, {}, true, false},
        {"btrfs, a folder with --keep-going", &btrfs, {"--keep-going"}, true, false},
        {"btrfs, a file with --cow-ok", &btrfs, {"--cow-ok"}, false, true},
        {"btrfs, a folder with --cow-ok", &btrfs, {"--cow-ok"}, true, true},
        {"btrfs, a folder with --then-free-space", &btrfs, {"--then-free-space"}, true, true},
        {"ext4, a file", &ext4, {}, false, true},
        {"ext4, a folder", &ext4, {}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = qt::Join(row.volume->mount(), "tree");
        qt::MakeDir(folder);
        qt::MakeDir(qt::Join(folder, "sub"));
        const std::string file = qt::Join(folder, "sub/secret.txt"), other = qt::Join(folder, "top.txt");
        qt::WriteBytes(file, content);
        qt::WriteBytes(other, "top");
        std::vector<std::string> args = {"--scheme", "0"};
        if (row.folder) args.push_back("--folder");
        args.insert(args.end(), row.options.begin(), row.options.end());
        const std::string target = row.folder ? folder : file;
        args.push_back(target);
        Result r = Run(args);
        const bool cow = row.volume == &btrfs;
        if (!row.erased) {
            EXPECT_EQ(1, r.code);
            EXPECT_EQ(kFailed, r.out);
            EXPECT_EQ("quelmerase: " + cli::CopyOnWriteRefusal(target, "btrfs", row.folder) + kNl, r.err);
            // The message says why, what to use and what nothing reaches.
            EXPECT_NE(std::string::npos, r.err.find("new blocks")) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(row.folder ? "--then-free-space" : "--folder --then-free-space"));
            EXPECT_NE(std::string::npos, r.err.find("--cow-ok")) << r.err;
            EXPECT_NE(std::string::npos, r.err.find("Snapshots")) << r.err;
            EXPECT_EQ(content, qt::ReadBytes(file));
            EXPECT_EQ("top", qt::ReadBytes(other));
            EXPECT_EQ((std::vector<std::string>{"sub", "top.txt"}), qt::ListDir(folder));
        } else {
            EXPECT_EQ(0, r.code) << r.err;
            EXPECT_FALSE(qt::Exists(file));
            if (row.folder) {
                EXPECT_TRUE(qt::ListDir(folder).empty());
            }
            const bool scrub = row.options == std::vector<std::string>{"--then-free-space"};
            EXPECT_EQ(kErased + (scrub ? "free space scrubbed on the volume of " + folder + kNl : std::string()), r.out);
            EXPECT_EQ(cow ? "quelmerase: " + cli::CopyOnWriteNote(target, "btrfs", scrub) + kNl : std::string(), r.err);
        }
        std::error_code ec;
        std::filesystem::remove_all(qt::Fs(folder), ec);
    }
}

// Where a volume keeps what the passes cannot reach (ext4's data journal), or where nothing
// proves the erase or the scrub reaches all it leaves (XFS), the command line refuses, says why
// and what to use, and touches nothing; with the scrub that reaches it (the journal) or the
// user's consent it goes on and says so before it works: never a bare "erased" or "scrubbed"
// there. Plain ext4 is told nothing (the copy-on-write test above).
TEST_F(Cli, AVolumeThatKeepsWhatThePassesCannotReachIsRefusedOrNamed) {
    qt::LoopVolume journal({"ext4", 64, "", "data=journal"});
    QT_MOUNT_OR_SKIP(journal);
    qt::LoopVolume xfs({"xfs", 320});
    QT_MOUNT_OR_SKIP(xfs);
    enum Then { kRefused, kNamed, kSilent };
    struct Row {
        const char* what;
        const qt::LoopVolume* volume;
        std::vector<std::string> options;  // besides --scheme 0 and the target
        Then then;
        VolumeNote::Kind kind;
        bool scrubFollows, scrubbing;
    } rows[] = {
        {"ext4 data=journal, a file", &journal, {}, kRefused, VolumeNote::kJournalledData, false, false},
        {"ext4 data=journal, a folder", &journal, {"--folder"}, kRefused, VolumeNote::kJournalledData, false, false},
        {"ext4 data=journal, a file with --volume-ok", &journal, {"--volume-ok"}, kNamed, VolumeNote::kJournalledData,
         false, false},
        {"ext4 data=journal, a folder with --volume-ok", &journal, {"--folder", "--volume-ok"}, kNamed,
         VolumeNote::kJournalledData, false, false},
        {"ext4 data=journal, a folder and the scrub", &journal, {"--folder", "--then-free-space"}, kNamed,
         VolumeNote::kJournalledData, true, false},
        {"ext4 data=journal, the scrub alone", &journal, {"--free-space"}, kSilent, VolumeNote::kJournalledData, false,
         true},
        {"xfs, a file", &xfs, {}, kRefused, VolumeNote::kUnproven, false, false},
        {"xfs, a folder and the scrub", &xfs, {"--folder", "--then-free-space"}, kRefused, VolumeNote::kUnproven, true,
         false},
        {"xfs, the scrub alone", &xfs, {"--free-space"}, kRefused, VolumeNote::kUnproven, false, true},
        {"xfs, a file with --volume-ok", &xfs, {"--volume-ok"}, kNamed, VolumeNote::kUnproven, false, false},
        {"xfs, a folder and the scrub with --volume-ok", &xfs, {"--folder", "--then-free-space", "--volume-ok"}, kNamed,
         VolumeNote::kUnproven, true, false},
        {"xfs, the scrub alone with --volume-ok", &xfs, {"--free-space", "--volume-ok"}, kNamed, VolumeNote::kUnproven,
         false, true},
    };
    const std::string content = qt::Marker(20000, "JOURNALMARK-");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = qt::Join(row.volume->mount(), "tree");
        qt::MakeDir(folder);
        const std::string file = qt::Join(folder, "secret.txt");
        qt::WriteBytes(file, content);
        std::vector<std::string> args = {"--scheme", "0"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const bool fileMode = row.options.empty() || row.options == std::vector<std::string>{"--volume-ok"};
        const bool folderMode = !fileMode && !row.scrubbing;
        const std::string target = fileMode ? file : folder;
        args.push_back(target);
        Result r = Run(args);
        const std::string fileSystem = row.volume == &xfs ? "xfs" : "ext4";
        if (row.then == kRefused) {
            EXPECT_EQ(1, r.code);
            EXPECT_EQ(kFailed, r.out);
            TargetReport refused;
            refused.path = target;
            refused.outcome = TargetOutcome::kRefused;
            refused.refusal = Refusal::kVolumeKeeps;
            refused.fileSystem = fileSystem;
            refused.keeps = row.kind;
            EXPECT_EQ("quelmerase: " + cli::VolumeKeepsRefusal(refused, folderMode) + kNl, r.err);
            // Why, what to use, and that nothing was touched.
            EXPECT_NE(std::string::npos, r.err.find(row.volume == &xfs ? "nothing proves" : "journal")) << r.err;
            EXPECT_NE(std::string::npos, r.err.find("--volume-ok")) << r.err;
            EXPECT_NE(std::string::npos, r.err.find("Nothing was touched")) << r.err;
            EXPECT_EQ(content, qt::ReadBytes(file));
            EXPECT_EQ((std::vector<std::string>{"secret.txt"}), qt::ListDir(folder));
        } else {
            EXPECT_EQ(0, r.code) << r.err;
            std::string told;
            if (row.then == kNamed) {
                VolumeNote note;
                note.kind = row.kind;
                note.path = target;
                note.fileSystem = fileSystem;
                note.scrubFollows = row.scrubFollows;
                note.scrubbing = row.scrubbing;
                told = "quelmerase: " + cli::VolumeKeepsNote(note) + kNl;
                EXPECT_NE(std::string::npos, told.find(row.volume == &xfs ? "nothing proves" : "journal"));
            }
            EXPECT_EQ(told, r.err);
            if (!row.scrubbing) {
                EXPECT_FALSE(qt::Exists(file));
            } else {
                EXPECT_NE(std::string::npos, r.out.find("free space scrubbed")) << r.out;
            }
        }
        // Quiet is quiet: the note goes with the other notes; a refusal is a failure and is told.
        if (fileMode && row.then == kNamed) {
            qt::WriteBytes(file, "again");
            Result q = Run({"-q", "--volume-ok", "--scheme", "0", file});
            EXPECT_EQ(0, q.code) << q.err;
            EXPECT_EQ("", q.err);
        }
        std::error_code ec;
        std::filesystem::remove_all(qt::Fs(folder), ec);
    }
}

// A file of its own journalled (chattr +j), or whose data lives inline in its inode, keeps
// copies in the journal of an ordinary ext4 volume: without the scrub or consent it is left
// alone and the erase fails; the other files of the walk are erased all the same with
// --keep-going. Files of ordinary ext4 are told nothing.
TEST_F(Cli, AFileWhoseDataTheJournalKeepsIsRefusedOrNamed) {
    qt::LoopVolume plain({"ext4", 64});
    QT_MOUNT_OR_SKIP(plain);
    qt::LoopVolume inlined({"ext4", 64, "-I 256 -O inline_data"});
    QT_MOUNT_OR_SKIP(inlined);
    if (std::system("command -v debugfs >/dev/null && command -v lsattr >/dev/null") != 0)
        GTEST_SKIP() << "debugfs and lsattr (e2fsprogs) are not installed";
    struct Row {
        const char* what;
        qt::LoopVolume* volume;
        bool journalFlag;                  // the file journalled on its own (chattr +j)
        std::vector<std::string> options;  // besides --scheme 0 --folder --keep-going and the folder
        bool erased;
        bool noticed;
    } rows[] = {
        {"journalled on its own", &plain, true, {}, false, false},
        {"journalled on its own, with --volume-ok", &plain, true, {"--volume-ok"}, true, true},
        {"journalled on its own, with the scrub", &plain, true, {"--then-free-space"}, true, false},
        {"inline in its inode", &inlined, false, {}, false, false},
        {"inline in its inode, with --volume-ok", &inlined, false, {"--volume-ok"}, true, true},
        {"inline in its inode, with the scrub", &inlined, false, {"--then-free-space"}, true, false},
        {"an ordinary file", &plain, false, {}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = qt::Join(row.volume->mount(), "tree");
        qt::MakeDir(folder);
        // Small enough to live in a 256-byte inode where the volume keeps data inline.
        const std::string file = qt::Join(folder, "tiny.txt"), other = qt::Join(folder, "other.bin");
        const std::string content = "INLINEMARK-small-secret";
        qt::WriteBytes(file, content);
        qt::WriteBytes(other, qt::Marker(20000, "OTHERMARK-"));
        if (row.journalFlag) {
            // chattr +j takes CAP_SYS_RESOURCE, which a container may not grant root; debugfs
            // sets the same flag (with the extents flag every file here has) on the image.
            qt::LoopVolume& volume = *row.volume;
            ASSERT_TRUE(volume.Unmount());
            ASSERT_EQ(0, std::system(("debugfs -w -R 'set_inode_field /tree/tiny.txt flags 0x84000' " + volume.image() +
                                      " >/dev/null 2>&1")
                                         .c_str()));
            ASSERT_TRUE(volume.Mount());
            ASSERT_EQ(0, std::system(("lsattr '" + file + "' | cut -d' ' -f1 | grep -q j").c_str()));
        }
        std::vector<std::string> args = {"--scheme", "0", "--folder", "--keep-going"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(folder);
        Result r = Run(args);
        EXPECT_FALSE(qt::Exists(other));
        if (!row.erased) {
            EXPECT_EQ(1, r.code);
            EXPECT_EQ(content, qt::ReadBytes(file));
            EraseOutcome o;
            o.ok = false;
            o.step = EraseStep::kJournalled;
            o.path = file;
            EXPECT_EQ("quelmerase: " + file + ": " + cli::Explain(o, false) + kNl, r.err);
            EXPECT_NE(std::string::npos, r.err.find("--volume-ok")) << r.err;
            EXPECT_NE(std::string::npos, r.err.find("left alone")) << r.err;
        } else {
            EXPECT_EQ(0, r.code) << r.err;
            EXPECT_FALSE(qt::Exists(file));
            EraseNotice n{NoticeKind::kJournalled, file, 0};
            EXPECT_EQ(row.noticed ? "quelmerase: " + file + ": " + cli::Explain(n) + kNl : std::string(), r.err);
        }
        std::error_code ec;
        std::filesystem::remove_all(qt::Fs(folder), ec);
    }
}

// exFAT and FAT sticks read through their FUSE drivers, which list every entry under FUSE's
// unknown number while an open of it shows another: a file named and a whole folder are
// erased as anywhere else once the user consents, and the note says the names stay; without
// consent they are refused, untouched.
TEST_F(Cli, FilesOnExfatAndFatThroughFuseAreErased) {
    qt::LoopVolume exfat({"exfat-fuse", 48});
    QT_MOUNT_OR_SKIP(exfat);
    qt::LoopVolume fat({"fusefat", 48, "-F 32"});
    QT_MOUNT_OR_SKIP(fat);
    const struct {
        const char* what;
        const qt::LoopVolume* volume;
        bool folder;
    } rows[] = {
        {"exFAT, a file", &exfat, false},
        {"exFAT, a folder", &exfat, true},
        {"FAT32, a file", &fat, false},
        {"FAT32, a folder", &fat, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = qt::Join(row.volume->mount(), "tree");
        qt::MakeDir(folder);
        qt::MakeDir(qt::Join(folder, "sub"));
        qt::MakeDir(qt::Join(folder, "sub/empty"));
        const std::string file = qt::Join(folder, "sub/secret-quarterly-report.txt"), other = qt::Join(folder, "top.txt");
        qt::WriteBytes(file, qt::Marker(30000, "FUSEMARK-"));
        qt::WriteBytes(other, "top");
        // What the erase meets here: the listing's number is not the opened file's.
        {
            DIR* d = opendir(qt::Join(folder, "sub").c_str());
            ASSERT_NE(d, nullptr);
            bool unknown = false;
            for (struct dirent* e = readdir(d); e; e = readdir(d))
                if (std::string(e->d_name) == "secret-quarterly-report.txt") unknown = e->d_ino == 0xffffffffu;
            closedir(d);
            EXPECT_TRUE(unknown) << "the driver lists its own numbers: this row tests nothing new";
        }
        std::vector<std::string> args = {"--scheme", "0"};
        if (row.folder) args.push_back("--folder");
        const std::string target = row.folder ? folder : file;
        args.push_back(target);
        // The freed folder entries keep the names: refused, nothing touched, unless consented.
        Result refused = Run(args);
        EXPECT_EQ(1, refused.code);
        TargetReport t;
        t.path = target;
        t.outcome = TargetOutcome::kRefused;
        t.refusal = Refusal::kVolumeKeeps;
        t.fileSystem = row.volume == &exfat ? "exfat" : "vfat";
        t.keeps = VolumeNote::kNamesStay;
        EXPECT_EQ("quelmerase: " + cli::VolumeKeepsRefusal(t, row.folder) + kNl, refused.err);
        EXPECT_NE(std::string::npos, refused.err.find("names")) << refused.err;
        EXPECT_TRUE(qt::Exists(file));
        args.insert(args.begin(), "--volume-ok");
        Result r = Run(args);
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_EQ(kErased, r.out);
        VolumeNote note;
        note.kind = VolumeNote::kNamesStay;
        note.path = target;
        note.fileSystem = t.fileSystem;
        EXPECT_EQ("quelmerase: " + cli::VolumeKeepsNote(note) + kNl, r.err);
        EXPECT_FALSE(qt::Exists(file));
        if (row.folder) {
            EXPECT_TRUE(qt::ListDir(folder).empty());
        } else {
            EXPECT_EQ((std::vector<std::string>{"empty"}), qt::ListDir(qt::Join(folder, "sub")));
            EXPECT_EQ("top", qt::ReadBytes(other));
        }
        std::error_code ec;
        std::filesystem::remove_all(qt::Fs(folder), ec);
    }
}

TEST_F(Cli, FolderEraseThenFreeSpace) {
    SmallVolume volume(m_work / "vol");
    if (!volume.mounted) GTEST_SKIP() << "a small volume of its own needs root and tmpfs";
    // The root of a volume of its own is no root of the system's.
    EXPECT_EQ(0, RootAnswer(volume.path.c_str()));
    qt::MakeDir(qt::Join(volume.path, "sub"));
    qt::WriteBytes(qt::Join(volume.path, "sub/secret"), "secret");
    Result r = RunInProcess({"--folder", "--then-free-space", "--scheme", "0", volume.path});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(kErased + "free space scrubbed on the volume of " + volume.path + kNl, r.out);
    EXPECT_TRUE(qt::ListDir(volume.path).empty());
}
#endif

// A walk that failed is not followed by the scrub, and the program says so. Without
// --keep-going the scrub never follows a failed walk, so this runs on the test's own folder.
TEST_F(Cli, AFailedWalkSaysTheScrubWasNotRun) {
    SetUpTargets();
    qt::MakeDir(Target("tree"));
    qt::WriteBytes(Target("tree/a.bin"), "SECRET");
    plat::g_hooks.write = [](int, const void*, unsigned) {
        errno = EIO;
        return -1;
    };
    Result r = RunInProcess({"--folder", "--then-free-space", "--scheme", "0", Target("tree")});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(kFailed, r.out);
    EXPECT_EQ("quelmerase: " + qt::Join(Target("tree"), "a.bin") + ": could not be overwritten: input/output error" +
                  "; it keeps its name, but its data may be partly overwritten" + kNl +
                  "quelmerase: the free-space scrub was not run, since the erase failed" + kNl,
              r.err);
    EXPECT_EQ("SECRET", qt::ReadBytes(Target("tree/a.bin")));
}

// The system's own root is refused in every spelling, and so is a link to it. The switch is
// off for these runs: should the refusal ever be missing, the program still stops at the
// switch (exit 3) and touches nothing.
TEST_F(Cli, TheSystemsOwnRootIsRefusedInEverySpelling) {
    SetSwitch(nullptr);
#ifdef _WIN32
    std::vector<std::string> roots = {"C:\\", "C:/", "c:\\.", "C:\\Windows", "c:/windows/", "C:\\Windows\\System32\\.."};
    const std::string notRoots[] = {m_work.path(), "Z:\\"};  // Z: is another volume under Wine
#else
    std::vector<std::string> roots = {"/", "//", "/./", "/..", "///.//", "/tmp/.."};
    // The link goes again before the scratch folder's removal, which must not reach "/".
    struct Unlink {
        std::string at;
        ~Unlink() { unlink(at.c_str()); }
    } link{m_work / "to-root"};
    ASSERT_TRUE(qt::MakeSymlink("/", link.at, true));
    roots.push_back(link.at);
    const std::string notRoots[] = {m_work.path(), "/tmp"};
#endif
    for (const std::string& root : roots) {
        SCOPED_TRACE(root);
        EXPECT_EQ(1, RootAnswer(root.c_str()));
        for (bool thenScrub : {false, true}) {
            std::vector<std::string> args = {"--folder", "--scheme", "0", root};
            if (thenScrub) args.insert(args.begin(), "--then-free-space");
            Result r = Run(args);
            EXPECT_EQ(1, r.code);
            EXPECT_EQ("", r.out);
            EXPECT_EQ("quelmerase: it is dangerous to erase the contents of '" + root +
                          "', the system's own root; use --no-preserve-root to override this" + kNl,
                      r.err);
        }
    }
    for (const std::string& other : notRoots) EXPECT_EQ(0, RootAnswer(other.c_str())) << other;
    EXPECT_EQ(-1, RootAnswer((m_work / "missing").c_str()));
    // Told otherwise, the program goes on to its next check, here the switch.
    Result r = Run({"--folder", "--no-preserve-root", roots[0]});
    ExpectRefusal(r);
}

// A folder with a file held by other hard links, a file that cannot be written and a
// sub-folder that cannot be read, among files that can be erased.
struct Thicket {
    explicit Thicket(const std::string& root) : tree(qt::Join(root, "tree")) {
        qt::MakeDir(tree);
        qt::MakeDir(qt::Join(tree, "b"));
        qt::MakeDir(qt::Join(tree, "b/d"));
        qt::MakeDir(qt::Join(tree, "locked"));
        for (const char* f : {"a.bin", "b/c.bin", "b/d/e.bin", "z.bin"})
            qt::WriteBytes(qt::Join(tree, f), qt::Marker(3000, f));
        qt::WriteBytes(qt::Join(tree, "locked/inside.bin"), "INSIDE");
        qt::WriteBytes(qt::Join(tree, "read-only.bin"), "READ-ONLY");
        qt::WriteBytes(qt::Join(tree, "linked.bin"), "LINKED");
        EXPECT_TRUE(qt::MakeHardLink(qt::Join(tree, "linked.bin"), qt::Join(root, "other-name.bin")));
        noWriting.reset(new NoWriting(qt::Join(tree, "read-only.bin")));
        noListing.reset(new NoListing(qt::Join(tree, "locked")));
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> m = {
            "quelmerase: " + qt::Join(tree, "linked.bin") +
                ": other hard links still reach its data, so it was not overwritten; this name was removed",
            "quelmerase: " + qt::Join(tree, "read-only.bin") + ": cannot be opened for writing: " + Held() +
                ReadOnlyHint(),
            "quelmerase: " + qt::Join(tree, "locked") + ": the folder could not be read: " + Held(),
        };
        std::sort(m.begin(), m.end());
        return m;
    }
    std::string tree;
    std::unique_ptr<NoWriting> noWriting;
    std::unique_ptr<NoListing> noListing;
};

TEST_F(Cli, KeepGoingErasesEverythingElseAndNamesEachFailure) {
    SetUpTargets();
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    {
        Thicket t(Target(""));
        Result r = Run({"--folder", "--keep-going", "--scheme", "0", t.tree}, unprivileged);
        EXPECT_EQ(1, r.code);
        EXPECT_EQ(kFailed, r.out);
        std::vector<std::string> lines = Lines(r.err);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(t.Messages(), lines) << r.err;
        // Everything that could be erased is; the two objects that could not stay whole.
        EXPECT_EQ((std::vector<std::string>{"locked", "read-only.bin"}), qt::ListDir(t.tree));
        EXPECT_EQ("READ-ONLY", qt::ReadBytes(qt::Join(t.tree, "read-only.bin")));
        EXPECT_EQ("INSIDE", qt::ReadBytes(qt::Join(t.tree, "locked/inside.bin")));
        EXPECT_EQ("LINKED", qt::ReadBytes(Target("other-name.bin")));
    }
    qt::RemoveTree(Target("tree"));
    qt::RemoveTree(Target("other-name.bin"));
    {
        // Without it the first failure ends the erase, as in the dialog.
        Thicket t(Target(""));
        Result r = Run({"--folder", "--scheme", "0", t.tree}, unprivileged);
        EXPECT_EQ(1, r.code);
        EXPECT_EQ(kFailed, r.out);
        std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(1u, lines.size()) << r.err;
        std::vector<std::string> expected = t.Messages();
        EXPECT_NE(expected.end(), std::find(expected.begin(), expected.end(), lines[0])) << r.err;
        EXPECT_EQ("READ-ONLY", qt::ReadBytes(qt::Join(t.tree, "read-only.bin")));
        EXPECT_EQ("INSIDE", qt::ReadBytes(qt::Join(t.tree, "locked/inside.bin")));
        EXPECT_EQ("LINKED", qt::ReadBytes(Target("other-name.bin")));
    }
}

// An emptied folder that cannot be removed does not fail the erase; the program names it and
// the system's reason on standard error.
TEST_F(Cli, AnEmptiedFolderThatStaysIsNamedWithItsReason) {
    SetUpTargets();
    std::string tree = Target("tree");
    qt::MakeDir(tree);
    qt::MakeDir(qt::Join(tree, "b"));
    qt::WriteBytes(qt::Join(tree, "b/f"), qt::Marker(3000, "F"));
    const std::string stays = qt::Join(tree, "b");
#ifdef _WIN32
    // An open handle without delete sharing keeps the folder in place.
    HANDLE hold = CreateFileA(stays.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    Result r = Run({"--folder", "--scheme", "0", tree});
    CloseHandle(hold);
#else
    // Without write permission on the tree, b cannot leave it.
    RunOptions unprivileged;
    unprivileged.unprivileged = true;
    qt::WriteBytes(qt::Join(tree, "b/f"), "");
    chmod(qt::Join(tree, "b").c_str(), 0777);
    chmod(qt::Join(tree, "b/f").c_str(), 0666);
    chmod(tree.c_str(), 0555);
    Result r = Run({"--folder", "--scheme", "0", tree}, unprivileged);
    chmod(tree.c_str(), 0777);
#endif
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(kErased, r.out);
    EXPECT_EQ("quelmerase: " + stays + ": the emptied folder could not be removed: " + Held() + kNl, r.err);
    EXPECT_TRUE(qt::ListDir(stays).empty());
}

// The scrub's small files over the freed records cannot be made: the scrub goes on, and the
// program says so for each folder it meant them for. Every write finds the disk full, so the
// fill ends at once on the test's own folder.
TEST_F(Cli, ScrubStepsThatFailAreToldAndTheScrubGoesOn) {
    SetUpTargets();
    std::string folder = m_work / "t";
    qt::WriteBytes(qt::Join(folder, "stays"), "stays");
    plat::g_hooks.create = [](const char* name) { return std::strlen(name) == 200 ? EIO : 0; };
    plat::g_hooks.write = [](int, const void*, unsigned) { return errno = ENOSPC, -1; };
    Result r = RunInProcess({"--free-space", folder});
    EXPECT_EQ(0, r.code) << r.err;
    const std::string note =
        ": the free-space scrub could not make all its small files over the freed file records: input/output error; "
        "it went on without them";
    std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(2u, lines.size()) << r.err;
    EXPECT_EQ("quelmerase: " + folder + note, lines[0]);
    const std::string own = "quelmerase: " + qt::Join(folder, "qe-scrub-");
    EXPECT_EQ(0u, lines[1].find(own)) << lines[1];
    EXPECT_EQ(own.size() + 12 + note.size(), lines[1].size()) << lines[1];
    EXPECT_EQ(lines[1].size() - note.size(), lines[1].rfind(note)) << lines[1];
    EXPECT_EQ(qt::ListDir(folder), std::vector<std::string>{"stays"});
}

// A stream that could not be overwritten does not fail the file: the program names the file,
// what stayed of it and the system's reason. Streams need NTFS: a volume mounted through
// ntfs-3g (Linux only; Wine cannot list streams). The stream comes before the main data, so
// the first write is the stream's.
[[maybe_unused]] int g_firstWrites = 0;
TEST_F(Cli, AStreamThatCouldNotBeOverwrittenIsNamedAndTheFileStillGoes) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine lists no alternate streams; the Linux tree runs this on an ntfs-3g volume";
#else
    if (geteuid() != 0) GTEST_SKIP() << "mounting an NTFS image needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse: ntfs-3g cannot mount";
    if (std::system("command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null") != 0)
        GTEST_SKIP() << "mkntfs or ntfs-3g missing";
    const std::string image = m_work / "ntfs.img", mount = m_work / "ntfs";
    qt::MakeDir(mount);
    ASSERT_EQ(0, std::system(("truncate -s 16M " + image + " && mkntfs -F -Q -q " + image + " >/dev/null 2>&1" +
                              " && ntfs-3g -o streams_interface=windows " + image + " " + mount)
                                 .c_str()));
    const std::string file = qt::Join(mount, "noted");
    qt::WriteBytes(file, qt::Marker(5000, "MAIN"));
    qt::WriteBytes(file + ":alt", qt::Marker(3000, "ALT"));
    g_firstWrites = 0;
    plat::g_hooks.write = [](int fd, const void* d, unsigned n) {
        return ++g_firstWrites == 1 ? (errno = EIO, -1) : qt::RealWrite(fd, d, n);
    };
    Result r = RunInProcess({"--scheme", "0", file});
    const bool gone = !qt::Exists(file);
    EXPECT_EQ(0, std::system(("fusermount -u " + mount + " || umount " + mount).c_str()));
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(kErased, r.out);
    EXPECT_EQ("quelmerase: " + file +
                  ": one of its alternate streams could not be overwritten: input/output error; its bytes may remain" + kNl,
              r.err);
    EXPECT_TRUE(gone);
#endif
}

// Names in any script reach the program whole, in both modes, and are named whole in its
// messages.
TEST_F(Cli, NamesOutsideTheCodePageAreErasedAndNamed) {
    SetUpTargets();
    const std::vector<std::string> names = {u8"caf\u00e9.txt", u8"\U0001F600.txt", u8"\uD55C\uAE00.txt", "cafe.txt"};
    for (const std::string& n : names) qt::WriteBytes(Target(n), "secret");
    Result r = Run({Target(names[0])});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(qt::Exists(Target(names[0])));
    EXPECT_TRUE(qt::Exists(Target("cafe.txt")));  // never its best-fit stand-in
    r = Run({"--folder", m_work / "t"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(qt::ListDir(m_work / "t").empty());
    // A failure names the file as it is called.
    std::string missing = Target(u8"\U0001F600-gone.txt");
    r = Run({missing});
    EXPECT_EQ(r.code, 1);
#ifndef _WIN32
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
#endif
}

// Wine shows a Linux link to a file as that file and opens only the file: the walk refuses to
// rename it by that handle and says why in words, not as an unknown error. Elsewhere the
// link itself is renamed and removed, and the file it points to stays.
TEST_F(Cli, ALinkInTheTreeIsRefusedOrRemovedWithARealReason) {
    SetUpTargets();
    std::string tree = Target("tree");
    std::string outside = Target("outside.txt");
    qt::MakeDir(tree);
    qt::WriteBytes(outside, "outside");
    std::string link = qt::Join(tree, "link.txt");
    ASSERT_TRUE(qt::MakeSymlink(outside, link, false));
    Result r = Run({"--folder", "--keep-going", tree});
    EXPECT_EQ("outside", qt::ReadBytes(outside));
    EXPECT_EQ(r.err.find("Unknown error"), std::string::npos) << r.err;
    if (qt::UnderWine()) {
        EXPECT_EQ(1, r.code);
        EXPECT_NE(r.err.find(": could not be renamed: it is a symbolic link"), std::string::npos) << r.err;
        EXPECT_TRUE(qt::Exists(link));
    } else {
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_FALSE(qt::Exists(link));
    }
}

#ifndef _WIN32
// The engine would remove only a link named as a file and report success, and a walk through
// a link would leave the chosen tree: both are refused before anything is touched.
TEST_F(Cli, SymbolicLinksAreRefusedInBothModes) {
    SetUpTargets();
    std::string file = Target("real.txt");
    std::string link = Target("link.txt");
    qt::WriteBytes(file, "real");
    ASSERT_TRUE(qt::MakeSymlink(file, link, false));
    Result r = Run({link});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("quelmerase: " + link + ": is a symbolic link; name the file itself" + kNl, r.err);
    EXPECT_TRUE(qt::Exists(link));
    EXPECT_EQ("real", qt::ReadBytes(file));

    std::string folder = Target("real");
    std::string folderLink = Target("folder-link");
    qt::MakeDir(folder);
    qt::WriteBytes(qt::Join(folder, "inside.txt"), "inside");
    ASSERT_TRUE(qt::MakeSymlink(folder, folderLink, true));
    r = Run({"--folder", folderLink});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("quelmerase: " + folderLink + ": is a symbolic link; name the folder itself" + kNl, r.err);
    EXPECT_EQ("inside", qt::ReadBytes(qt::Join(folder, "inside.txt")));
}

// The file the program looked at is the only one it acts on: swapped after the look (the
// race hook swaps it at the engine's open, every time) for a FIFO, a link to an outside file
// or another file, the newcomer keeps its name, nothing is written, and the erase fails.
std::function<void()> g_cliSwap;
void CliSwapOnOpen(plat::RacePoint point, const char*) {
    if (point != plat::kRaceBeforeOpen || !g_cliSwap) return;
    std::function<void()> swap = g_cliSwap;
    g_cliSwap = nullptr;
    swap();
}

TEST_F(Cli, AFileSwappedAfterTheLookIsRefused) {
    const char* kinds[] = {"FIFO", "link to an outside file", "another file"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        SetUpTargets();
        const std::string victim = Target("victim.txt");
        const std::string away = m_work / "away.txt";
        const std::string outside = m_work / "outside.txt";
        qt::WriteBytes(victim, qt::Marker(6000, "LOOKED-AT-"));
        qt::WriteBytes(outside, qt::Marker(6000, "OUTSIDE-"));
        bool made = false;
        g_cliSwap = [&] {
            made = rename(victim.c_str(), away.c_str()) == 0;
            if (std::string(kind) == "FIFO") made = made && qt::MakeFifo(victim);
            else if (std::string(kind) == "another file") qt::WriteBytes(victim, "NEWCOMER");
            else made = made && qt::MakeSymlink(outside, victim, false);
        };
        plat::g_hooks.race = CliSwapOnOpen;
        Result r = RunInProcess({victim});
        g_cliSwap = nullptr;
        ASSERT_TRUE(made);
        EXPECT_EQ(1, r.code);
        EXPECT_EQ(kFailed, r.out);
        EXPECT_EQ("quelmerase: " + victim + ": changed while it was being erased; left alone" + kNl, r.err);
        EXPECT_EQ(qt::Marker(6000, "LOOKED-AT-"), qt::ReadBytes(away));
        EXPECT_EQ(qt::Marker(6000, "OUTSIDE-"), qt::ReadBytes(outside));
        struct stat st;
        EXPECT_EQ(0, lstat(victim.c_str(), &st)) << "the newcomer lost its name";
        if (std::string(kind) == "another file") {
            EXPECT_EQ("NEWCOMER", qt::ReadBytes(victim));
        }
        qt::RemoveTree(m_work / "t");
        std::remove(away.c_str());
    }
}

// A file mounted over the named one belongs to wherever it was mounted from: the program
// refuses it and that file keeps every byte.
TEST_F(Cli, AFileMountedOverTheNamedFileIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    SetUpTargets();
    const std::string named = Target("named.txt");
    const std::string source = m_work / "source.txt";
    qt::WriteBytes(named, "UNDER-THE-MOUNT");
    qt::WriteBytes(source, qt::Marker(9000, "MOUNTED-SOURCE-"));
    if (mount(source.c_str(), named.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "no bind mount here";
    Result r = Run({named});
    std::string seen = qt::ReadBytes(named);
    umount2(named.c_str(), MNT_DETACH);
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(kFailed, r.out);
    EXPECT_EQ("quelmerase: " + named + ": a volume or another file is mounted there; left alone" + kNl, r.err);
    EXPECT_EQ(qt::Marker(9000, "MOUNTED-SOURCE-"), qt::ReadBytes(source));
    EXPECT_EQ(qt::Marker(9000, "MOUNTED-SOURCE-"), seen);
    EXPECT_EQ("UNDER-THE-MOUNT", qt::ReadBytes(named));
}

// Runs the program on a terminal of `columns` columns; returns everything the terminal got,
// and the exit code in *code.
std::string RunOnTerminal(const std::string& program, const std::vector<std::string>& args, int* code,
                          int columns = 200) {
    qt::Child child;
    qt::ChildOptions options;
    options.terminalColumns = columns;
    EXPECT_TRUE(child.Start(program, args, options)) << child.error();
    std::string out = child.ReadTerminal();
    *code = child.Wait(-1) && child.endingSignal() == 0 ? child.exitCode() : -1;
    return out;
}

// On a terminal the program redraws one line with the count and the current file, and
// clears it before the outcome.
TEST_F(Cli, TerminalShowsALiveProgressLine) {
    SetUpTargets();
    std::string root = Target("live");
    qt::MakeDir(root);
    for (int i = 0; i < 3; ++i) qt::WriteBytes(qt::Join(root, "f" + std::to_string(i)), "x");
    int code = -1;
    std::string out = RunOnTerminal(s_program, {"--folder", "--scheme", "0", root}, &code);
    EXPECT_EQ(0, code) << out;
    // The first file shows at once, with the totals of the quick count (files done, bytes done
    // of all); the redraws after it come a few times a second at most.
    EXPECT_NE(std::string::npos, out.find("\r0/3개  0 B of 3 B  0%  " + root + "/f")) << out;
    // The last thing before the outcome is the blanking of the live line: spaces, then "\r".
    size_t outcome = out.rfind(kErased.substr(0, kErased.size() - 1));
    ASSERT_NE(std::string::npos, outcome) << out;
    EXPECT_EQ('\r', out[outcome - 1]) << out;
    EXPECT_EQ(' ', out[outcome - 2]) << out;
}

// The lines the terminal got that begin with `start`, from their "\r" to the next one, without
// the blanks that clear what a longer line left.
std::vector<std::string> Drawn(const std::string& out, const std::string& start) {
    std::vector<std::string> lines;
    for (size_t at = out.find("\r" + start); at != std::string::npos; at = out.find("\r" + start, at + 1)) {
        size_t end = out.find_first_of("\r\n", at + 1);
        std::string line = out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A file alone shows each pass as it begins, with its bytes of the file's size and the percent
// (the rate and the time left follow once a second has gone by); redirected, the outcome alone.
TEST_F(Cli, AFileShowsItsPassBytesAndPercentOnATerminal) {
    SetUpTargets();
    const std::string big = Target("big.bin");
    const std::string data = qt::Marker(3 << 20, "BIG-");
    qt::WriteBytes(big, data);
    int code = -1;
    std::string out = RunOnTerminal(s_program, {"--scheme", "2", big}, &code);
    EXPECT_EQ(0, code) << out;
    EXPECT_FALSE(qt::Exists(big));
    for (int pass = 1; pass <= 3; ++pass) {
        std::vector<std::string> lines = Drawn(out, "pass " + std::to_string(pass) + "/3  ");
        ASSERT_FALSE(lines.empty()) << "pass " << pass << ": " << out;
        // The first write of a pass is 1 MiB of the 3.
        EXPECT_EQ(0u, lines[0].find("pass " + std::to_string(pass) + "/3  1.0 MiB of 3.0 MiB  33%")) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find("big.bin")) << lines[0];
    }
    size_t outcome = out.rfind(kErased.substr(0, kErased.size() - 1));
    ASSERT_NE(std::string::npos, outcome) << out;
    EXPECT_EQ('\r', out[outcome - 1]) << out;

    qt::WriteBytes(big, data);
    Result r = Run({"--scheme", "2", big});
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(kErased, r.out);
    EXPECT_EQ("", r.err);
}

bool WellFormedUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t more = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2
                                                 : (c >= 0xF0 && c <= 0xF4) ? 3 : 9;
        if (more == 9 || (more > 0 && i + more >= text.size())) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// A walk's line fits the terminal's width as the terminal gives it: a long Korean name is cut
// from its start by display columns (two for each syllable), never inside a character, and a
// name with a control byte shows escaped there too.
TEST_F(Cli, AWalksLineFitsTheTerminalsWidthWithTheNameCutOnACharacter) {
    std::string syllables;
    for (int i = 0; i < 40; ++i) syllables += u8"\uD55C";  // 한
    const struct {
        const char* what;
        std::string name;
        std::string shown;  // the end the line keeps
        int columns;
    } rows[] = {
        {"Korean, an even width", syllables + ".bin", u8"\uD55C\uD55C.bin", 40},
        {"Korean, an odd width", syllables + ".bin", u8"\uD55C\uD55C.bin", 41},
        {"an escape byte", std::string(70, 'n') + "\x1b[31m.bin", "n\\x1B[31m.bin", 50},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SetUpTargets();
        const std::string root = Target("walk");
        qt::MakeDir(root);
        qt::WriteBytes(qt::Join(root, row.name), "data");
        int code = -1;
        std::string out = RunOnTerminal(s_program, {"--folder", "--scheme", "0", root}, &code, row.columns);
        EXPECT_EQ(0, code) << out;
        std::vector<std::string> lines = Drawn(out, u8"0/1\uAC1C  0 B of 4 B  0%  ");
        ASSERT_FALSE(lines.empty()) << out;
        for (const std::string& line : lines) {
            EXPECT_TRUE(WellFormedUtf8(line)) << line;
            // One column stays free, so that the cursor never wraps; a syllable that would not
            // fit leaves one more.
            EXPECT_LE(cli::Columns(line), static_cast<size_t>(row.columns - 1)) << line;
            EXPECT_GE(cli::Columns(line), static_cast<size_t>(row.columns - 2)) << line;
            EXPECT_NE(std::string::npos, line.find("...")) << line;
            EXPECT_EQ(line.size() - row.shown.size(), line.rfind(row.shown)) << line;
        }
        EXPECT_EQ(std::string::npos, out.find('\x1b')) << "no escape byte reaches the terminal";
        qt::RemoveTree(Target(""));
    }
}

// -q leaves the terminal silent on success; -v says each file as it goes, between redraws.
TEST_F(Cli, OnATerminalQuietShowsNothingAndVerboseNamesEachFile) {
    SetUpTargets();
    const std::string root = Target("walk");
    qt::MakeDir(root);
    qt::WriteBytes(qt::Join(root, "a.bin"), "A");
    int code = -1;
    std::string out = RunOnTerminal(s_program, {"-q", "--folder", root}, &code);
    EXPECT_EQ(0, code);
    EXPECT_EQ("", out);
    EXPECT_TRUE(qt::ListDir(root).empty());

    qt::WriteBytes(qt::Join(root, "a.bin"), "A");
    out = RunOnTerminal(s_program, {"-v", "--folder", root}, &code);
    EXPECT_EQ(0, code);
    // The live line is blanked before the file's own line.
    const std::string said = "\rerased: " + qt::Join(root, "a.bin") + "\r\n";
    size_t at = out.find(said);
    ASSERT_NE(std::string::npos, at) << out;
    EXPECT_EQ(' ', out[at - 1]) << out;
}

// On a terminal the scrub's line is there from its start, before the many small files it
// makes first: its bytes of the free space, and how far those files have come.
TEST_F(Cli, TheScrubsLineShowsFromItsStart) {
    SmallVolume volume(m_work / "vol");
    if (!volume.mounted) GTEST_SKIP() << "a small volume of its own needs root and tmpfs";
    int code = -1;
    std::string out = RunOnTerminal(s_program, {"--free-space", volume.path}, &code);
    EXPECT_EQ(0, code) << out;
    std::vector<std::string> lines = Drawn(out, "free space: ");
    ASSERT_FALSE(lines.empty()) << out;
    // The first line comes before any file is made: no bytes yet, of what was free.
    EXPECT_EQ(0u, lines[0].find("free space: 0 B of ")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("  0%  records 0/2300")) << lines[0];
    const std::string outcome = "free space scrubbed on the volume of " + volume.path;
    size_t at = out.rfind(outcome);
    ASSERT_NE(std::string::npos, at) << out;
    EXPECT_EQ('\r', out[at - 1]) << out;
    EXPECT_EQ(qt::ListDir(volume.path), std::vector<std::string>{});
}
#endif

// A name may hold any byte but '/' and NUL: shown raw, a newline would forge a line of the
// report and an escape byte would send the terminal a command.
TEST_F(Cli, ControlBytesInNamesAreShownEscaped) {
    if (qt::UnderWine()) GTEST_SKIP() << "Windows names cannot hold control characters; the Linux tree runs this test";
    SetUpTargets();
    std::string tree = Target("tree");
    qt::MakeDir(tree);
    const std::string raw = "line\nbreak\x1b[31mred\t\x7f\xff.bin";
    const std::string escaped = "line\\nbreak\\x1B[31mred\\t\\x7F\\xFF.bin";
    // Held by another hard link, so that the erase fails on it and names it.
    qt::WriteBytes(qt::Join(tree, raw), "LINKED");
    ASSERT_TRUE(qt::MakeHardLink(qt::Join(tree, raw), Target("other-name.bin")));
    qt::WriteBytes(qt::Join(tree, u8"\uD55C\uAE00.bin"), "plain");

    Result r = Run({"--folder", "--keep-going", tree});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("quelmerase: " + qt::Join(tree, escaped) +
                  ": other hard links still reach its data, so it was not overwritten; this name was removed" + kNl,
              r.err);
    EXPECT_TRUE(qt::ListDir(tree).empty());

#ifndef _WIN32
    // One file at a time, so that each is the first the live line shows (later ones may come
    // between its redraws).
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "the escaped name" : "the Hangul name");
        const std::string name = linked ? raw : u8"\uD55C\uAE00.bin";
        const std::string shown = linked ? escaped : name;
        qt::WriteBytes(qt::Join(tree, name), linked ? "LINKED" : "plain");
        std::error_code ec;
        std::filesystem::remove(qt::Fs(Target("other-name.bin")), ec);
        if (linked) {
            ASSERT_TRUE(qt::MakeHardLink(qt::Join(tree, raw), Target("other-name.bin")));
        }
        int code = -1;
        std::string out = RunOnTerminal(s_program, {"--folder", "--keep-going", tree}, &code);
        EXPECT_EQ(linked ? 1 : 0, code) << out;
        // The live line and the message show the escaped name; a name in Hangul stays as it is.
        EXPECT_NE(std::string::npos, out.find("\r0/1개  0 B of " + std::to_string(linked ? 6 : 5) + " B  0%  " +
                                              qt::Join(tree, shown)))
            << out;
        if (linked) {
            EXPECT_NE(std::string::npos, out.find(": " + qt::Join(tree, escaped) + ": other hard links")) << out;
        }
        EXPECT_EQ(std::string::npos, out.find('\x1b')) << out;
        EXPECT_EQ(std::string::npos, out.find('\x7f')) << out;
        EXPECT_EQ(std::string::npos, out.find("\nbreak")) << out;
    }
#endif
}

// ------------------------------------------------------------------ several operands, -q, -v, --version

// The text of a UTF-8 name as the program writes it to a file: on Windows in the ANSI code page.
std::string Displayed(const std::string& utf8) {
#ifdef _WIN32
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    int m = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(m), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &out[0], m, nullptr, nullptr);
    out.resize(static_cast<size_t>(m > 0 ? m - 1 : 0));
    return out;
#else
    return utf8;
#endif
}

// A run in the folder t/ of the scratch area, made anew with `files` (a name ending in '/'
// is a folder) before each row. Names and texts are UTF-8 with '/' between names; standard
// output is compared whole, with "\n" as the platform ends its lines. "<T>" in an argument
// stands for that folder's full path in the \\?\ form (on Windows).
struct OperandsCase {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;
    std::vector<std::string> errHas;  // pieces of standard error; none: standard error stays empty
    std::vector<std::string> gone;    // erased (a folder: emptied is told by its files)
    std::vector<std::string> kept;    // still there, a file with its content
    bool anyOrder = false;            // the lines of the output in any order (a walk's order)
    bool switchOn = true;
};

class CliOperands : public Cli {
protected:
    // The platform's form of a UTF-8 text with '/' between names, as the program shows it.
    static std::string Native(std::string text) {
        for (char& c : text)
            if (c == '/') c = plat::kSep;
        return Displayed(text);
    }
    std::string VerbatimTarget() {
        std::string full = m_work / "t";
        for (char& c : full)
            if (c == '/') c = '\\';
        return full.compare(0, 4, "\\\\?\\") == 0 ? full : "\\\\?\\" + full;
    }
    static std::vector<std::string> SortedLines(const std::string& text) {
        std::vector<std::string> lines = Lines(text);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    void Check(const OperandsCase& c, const std::vector<std::string>& files) {
        SCOPED_TRACE(c.name);
        qt::RemoveTree(m_work / "t");
        SetUpTargets();
        for (const std::string& f : files) {
            if (f.back() == '/') {
                qt::MakeDir(Target(f.substr(0, f.size() - 1)));
            } else {
                qt::WriteBytes(Target(f), qt::Marker(700, "KEEP-" + f + "-"));
            }
        }
        SetSwitch(c.switchOn ? kOn : nullptr);
        RunOptions options;
        options.cwd = m_work / "t";
        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
            if (size_t at = arg.find("<T>"); at != std::string::npos) arg.replace(at, 3, VerbatimTarget());
        Result r = Run(args, options);
        EXPECT_EQ(c.code, r.code) << r.err;
        std::string out = Native(c.out);
        for (size_t at = out.find('\n'); kNl != "\n" && at != std::string::npos; at = out.find('\n', at + kNl.size()))
            out.replace(at, 1, kNl);
        if (c.anyOrder) {
            EXPECT_EQ(SortedLines(out), SortedLines(r.out)) << r.out;
        } else {
            EXPECT_EQ(out, r.out);
        }
        if (c.errHas.empty()) {
            EXPECT_EQ("", r.err);
        }
        for (const std::string& piece : c.errHas) EXPECT_NE(std::string::npos, r.err.find(Native(piece))) << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("quelmerase:")) << "a diagnostic on standard output: " << r.out;
        for (const std::string& f : c.gone) EXPECT_FALSE(qt::Exists(Target(f))) << f;
        for (const std::string& f : c.kept) {
            EXPECT_TRUE(qt::Exists(Target(f))) << f;
            if (f.back() != '/') {
                EXPECT_EQ(qt::Marker(700, "KEEP-" + f + "-"), qt::ReadBytes(Target(f))) << f;
            }
        }
    }
};

TEST_F(CliOperands, EachIsErasedInTurnAndQuietAndVerboseSayWhatTheyShould) {
    const std::string erased = u8"정상적으로 파일이 삭제 되었습니다.\n";
    const std::string failed = u8"파일 삭제 도중 에러가 발생했습니다.\n";
    const std::string refused = u8"QuelmAgent.ini: 관리자에 의해 영구삭제기능 사용이 중지된 상태입니다.";
    const std::string missing = "missing: " + Reason(ENOENT);
    const std::vector<std::string> files = {"a", "b", "c", "-n", "d1/", "d1/x", "d1/s/", "d1/s/y", "d2/", "d2/z"};
    const OperandsCase cases[] = {
        {"three files, all erased", {"a", "b", "c"}, 0, erased, {}, {"a", "b", "c"}, {"-n", "d1/x"}},
        {"the first failure ends the run", {"a", "missing", "b"}, 1, failed, {missing}, {"a"}, {"b"}},
        {"--keep-going goes on and fails", {"--keep-going", "a", "missing", "b"}, 1, failed, {missing}, {"a", "b"}, {}},
        {"a folder in file mode fails in its turn", {"a", "d1", "b"}, 1, failed, {"d1: is a folder"}, {"a"},
         {"b", "d1/x"}},
        {"two folders, both emptied", {"--folder", "d1", "d2"}, 0, erased, {}, {"d1/x", "d1/s", "d2/z"},
         {"d1/", "d2/", "a"}},
        {"a folder that fails stops the run", {"--folder", "missing", "d2"}, 1, failed, {missing}, {}, {"d2/z"}},
        {"--keep-going over folders", {"--folder", "--keep-going", "missing", "d2"}, 1, failed, {missing}, {"d2/z"},
         {}},
        {"-- ends the options", {"--", "-n", "a"}, 0, erased, {}, {"-n", "a"}, {"b"}},
        {"-q: nothing at all when all is erased", {"-q", "a", "b"}, 0, "", {}, {"a", "b"}, {}},
        {"-q: a failure is still told", {"--quiet", "missing", "a"}, 1, failed, {missing}, {}, {"a"}},
        {"-v: a line per erased file, in turn", {"-v", "--keep-going", "b", "missing", "a"}, 1,
         "erased: b\nerased: a\n" + failed, {missing}, {"a", "b"}, {}},
        {"-v: a line per file of a walk", {"--verbose", "--folder", "d1"}, 0, "erased: d1/x\nerased: d1/s/y\n" + erased,
         {}, {"d1/x", "d1/s/y"}, {"d1/"}, true},
        {"switched off: the refusal on standard error alone", {"a", "b"}, 3, "", {refused}, {}, {"a", "b"}, false,
         false},
        {"--version needs no switch", {"--version"}, 0, "quelmerase (QuelmErase) " + VersionText() + "\n", {}, {},
         {"a"}, false, false},
    };
    for (const OperandsCase& c : cases) Check(c, files);

    // Windows shells send /? for help; on Linux it is a path like any other.
    SetSwitch(kOn);
    Result help = Run({"/?"});
#ifdef _WIN32
    EXPECT_EQ(0, help.code);
    EXPECT_EQ(0u, help.out.find("Usage: quelmerase")) << help.out;
    EXPECT_NE(std::string::npos, help.out.find("--help      print this help (also /?)")) << help.out;
    EXPECT_EQ("", help.err);
#else
    EXPECT_EQ(1, help.code);
    EXPECT_EQ("quelmerase: /?: " + Reason(ENOENT) + kNl, help.err);
#endif
}

TEST_F(CliOperands, WildcardsAreMatchedByTheProgramOnWindowsAndTakenLiterallyOnLinux) {
    const std::string erased = u8"정상적으로 파일이 삭제 되었습니다.\n";
    const std::string failed = u8"파일 삭제 도중 에러가 발생했습니다.\n";
#ifdef _WIN32
    // Hangul names, one in capitals; the sub-folder holds a name every pattern here would match,
    // and a folder is named as a file would be.
    const std::vector<std::string> files = {u8"가나.txt", u8"가다.TXT", u8"나.doc",      u8"가마.txt.bak",
                                            u8"sub/",     u8"sub/가라.txt", u8"폴더.txt/", u8"폴더.txt/안.txt"};
    const std::string skipped = u8"note: 폴더.txt is a folder, and a wildcard matches files only: it was skipped";
    const OperandsCase cases[] = {
        {"a pattern matches names of its own folder, not below", {u8"가*.txt"}, 0, erased, {},
         {u8"가나.txt", u8"가다.TXT"}, {u8"나.doc", u8"가마.txt.bak", u8"sub/가라.txt"}},
        {"? is one character, a Hangul syllable too", {"-v", u8"?.doc"}, 0, u8"erased: 나.doc\n" + erased, {},
         {u8"나.doc"}, {u8"가나.txt"}},
        {"matches come in a stable order, each erased as if typed", {"-v", u8"가*"}, 0,
         u8"erased: 가나.txt\nerased: 가다.TXT\nerased: 가마.txt.bak\n" + erased, {},
         {u8"가나.txt", u8"가다.TXT", u8"가마.txt.bak"}, {u8"나.doc", u8"sub/가라.txt"}},
        {"a pattern in a folder named before it", {"-v", u8"sub\\*.txt"}, 0, u8"erased: sub/가라.txt\n" + erased, {},
         {u8"sub/가라.txt"}, {u8"가나.txt", u8"가다.TXT"}},
        {"a pattern that matches nothing is an error, nothing touched", {u8"*.xyz", u8"나.doc"}, 1, failed,
         {u8"*.xyz: no file in its folder matches it"}, {}, {u8"나.doc", u8"가나.txt"}},
        {"with --keep-going the rest still go", {"--keep-going", u8"*.xyz", u8"나.doc"}, 1, failed,
         {u8"*.xyz: no file in its folder matches it"}, {u8"나.doc"}, {u8"가나.txt"}},
        {"a folder a pattern matches is skipped with a note, and the run goes on", {u8"*.txt", u8"나.doc"}, 0,
         erased, {skipped}, {u8"가나.txt", u8"가다.TXT", u8"나.doc"}, {u8"폴더.txt/안.txt", u8"가마.txt.bak"}},
        {"-q leaves the note out", {"-q", u8"*.txt"}, 0, "", {}, {u8"가나.txt", u8"가다.TXT"},
         {u8"폴더.txt/안.txt", u8"sub/가라.txt"}},
        {"a pattern that matches folders only matches nothing", {u8"폴*", u8"나.doc"}, 1, failed,
         {skipped, u8"폴*: no file in its folder matches it"}, {}, {u8"폴더.txt/안.txt", u8"나.doc"}},
        {"the ? of a \\\\?\\ path is no wildcard", {u8"<T>\\나.doc"}, 0, erased, {}, {u8"나.doc"},
         {u8"가나.txt"}},
        {"a \\\\?\\ path's last name may hold wildcards", {u8"<T>\\가?.txt"}, 0, erased, {},
         {u8"가나.txt", u8"가다.TXT"}, {u8"가마.txt.bak", u8"폴더.txt/안.txt"}},
        {"so is the ? of a \\\\?\\UNC\\ path: the share is looked for", {u8"\\\\?\\UNC\\nohost\\share\\가.txt"}, 1,
         failed, {u8"\\\\?\\UNC\\nohost\\share\\가.txt: " + Reason(ENOENT)}, {}, {u8"가나.txt"}},
        {"after \\\\?\\ a folder's name still takes none", {u8"<T>\\s*\\가라.txt"}, 1, failed,
         {u8"wildcards are matched in the last name of a path only"}, {}, {u8"sub/가라.txt"}},
        {"no wildcard in a folder's name", {u8"*\\가라.txt"}, 1, failed,
         {u8"wildcards are matched in the last name of a path only"}, {}, {u8"sub/가라.txt"}},
        {"one pattern may stand for several files with --keep-going", {"--keep-going", u8"가?.txt"}, 0, erased, {},
         {u8"가나.txt", u8"가다.TXT"}, {u8"나.doc", u8"가마.txt.bak"}},
    };
#else
    // The shell has matched what it would; what is left is a name.
    const std::vector<std::string> files = {u8"가*.txt", u8"가나.txt", u8"sub/", u8"sub/가라.txt"};
    const OperandsCase cases[] = {
        {"a * is part of the name", {u8"가*.txt"}, 0, erased, {}, {u8"가*.txt"}, {u8"가나.txt", u8"sub/가라.txt"}},
        {"a pattern without its file is a missing file", {u8"*.xyz"}, 1, failed, {"*.xyz: " + Reason(ENOENT)}, {},
         {u8"가*.txt", u8"가나.txt"}},
    };
#endif
    for (const OperandsCase& c : cases) Check(c, files);
}

#ifndef _WIN32
// The manual page made from --help renders, and `cmake --install` puts the program and its
// manual page under the prefix, where the program runs.
TEST(CliInstall, TheManualPageRendersAndTheInstallHoldsProgramAndPage) {
    qt::TempDir tmp;
    qt::ChildOptions options;
    options.outPath = tmp / "man.txt";
    options.errPath = tmp / "man-err.txt";
    qt::ChildRun man = qt::RunChild("/usr/bin/man", {"-l", QUELM_MANPAGE}, options, 60000);
    ASSERT_TRUE(man.started) << man.error;
    EXPECT_EQ(0, man.code) << man.err;
    for (const char* piece : {"quelmerase", "--force", "--quiet", "--verbose", "--keep-going", "--scheme", "--folder",
                              "--free-space", "--then-free-space", "--cow-ok", "--volume-ok", "--version",
                              "--list-schemes",
                              "QuelmAgent.ini", "FILES", "SYNOPSIS"})
        EXPECT_NE(std::string::npos, man.out.find(piece)) << piece << "\n" << man.out;

    options.outPath = tmp / "install.txt";
    options.errPath = tmp / "install-err.txt";
    std::string prefix = tmp / "prefix";
    qt::ChildRun install =
        qt::RunChild(QUELM_CMAKE, {"--install", QUELM_BUILD_DIR, "--prefix", prefix}, options, 120000);
    ASSERT_TRUE(install.started) << install.error;
    EXPECT_EQ(0, install.code) << install.out << install.err;
    std::string program = qt::Join(prefix, "bin/quelmerase");
    std::string page = qt::Join(prefix, "share/man/man1/quelmerase.1");
    EXPECT_EQ(qt::ReadBytes(QUELMERASE_PATH), qt::ReadBytes(program));
    EXPECT_EQ(0, access(program.c_str(), X_OK));
    EXPECT_EQ(qt::ReadBytes(QUELM_MANPAGE), qt::ReadBytes(page));

    // The installed program reads its switch beside itself.
    options.outPath = tmp / "run.txt";
    options.errPath = tmp / "run-err.txt";
    qt::ChildRun refused = qt::RunChild(program, {qt::Join(tmp.path(), "missing")}, options, 60000);
    EXPECT_EQ(3, refused.code);
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath(qt::Join(prefix, "bin").c_str(), real));
    EXPECT_EQ("quelmerase: " + qt::Join(real, "QuelmAgent.ini") + ": " + kRefused, refused.err);
}
#endif

}  // namespace
