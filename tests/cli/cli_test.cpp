// quelmerase as a user runs it: the real program, copied into a scratch folder so that the
// QuelmAgent.ini of each case lies beside it, run as a child process with its output in files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "eraser.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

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

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// The program as built; the Windows tree's build path is a Linux path, which Wine shows on
// drive Z:.
std::string BuiltProgram() { return qt::HostPath(QUELMERASE_PATH); }

#ifdef _WIN32
// One argument quoted for the run time's command-line parser: backslashes count only before
// a quote, so those before an inner or the closing quote are doubled.
std::string Quote(const std::string& arg) {
    std::string q = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        q += std::string(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q += std::string(backslashes * 2, '\\');
    return q + "\"";
}
#endif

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
    void TearDown() override { std::remove(IniPath().c_str()); }

    static std::string IniPath() { return *s_home / "QuelmAgent.ini"; }
    // nullptr removes the file.
    static void SetSwitch(const char* content) {
        std::remove(IniPath().c_str());
        if (content) qt::WriteBytes(IniPath(), content);
    }

    // Runs the program with args in cwd (the scratch folder when empty).
    Result Run(const std::vector<std::string>& args, const std::string& cwd = "") {
        Result r;
        std::string outPath = m_work / "stdout.txt";
        std::string errPath = m_work / "stderr.txt";
        std::string dir = cwd.empty() ? m_work.path() : cwd;
#ifdef _WIN32
        std::string cmd = "\"" + s_program + "\"";
        for (const std::string& a : args) cmd += " " + Quote(a);
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
        HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
        HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
        PROCESS_INFORMATION pi = {};
        // Arguments are UTF-8: the wide command line carries names outside the code page.
        std::wstring line = qt::Fs(cmd).wstring();
        BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, qt::Fs(dir).c_str(), &si, &pi);
        CloseHandle(out);
        CloseHandle(err);
        CloseHandle(in);
        EXPECT_TRUE(started) << cmd << " error " << GetLastError();
        if (!started) return r;
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        r.code = static_cast<int>(code);
#else
        pid_t pid = fork();
        if (pid == 0) {
            int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int n = open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || n < 0 || chdir(dir.c_str()) != 0) _exit(126);
            dup2(n, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(s_program.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(s_program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        EXPECT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status)) << "the program did not exit normally: " << status;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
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

// ------------------------------------------------------------------ usage

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the path of an existing file
    const char* inError;            // expected in the message on standard error
};

TEST_F(Cli, UsageErrorsExitTwoAndTouchNothing) {
    const UsageCase cases[] = {
        {"unknown option", {"--force", "@"}, "unknown option '--force'"},
        {"scheme too large", {"--scheme", "9", "@"}, "bad scheme number '9'"},
        {"negative scheme", {"--scheme", "-1", "@"}, "bad scheme number '-1'"},
        {"scheme not a number", {"--scheme", "two", "@"}, "bad scheme number 'two'"},
        {"scheme with trailing text", {"--scheme=4x", "@"}, "bad scheme number '4x'"},
        {"scheme without its number", {"@", "--scheme"}, "--scheme needs a number"},
        {"no path", {"--scheme", "2"}, "missing file"},
        {"folder mode without a path", {"--folder"}, "missing folder"},
        {"two paths", {"@", "@"}, "extra argument"},
        {"empty path", {""}, "the path is empty"},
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
        EXPECT_EQ("", r.out);
        EXPECT_EQ(data, qt::ReadBytes(victim));
    }
}

TEST_F(Cli, HelpAndSchemeListNeedNoSwitch) {
    SetSwitch(nullptr);
    Result help = Run({"--help"});
    EXPECT_EQ(0, help.code);
    EXPECT_EQ(0u, help.out.find("usage: quelmerase")) << help.out;
    EXPECT_NE(std::string::npos, help.out.find("--scheme N"));
    EXPECT_EQ("", help.err);

    Result list = Run({"--list-schemes"});
    EXPECT_EQ(0, list.code);
    std::string expected;
    for (int i = 0; i < kSchemeCount; ++i) expected += std::to_string(i) + "  " + kSchemeLabels[i] + kNl;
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
            EXPECT_EQ(3, r.code) << r.err;
            EXPECT_EQ(kRefused, r.out);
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
    Result r = Run({file}, cwd.path());
    EXPECT_EQ(3, r.code);
    EXPECT_EQ(kRefused, r.out);
    EXPECT_EQ("data", qt::ReadBytes(file));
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

TEST_F(Cli, HardLinkedFileFailsAndIsExplainedInBothModes) {
    SetUpTargets();
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder mode" : "file mode");
        std::string root = Target(folder ? "linked-folder" : "linked-file");
        qt::MakeDir(root);
        std::string name = qt::Join(root, "name.bin");
        std::string other = Target(std::string(folder ? "folder" : "file") + "-other.bin");
        std::string data = qt::Marker(6000, "LINKED-");
        qt::WriteBytes(name, data);
        ASSERT_TRUE(qt::MakeHardLink(name, other));
        Result r = folder ? Run({"--folder", root}) : Run({name});
        EXPECT_EQ(1, r.code);
        EXPECT_EQ(kFailed, r.out);
        EXPECT_EQ(0u, r.err.find("quelmerase: " + name + ": other hard links still reach its data")) << r.err;
        EXPECT_EQ(data, qt::ReadBytes(other));
    }
}

#ifndef _WIN32
TEST_F(Cli, SymbolicLinkInFileModeIsRefused) {
    SetUpTargets();
    std::string file = Target("real.txt");
    std::string link = Target("link.txt");
    qt::WriteBytes(file, "real");
    ASSERT_TRUE(qt::MakeSymlink(file, link, false));
    Result r = Run({link});
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.err.find("is a symbolic link")) << r.err;
    EXPECT_TRUE(qt::Exists(link));
    EXPECT_EQ("real", qt::ReadBytes(file));
}

// On a terminal the program redraws one line with the count and the current file, and
// clears it before the outcome.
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

TEST_F(Cli, TerminalShowsALiveProgressLine) {
    SetUpTargets();
    std::string root = Target("live");
    qt::MakeDir(root);
    for (int i = 0; i < 3; ++i) qt::WriteBytes(qt::Join(root, "f" + std::to_string(i)), "x");
    int master = -1;
    struct winsize ws = {};
    ws.ws_col = 200;
    ws.ws_row = 24;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(s_program.c_str(), s_program.c_str(), "--folder", "--scheme", "0", root.c_str(), (char*)nullptr);
        _exit(127);
    }
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has gone
        out.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(std::string::npos, out.find("\r" + std::to_string(i) + "개 " + root + "/f")) << out;
    // The last thing before the outcome is the blanking of the live line: spaces, then "\r".
    size_t outcome = out.rfind(kErased.substr(0, kErased.size() - 1));
    ASSERT_NE(std::string::npos, outcome) << out;
    EXPECT_EQ('\r', out[outcome - 1]) << out;
    EXPECT_EQ(' ', out[outcome - 2]) << out;
}
#endif

}  // namespace
