// The start-up gate as real processes: QuelmErase.exe copied beside various QuelmAgent.ini
// files, started, and read from outside: the refusal box or the dialog, then closed, after
// which the process must end. Also the configuration path's edge cases, where a path that
// cannot be formed must refuse rather than write past the buffer or read another file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent_switch.h"
#include "gui_exe.h"
#include "program_window.h"
#include "support.h"
#include "switch_source.h"

namespace {

// Generous: only reached when the program shows nothing at all.
const int kPatienceMs = 60000;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::GetACP(), 949u) << "the Wine prefix does not run in the Korean code page";
        std::string exe = GuiExePath();
        if (exe.empty()) GTEST_SKIP() << "QUELM_GUI_EXE is not set: run through ctest, which names the built program";
        ASSERT_TRUE(qt::Exists(exe)) << exe;
        m_source = exe;
    }
    std::string m_source;
};

TEST_F(StartupTest, TheSwitchBesideTheProgramDecidesBetweenRefusalAndDialog) {
    struct Case {
        const char* name;
        const char* besideProgram;  // null: no QuelmAgent.ini beside the program
        const char* inCurrentDir;   // null: none in the current directory
        qt::Shown expected;
    } cases[] = {
        {"no QuelmAgent.ini", nullptr, nullptr, qt::Shown::Refusal},
        {"Use=FALSE", "[Erase]\r\nUse=FALSE\r\n", nullptr, qt::Shown::Refusal},
        {"Use=FALSE among other keys", "[Agent]\r\nId=7\r\n[Erase]\r\nMode=1\r\nUse=FALSE\r\nLevel=2\r\n", nullptr, qt::Shown::Refusal},
        {"Use=false", "[Erase]\r\nUse=false\r\n", nullptr, qt::Shown::Dialog},
        {"Use=TRUE", "[Erase]\r\nUse=TRUE\r\n", nullptr, qt::Shown::Dialog},
        {"Use=0", "[Erase]\r\nUse=0\r\n", nullptr, qt::Shown::Dialog},
        {"Use=FALSE1", "[Erase]\r\nUse=FALSE1\r\n", nullptr, qt::Shown::Dialog},
        {"Use= (empty)", "[Erase]\r\nUse=\r\n", nullptr, qt::Shown::Dialog},
        {"value longer than the buffer", "[Erase]\r\nUse=FALSEFALSEFALSEFALSEFALSE\r\n", nullptr, qt::Shown::Dialog},
        {"the key under another section", "[Agent]\r\nUse=TRUE\r\n", nullptr, qt::Shown::Refusal},
        {"the section without the key", "[Erase]\r\nUsed=TRUE\r\n", nullptr, qt::Shown::Refusal},
        {"only in the current directory", nullptr, "[Erase]\r\nUse=TRUE\r\n", qt::Shown::Refusal},
        {"FALSE beside, TRUE in the current directory", "[Erase]\r\nUse=FALSE\r\n", "[Erase]\r\nUse=TRUE\r\n", qt::Shown::Refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qt::TempDir programDir, currentDir;
        std::string exe = programDir / "QuelmErase.exe";
        ASSERT_TRUE(::CopyFileA(m_source.c_str(), exe.c_str(), FALSE));
        if (c.besideProgram) qt::WriteBytes(programDir / "QuelmAgent.ini", c.besideProgram);
        if (c.inCurrentDir) qt::WriteBytes(currentDir / "QuelmAgent.ini", c.inCurrentDir);

        qt::FirstWindow o = qt::ShowAndClose(exe, currentDir.path(), kPatienceMs);
        ASSERT_TRUE(o.started) << o.error;
        EXPECT_STREQ(qt::ShownName(o.shown), qt::ShownName(c.expected));
        EXPECT_EQ(o.caption, "QuelmErase");
        // Icon handles do not compare across processes; which icon it is, the dialog test
        // checks in-process for the same kind of box.
        if (o.shown == qt::Shown::Refusal) {
            EXPECT_TRUE(o.iconShown);
        }
        EXPECT_EQ(o.windows, 1);
        EXPECT_TRUE(o.ended) << "closing the window did not end the program";
        // The program writes nothing of its own beside itself.
        std::vector<std::string> expectedFiles = {"QuelmErase.exe"};
        if (c.besideProgram) expectedFiles.insert(expectedFiles.begin(), "QuelmAgent.ini");
        EXPECT_EQ(qt::ListDir(programDir.path()), expectedFiles);
    }
}

TEST_F(StartupTest, TheApplicationsNameIsTheProgramFilesName) {
    qt::TempDir programDir;
    std::string exe = programDir / "Renamed Tool.exe";
    ASSERT_TRUE(::CopyFileA(m_source.c_str(), exe.c_str(), FALSE));
    qt::FirstWindow o = qt::ShowAndClose(exe, programDir.path(), kPatienceMs);
    ASSERT_TRUE(o.started) << o.error;
    EXPECT_STREQ(qt::ShownName(o.shown), qt::ShownName(qt::Shown::Refusal));
    EXPECT_EQ(o.caption, "Renamed Tool");  // the refusal's caption; the dialog's is its own
    EXPECT_TRUE(o.ended);
}

// The program's path as GetModuleFileNameA leaves it, and what must come of it.
TEST(AgentIniPathTest, FormsThePathBesideTheProgramOrRefuses) {
    const size_t kProgramPathSize = plat::kProgramPathBytes;  // MAX_PATH, the buffer GetModuleFileNameA fills
    std::string dir244 = "C:\\" + std::string(241, 'd');  // 244 bytes
    std::string dir245 = dir244 + "e";
    struct Case {
        const char* name;
        std::string module;
        DWORD length;  // what GetModuleFileNameA returned
        bool ok;
        std::string expected;
    } cases[] = {
        {"ordinary", "C:\\Program Files\\Quelm\\QuelmErase.exe", 0, true, "C:\\Program Files\\Quelm\\QuelmAgent.ini"},
        {"drive root", "C:\\QuelmErase.exe", 0, true, "C:\\QuelmAgent.ini"},
        {"Korean folder", "C:\\관리\\QuelmErase.exe", 0, true, "C:\\관리\\QuelmAgent.ini"},
        {"no backslash", "QuelmErase.exe", 0, false, ""},
        {"nothing read", "", 0, false, ""},
        {"cut short by the buffer", "C:\\" + std::string(256, 'x'), 260, false, ""},
        {"fits with its last byte", dir244 + "\\a.exe", 0, true, dir244 + "\\QuelmAgent.ini"},
        {"one byte too long", dir245 + "\\a.exe", 0, false, ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the buffer holds: at most its size less the terminator.
        std::string held = c.module.substr(0, kProgramPathSize - 1);
        DWORD length = c.length ? c.length : static_cast<DWORD>(held.size());
        std::string ini = "left over";
        EXPECT_EQ(MakeAgentIniPath(held.c_str(), length, kProgramPathSize, &ini), c.ok);
        EXPECT_EQ(ini, c.expected);
        EXPECT_LT(ini.size(), kProgramPathSize);
    }
}

TEST(AgentSwitchTest, OnlyExactlyFalseSwitchesTheToolOff) {
    qt::TempDir dir;
    std::string ini = dir / "QuelmAgent.ini";
    struct Case { const char* content; bool enabled; } cases[] = {
        {"[Erase]\r\nUse=FALSE\r\n", false}, {"[Erase]\r\nUse=TRUE\r\n", true},
        {"[Erase]\r\nUse=False\r\n", true},  {"[Erase]\r\nUse=FALS\r\n", true},
        {"[Erase]\r\nUse=\r\n", true},       {"[Other]\r\nUse=TRUE\r\n", false},
        {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        qt::WriteBytes(ini, c.content);
        EXPECT_EQ(IsEraseEnabled(ini.c_str()) != 0, c.enabled);
    }
    EXPECT_FALSE(IsEraseEnabled((dir / "missing.ini").c_str()));
}

}  // namespace
