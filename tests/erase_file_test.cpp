// The erase of one file: outcomes, what stays on the disk, and the progress it shows.
#include <cstring>
#include <fstream>
#include <functional>

#include "support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace {

struct Outcome {
    int result;
    qt::ProgressRecorder bar;
    qt::LabelRecorder label;
};

class EraseFileTest : public qt::HooksTest {
protected:
    int Erase(const std::string& path, int64_t scheme = 0) { return Erase(path.c_str(), scheme); }
    int Erase(const char* path, int64_t scheme = 0) {
        CEraser e(&bar, &label);
        return e.EraseFile(path, scheme);
    }
    qt::TempDir dir;
    qt::ProgressRecorder bar;
    qt::LabelRecorder label;
};

// Every run starts the same way: a fresh bar at step one.
const std::vector<std::string> kStart = {"range 0 10", "pos 0", "step 1", "stepit"};

int OpenDescriptors() {
#ifdef _WIN32
    return 0;  // checked on Windows by removing the file, which an open descriptor would refuse
#else
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
#endif
}

TEST_F(EraseFileTest, AFullEraseOverwritesCutsRemovesAndResetsTheDisplay) {
    std::string path = dir / "secret.doc";
    const std::string secret = qt::Marker(10000, "TOP-SECRET-");
    qt::WriteBytes(path, secret);
    label.SetText("5개");
    // What the file holds at the last flush of its passes, and at the cut.
    static std::string s_path;
    static std::vector<std::string> s_seen;
    s_path = path;
    s_seen.clear();
    plat::g_hooks.flush = [](int) {
        s_seen.push_back(qt::ReadBytes(s_path));
        return plat::kFlushOk;
    };
    EXPECT_EQ(Erase(path, 2), 1);
    EXPECT_FALSE(qt::Exists(path));
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
    ASSERT_EQ(s_seen.size(), 3u);
    for (const std::string& pass : s_seen) {
        EXPECT_EQ(pass.size(), secret.size());
        EXPECT_EQ(pass.find("TOP-SECRET"), std::string::npos);
    }
    std::vector<std::string> calls = kStart;
    for (int i = 0; i < 8; ++i) calls.push_back("stepit");
    calls.push_back("pos 0");
    EXPECT_EQ(bar.calls, calls);
    EXPECT_EQ(bar.pos, 0);
    EXPECT_EQ(label.texts.back(), "");
}

// The outcomes of the table, each with its result and the bar's last position.
TEST_F(EraseFileTest, OutcomeTable) {
    struct Case {
        const char* what;
        std::function<std::string(qt::TempDir&)> make;  // returns the path to erase
        int result;
        int stepIts;
        bool gone;  // nothing is left under the path
    };
    const std::vector<Case> cases = {
        {"missing path", [](qt::TempDir& d) { return d / "nothing"; }, 0, 1, true},
        {"empty folder", [](qt::TempDir& d) { qt::MakeDir(d / "e"); return d / "e"; }, 1, 2, true},
        {"empty file", [](qt::TempDir& d) { qt::WriteBytes(d / "z", ""); return d / "z"; }, 1, 4, true},
        {"one byte", [](qt::TempDir& d) { qt::WriteBytes(d / "o", "x"); return d / "o"; }, 1, 9, true},
        {"no scheme", [](qt::TempDir& d) { qt::WriteBytes(d / "n", "keep"); return d / "n"; }, 0, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qt::TempDir d;
        std::string path = c.make(d);
        qt::ProgressRecorder b;
        CEraser e(&b, nullptr);
        int64_t scheme = std::string(c.what) == "no scheme" ? -1 : 0;
        EXPECT_EQ(e.EraseFile(path.c_str(), scheme), c.result);
        EXPECT_EQ(b.stepIts, c.stepIts);
        EXPECT_EQ(qt::Exists(path), !c.gone);
    }
    qt::ProgressRecorder b;
    CEraser e(&b, nullptr);
    EXPECT_EQ(e.EraseFile(nullptr, 0), 0);
    EXPECT_EQ(b.calls, kStart);
}

TEST_F(EraseFileTest, AnEmptyFileIsNeverOpenedForWriting) {
    std::string path = dir / "empty";
    qt::WriteBytes(path, "");
    static int writes;
    writes = 0;
    plat::g_hooks.write = [](int, const void*, unsigned) { return ++writes, -1; };
    EXPECT_EQ(Erase(path), 1);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(bar.pos, 4);
}

TEST_F(EraseFileTest, AFolderWithEntriesKeepsItsRandomName) {
    std::string sub = dir / "full";
    qt::MakeDir(sub);
    qt::WriteBytes(qt::Join(sub, "inner"), "inner");
    EXPECT_EQ(Erase(sub), 0);
    EXPECT_EQ(bar.pos, 2);
    std::vector<std::string> names = qt::ListDir(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), 14u);
    EXPECT_EQ(qt::ReadBytes(qt::Join(dir / names[0], "inner")), "inner");
}

TEST_F(EraseFileTest, AFileThatCannotBeOpenedForWritingIsLeftUntouchedUnderItsName) {
    std::string path = dir / "ro";
    qt::WriteBytes(path, "read only secret");
    int result;
    {
        qt::WriteBlocked blocked(path);
        result = Erase(path);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(qt::ReadBytes(path), "read only secret");
    EXPECT_EQ(bar.pos, 4);
}

#ifdef _WIN32
TEST_F(EraseFileTest, AReadOnlyFileIsLeftUntouchedUnderItsName) {
    std::string path = dir / "ro";
    qt::WriteBytes(path, "read only secret");
    qt::MakeReadOnly(path);
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "this system opens read-only files for writing (Wine run as root); Windows refuses";
    }
    EXPECT_EQ(Erase(path), 0);
    EXPECT_EQ(qt::ReadBytes(path), "read only secret");
    EXPECT_EQ(bar.pos, 4);
}
#endif

TEST_F(EraseFileTest, AHardLinkedFileKeepsItsDataUnderTheOtherName) {
    std::string path = dir / "one";
    std::string other = dir / "two";
    qt::WriteBytes(path, qt::Marker(5000, "SHARED"));
    ASSERT_TRUE(qt::MakeHardLink(path, other));
    EXPECT_EQ(CEraser(nullptr, nullptr).GetLinkCount(path.c_str()), 2);
    EXPECT_EQ(Erase(path), 0);
    EXPECT_EQ(bar.pos, 4);
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"two"});
    EXPECT_EQ(qt::ReadBytes(other), qt::Marker(5000, "SHARED"));
    EXPECT_EQ(CEraser(nullptr, nullptr).GetLinkCount(other.c_str()), 1);
}

TEST_F(EraseFileTest, AFailedOverwriteKeepsTheFileUncutAndClosesEverything) {
    std::string path = dir / "f";
    const std::string data = qt::Marker(9000, "DATA");
    qt::WriteBytes(path, data);
    int before = OpenDescriptors();
    plat::g_hooks.write = [](int, const void*, unsigned) { return -1; };
    EXPECT_EQ(Erase(path, 4), 0);
    EXPECT_EQ(bar.pos, 7);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(qt::ReadBytes(path), data);  // the first write failed: nothing changed, nothing cut
    EXPECT_TRUE(std::filesystem::remove(qt::Fs(path)));  // refused on Windows while a descriptor is open
}

TEST_F(EraseFileTest, AFailedCutKeepsTheOverwrittenFileUnderItsName) {
    std::string path = dir / "c";
    qt::WriteBytes(path, qt::Marker(5000, "DATA"));
    int before = OpenDescriptors();
    plat::g_hooks.truncate = [](int) { return -1; };
    EXPECT_EQ(Erase(path, 0), 0);
    EXPECT_EQ(bar.pos, 8);
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(qt::ReadBytes(path), std::string(5000, '\0'));
    EXPECT_TRUE(std::filesystem::remove(qt::Fs(path)));
}

// Another program appends while the passes run: the bytes it added were never overwritten,
// so the file is neither cut nor renamed, and the erase fails.
TEST_F(EraseFileTest, AFileThatGrowsDuringItsEraseKeepsItsNameAndFails) {
    static std::string s_path;
    static bool s_appended;
    s_path = dir / "growing.log";
    s_appended = false;
    qt::WriteBytes(s_path, qt::Marker(20000, "OLD-"));
    plat::g_hooks.write = [](int fd, const void* d, unsigned n) {
        if (!s_appended) {
            s_appended = true;
            std::ofstream(qt::Fs(s_path), std::ios::binary | std::ios::app) << qt::Marker(3000, "NEW-");
        }
        return qt::RealWrite(fd, d, n);
    };
    EXPECT_EQ(Erase(s_path, 2), 0);
    EXPECT_TRUE(s_appended);
    std::string left = qt::ReadBytes(s_path);
    EXPECT_EQ(left.size(), 23000u);  // under its own name, not cut
    EXPECT_NE(left.find("NEW-"), std::string::npos);
    EXPECT_EQ(left.find("OLD-"), std::string::npos);
    EXPECT_EQ(bar.pos, 7);
}

// Names in any script, and two names that a code page would fold into one, are each
// reached, erased once and removed; the walk and the erase of one file alike.
TEST(EraseUnicode, EveryNameIsErasedOnce) {
    const std::vector<std::string> names = {u8"caf\u00e9.txt", u8"\U0001F600.txt", u8"\uD55C\uAE00.txt", "cafe.txt"};
    qt::TempDir dir;
    for (const std::string& n : names) qt::WriteBytes(dir / n, qt::Marker(3000, "UNICODE-SECRET-"));
    ASSERT_EQ(qt::ListDir(dir.path()).size(), names.size());
    CEraser e(nullptr, nullptr);
    EXPECT_EQ(e.EraseFolder(dir.path().c_str(), 0), 1);
    EXPECT_EQ(e.m_nFileCount, 4);
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());

    for (const std::string& n : names) qt::WriteBytes(dir / n, "x");
    for (const std::string& n : names) EXPECT_EQ(e.EraseFile((dir / n).c_str(), 0), 1) << n;
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}

TEST_F(EraseFileTest, ALinkIsRemovedAndItsTargetKeepsItsBytes) {
    qt::TempDir outside;
    std::string target = outside / "precious";
    qt::WriteBytes(target, "precious bytes");
    std::string link = dir / "link";
    if (!qt::MakeSymlink(target, link, false)) GTEST_SKIP() << "this system cannot make a symbolic link here";
    if (qt::UnderWine()) {
        // Wine opens the target for the link; the erase sees it reached the target through
        // another name and refuses.
        EXPECT_EQ(Erase(link), 0);
        EXPECT_TRUE(qt::Exists(link));
    } else {
        EXPECT_EQ(Erase(link), 1);
        EXPECT_EQ(bar.pos, 2);  // never treated as a regular file
        EXPECT_FALSE(qt::Exists(link));
    }
    EXPECT_EQ(qt::ReadBytes(target), "precious bytes");
}

#ifdef _WIN32
TEST_F(EraseFileTest, TheLinkCountIsLearnedWhileAnotherProgramWritesTheFile) {
    std::string path = dir / "busy";
    qt::WriteBytes(path, "busy");
    ASSERT_TRUE(qt::MakeHardLink(path, dir / "busy2"));
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CEraser(nullptr, nullptr).GetLinkCount(path.c_str()), 2);
    CloseHandle(writer);
}

TEST_F(EraseFileTest, WithoutStreamSupportTheStreamStepStillRuns) {
    // Wine has the stream query but answers it with "not implemented": the pass is skipped,
    // its one step shown, and the erase goes on.
    std::string path = dir / "s";
    qt::WriteBytes(path, "s");
    ASSERT_NE(plat::LookupStreamQuery(), nullptr);
    EXPECT_EQ(Erase(path), 1);
    EXPECT_EQ(bar.stepIts, 9);
}
#endif

}  // namespace
