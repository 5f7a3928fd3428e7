// The helper every test runs programs through: what a child is given (arguments, folder,
// environment, output files) arrives, what it returns comes back, a child that outlives its
// patience is ended and said to have hung, and a Linux program started under Wine leaves the
// handles of ours alone. The children are this test program again, each running one of the
// disabled tests below.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

const int kPatienceMs = 60000;

// A run of this program that runs only the named disabled test, writing no results of its
// own over the parent's.
qt::ChildOptions AsChild(const qt::TempDir& dir) {
    qt::ChildOptions options;
    options.outPath = dir / "out.txt";
    options.errPath = dir / "err.txt";
    options.environment = {{"GTEST_OUTPUT", ""}};
    return options;
}
std::vector<std::string> Running(const std::string& test) {
    return {"--gtest_also_run_disabled_tests", "--gtest_filter=ChildSide." + test};
}

// A variable of the environment in UTF-8; the Windows run time's getenv would give it in the
// code page, with best-fit letters.
std::string Env(const char* name) {
#ifdef _WIN32
    wchar_t value[1024];
    DWORD n = GetEnvironmentVariableW(qt::Fs(name).wstring().c_str(), value, 1024);
    return n > 0 && n < 1024 ? std::filesystem::path(std::wstring(value, n)).u8string() : "(none)";
#else
    const char* value = std::getenv(name);
    return value ? value : "(none)";
#endif
}

TEST(ChildSide, DISABLED_TellsWhatItWasGiven) {
    const std::string word = Env("QE_CHILD_WORD");
    const char* code = std::getenv("QE_CHILD_CODE");
    std::printf("<word=%s>\n", word.c_str());
    std::printf("<gone=%s>\n", std::getenv("QE_CHILD_GONE") ? "no" : "yes");
    std::printf("<names=%s>\n", qt::ListDir(".").empty() ? "" : qt::ListDir(".")[0].c_str());
    std::fprintf(stderr, "<to standard error>\n");
    std::fflush(nullptr);
    std::exit(code ? std::atoi(code) : 0);
}

TEST(ChildSide, DISABLED_BlocksUntilEnded) {
#ifdef _WIN32
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
#else
    for (;;) pause();
#endif
}

TEST(Child, WhatTheChildIsGivenArrivesAndItsExitCodeComesBack) {
    qt::TempDir dir, work;
    qt::WriteBytes(work / "only-file", "x");
    qt::ChildOptions options = AsChild(dir);
    options.cwd = work.path();
#ifdef _WIN32
    SetEnvironmentVariableA("QE_CHILD_GONE", "here");
#else
    setenv("QE_CHILD_GONE", "here", 1);
#endif
    options.environment.push_back({"QE_CHILD_WORD", "w\xC3\xB6rd with blanks"});
    options.environment.push_back({"QE_CHILD_CODE", "42"});
    options.environment.push_back({"QE_CHILD_GONE", ""});
    qt::ChildRun r = qt::RunChild(qt::SelfPath(), Running("DISABLED_TellsWhatItWasGiven"), options, kPatienceMs);
#ifdef _WIN32
    SetEnvironmentVariableA("QE_CHILD_GONE", nullptr);
#else
    unsetenv("QE_CHILD_GONE");
#endif
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(42, r.code);
    EXPECT_EQ(0, r.signal);
    EXPECT_NE(std::string::npos, r.out.find("<word=w\xC3\xB6rd with blanks>")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("<gone=yes>")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("<names=only-file>")) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("<to standard error>")) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("<to standard error>")) << r.out;
}

TEST(Child, AChildThatOutlivesItsPatienceIsEndedAndSaidToHaveHung) {
    qt::TempDir dir;
    // The child must have started and said so before it is ended; under Wine on a busy machine
    // a start alone can take seconds.
    const int patienceMs = qt::UnderWine() ? 8000 : 1000;
    qt::ChildRun r = qt::RunChild(qt::SelfPath(), Running("DISABLED_BlocksUntilEnded"), AsChild(dir), patienceMs);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_TRUE(r.hung);
#ifdef _WIN32
    EXPECT_EQ(1, r.code);  // TerminateProcess's code
#else
    EXPECT_EQ(-1, r.code);
    EXPECT_EQ(SIGKILL, r.signal);
#endif
    // The child's own start shows it really ran.
    EXPECT_NE(std::string::npos, r.out.find("ChildSide.DISABLED_BlocksUntilEnded")) << r.out;
}

TEST(Child, ALinuxProgramStartedUnderWineLeavesOurHandlesOpen) {
    if (!qt::UnderWine()) GTEST_SKIP() << "only Wine starts a Linux program from a Windows one";
#ifdef _WIN32
    // Wine hands back, with no process handle, a thread handle that is no handle of the
    // child's: once it was 4, the number of one of ours (another Wine gave 0x340000, none of
    // ours). Holding the first handles of the process makes sure that a small number the
    // helper closed would be one of them.
    std::vector<HANDLE> ours;
    for (int i = 0; i < 64; ++i) ours.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    qt::TempDir dir;
    const std::string made = dir / "made";
    {
        qt::Child shell;
        ASSERT_TRUE(shell.Start("Z:\\bin\\sh", {"-c", "true"})) << shell.error();
        EXPECT_FALSE(shell.waitable());
        EXPECT_FALSE(shell.Wait(0));
    }
    for (HANDLE h : ours) {
        DWORD flags = 0;
        EXPECT_TRUE(GetHandleInformation(h, &flags)) << h;
        CloseHandle(h);
    }
#endif
}

}  // namespace
