// The erase of one file: outcomes, what stays on the disk, and the progress it shows.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>

#include "child.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>

#include "common/stream_list.h"
#else
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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
        CEraseProgress view(&bar, &label);
        CEraser e(&view);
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
        return plat::Status();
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

// What is left under the erased name.
enum Left { kNothing, kUntouched, kChangedUncut, kZeroLength };

std::string Describe(Left l) {
    const char* names[] = {"nothing", "the untouched file", "changed bytes, not cut", "an empty file"};
    return names[l];
}

// One fault: how the file is made, what is done to the erase, and what must follow.
struct Fault {
    const char* what;
    std::function<void(const std::string& path)> setUp;  // after the file is written
    std::function<void()> inject;                         // hooks for faults no disk makes on demand
    int64_t scheme;
    EraseStep step;
    int error;  // the reason the outcome names; -1 for any
    Left left;
};

std::string g_path;  // the file under erase, for hooks that look at it

// Each row: the outcome names the failing step and the system's reason, the file is left as
// the step leaves it, no descriptor stays open, and the failure is reported once, as it
// happens.
TEST_F(EraseFileTest, FaultsGiveTheirReasonAndLeaveTheFileAsTheStepLeftIt) {
    static int s_writes;
    const std::vector<Fault> faults = {
        {"missing file", [](const std::string& p) { std::filesystem::remove(qt::Fs(p)); }, nullptr, 0,
         EraseStep::kStat, ENOENT, kNothing},
        {"no scheme selected", nullptr, nullptr, -1, EraseStep::kScheme, 0, kUntouched},
        {"a scheme past the list", nullptr, nullptr, kSchemeCount, EraseStep::kScheme, 0, kUntouched},
        {"input/output error on the first write", nullptr,
         [] { plat::g_hooks.write = [](int, const void*, unsigned) { return errno = EIO, -1; }; }, 4,
         EraseStep::kWrite, EIO, kUntouched},
        {"disk full in the second pass", nullptr,
         [] {
             s_writes = 0;
             plat::g_hooks.write = [](int fd, const void* d, unsigned n) {
                 return ++s_writes > 1 ? (errno = ENOSPC, -1) : qt::RealWrite(fd, d, n);
             };
         },
         2, EraseStep::kWrite, ENOSPC, kChangedUncut},
        {"flush fails", nullptr,
         [] { plat::g_hooks.flush = [](int) { return plat::Status::Failed(EIO); }; }, 0,
         EraseStep::kFlush, EIO, kChangedUncut},
        {"cut fails", nullptr, [] { plat::g_hooks.truncate = [](int) { return errno = EIO, -1; }; }, 0,
         EraseStep::kCut, EIO, kChangedUncut},
        // The data was cut, but a failed close may have lost the last writes: the file keeps
        // its name rather than going as if erased.
        {"close fails", nullptr, [] { plat::g_hooks.close = [](int) { return EIO; }; }, 0, EraseStep::kClose, EIO,
         kZeroLength},
        {"no memory for the pass buffer", nullptr,
         [] { plat::g_hooks.alloc = [](size_t n) -> void* { return n >= 4096 ? nullptr : std::malloc(n); }; }, 0,
         EraseStep::kMemory, -1, kUntouched},
        {"other hard links", [](const std::string& p) { ASSERT_TRUE(qt::MakeHardLink(p, p + ".other")); }, nullptr, 0,
         EraseStep::kHardLinks, 0, kNothing},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        qt::TempDir d;
        g_path = d / "secret.doc";
        const std::string secret = qt::Marker(9000, "SECRET-");
        qt::WriteBytes(g_path, secret);
        if (f.setUp) f.setUp(g_path);
        int before = OpenDescriptors();
        if (f.inject) f.inject();
        struct Failures : IEraseEvents {
            void Failed(const EraseOutcome& o) override { seen.push_back(o); }
            std::vector<EraseOutcome> seen;
        } events;
        CEraser e(&events);
        int r = e.EraseFile(g_path.c_str(), f.scheme);
        plat::g_hooks = plat::Hooks();
        EXPECT_EQ(r, 0);
        const EraseOutcome& o = e.Outcome();
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(StepName(o.step), std::string(StepName(f.step)));
        if (f.error >= 0) {
            EXPECT_EQ(o.error, f.error) << std::strerror(o.error);
        }
        EXPECT_EQ(o.path, g_path);
        ASSERT_EQ(events.seen.size(), 1u);
        EXPECT_EQ(events.seen[0].step, o.step);
        EXPECT_EQ(OpenDescriptors(), before);
        std::string left = qt::Exists(g_path) ? qt::ReadBytes(g_path) : std::string();
        Left got = !qt::Exists(g_path) ? kNothing
                   : left == secret    ? kUntouched
                   : left.empty()      ? kZeroLength
                                       : kChangedUncut;
        EXPECT_EQ(Describe(got), Describe(f.left));
        if (f.left == kChangedUncut) {
            EXPECT_EQ(left.size(), secret.size());
        }
        if (f.step == EraseStep::kHardLinks) {
            EXPECT_EQ(qt::ReadBytes(g_path + ".other"), secret);
        }
    }
}

// Refusals that come from the file system itself rather than from a hook.
TEST_F(EraseFileTest, AFileThatCannotBeOpenedForWritingIsLeftUntouchedWithItsReason) {
    std::string path = dir / "ro";
    qt::WriteBytes(path, "read only secret");
    CEraser e(nullptr);
    int result;
    {
        qt::WriteBlocked blocked(path);
        result = e.EraseFile(path.c_str(), 0);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(qt::ReadBytes(path), "read only secret");
    EXPECT_EQ(e.Outcome().step, EraseStep::kOpen);
#ifdef _WIN32
    const int held = EBUSY;  // another handle holds it without write sharing
#else
    const int held = EACCES;
#endif
    EXPECT_EQ(e.Outcome().error, held) << std::strerror(e.Outcome().error);
    EXPECT_FALSE(e.Outcome().touched);
}

// An empty file has nothing to overwrite: it is never opened for writing.
TEST_F(EraseFileTest, AnEmptyFileIsNeverOpenedForWriting) {
    std::string path = dir / "empty";
    qt::WriteBytes(path, "");
    static int writes;
    writes = 0;
    plat::g_hooks.write = [](int, const void*, unsigned) { return ++writes, -1; };
    EXPECT_EQ(Erase(path), 1);
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(qt::Exists(path));
}

TEST_F(EraseFileTest, AFolderWithEntriesKeepsItsRandomName) {
    std::string sub = dir / "full";
    qt::MakeDir(sub);
    qt::WriteBytes(qt::Join(sub, "inner"), "inner");
    EXPECT_EQ(Erase(sub), 0);
    std::vector<std::string> names = qt::ListDir(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), 14u);
    EXPECT_EQ(qt::ReadBytes(qt::Join(dir / names[0], "inner")), "inner");
}

#ifdef _WIN32
// The user chose the file, read-only or not. Windows (and Wine) refuse to delete a read-only
// object, and Windows (Wine run unprivileged) to open its data for writing: an erase that
// went ahead regardless left the object under its random name, where no one finds it.
TEST_F(EraseFileTest, ReadOnlyObjectsAreErasedWithoutLeavingARandomName) {
    struct Row {
        const char* what;
        const char* data;
        bool linked;       // another name reaches the data
    } rows[] = {
        {"an empty read-only file", "", false},
        {"a read-only file with data", "read only secret", false},
        {"a read-only file with another name", "linked secret", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        qt::TempDir own;
        std::string path = own / "ro";
        std::string other = dir / "other-name";
        qt::WriteBytes(path, r.data);
        if (r.linked) {
            ASSERT_TRUE(qt::MakeHardLink(path, other));
        }
        qt::MakeReadOnly(path);
        ASSERT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
        CEraser e(nullptr);
        int result = e.EraseFile(path.c_str(), 0);
        EXPECT_TRUE(qt::ListDir(own.path()).empty()) << "nothing stays, under any name";
        if (r.linked) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(e.Outcome().step, EraseStep::kHardLinks);
            EXPECT_EQ(e.Outcome().error, 0) << std::strerror(e.Outcome().error);
            EXPECT_EQ(qt::ReadBytes(other), r.data);
            EXPECT_NE(GetFileAttributesA(other.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the other name stays read-only";
            qt::MakeWritable(other);
        } else {
            EXPECT_EQ(result, 1) << StepName(e.Outcome().step) << ": " << std::strerror(e.Outcome().error);
        }
    }
}

// Explorer marks a folder it customised read-only; Windows then refuses its removal alike.
// A read-only file whose attribute had to go before its rename (older Windows, FAT, Wine)
// gets it back when the rename fails: it stays as it was found.
TEST_F(EraseFileTest, AReadOnlyFileWhoseRenameFailsKeepsItsNameAndAttribute) {
    static std::string s_blocker;
    std::string path = dir / "ro";
    qt::WriteBytes(path, "");
    qt::MakeReadOnly(path);
    // The random name the erase will draw is taken just before the system's rename call.
    s_blocker = dir / qt::NameAfterSeed(11);
    plat::g_hooks.race = [](plat::RacePoint point, const char*) {
        if (point == plat::kRaceInRename) qt::WriteBytes(s_blocker, "blocker");
    };
    plat::SeedRandom(11);
    CEraser e(nullptr);
    int result = e.EraseFile(path.c_str(), 0);
    plat::g_hooks = plat::Hooks();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(e.Outcome().step, EraseStep::kRename);
    EXPECT_TRUE(qt::Exists(path));
    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the attribute is back";
    EXPECT_EQ(qt::ReadBytes(s_blocker), "blocker");
    qt::MakeWritable(path);
}

TEST_F(EraseFileTest, AReadOnlyFolderIsRemovedWithoutLeavingARandomName) {
    qt::TempDir own;
    std::string path = own / "customised";
    qt::MakeDir(path);
    qt::MakeReadOnly(path);
    if (!(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY))
        GTEST_SKIP() << "this system keeps no read-only attribute on a folder (Wine); the removal table covers it";
    EXPECT_EQ(Erase(path), 1);
    EXPECT_TRUE(qt::ListDir(own.path()).empty());
}
#endif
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

#ifdef _WIN32
// A path in the form that the system takes as written: no dot or blank trimmed off a part.
std::string Verbatim(const std::string& absolute) { return "\\\\?\\" + absolute; }

// A part that ends in dots or blanks names an object of its own (NTFS keeps "name." beside
// "name", and so does Wine on Linux): the erase reaches the one named, never the one that
// trimming such a part would make of it.
TEST_F(EraseFileTest, TrailingDotsAndBlanksReachTheObjectNamed) {
    struct Case { const char* chosen; const char* trimmed; } cases[] = {
        {"name.", "name"}, {"name ", "name"}, {"name. .", "name"}, {"name..", "name"},
        {"folder.\\f.txt", "folder\\f.txt"}};
    qt::MakeDir(dir / "folder");
    qt::MakeDir(Verbatim(dir / "folder."));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.chosen + "\"");
        std::string chosen = dir / c.chosen, trimmed = dir / c.trimmed;
        qt::WriteBytes(Verbatim(chosen), qt::Marker(2000, "CHOSEN"));
        qt::WriteBytes(trimmed, qt::Marker(2000, "TRIMMED"));
        ASSERT_TRUE(qt::Exists(Verbatim(chosen)));
        CEraser e(nullptr);
        EXPECT_EQ(e.EraseFile(chosen.c_str(), 0), 1)
            << StepName(e.Outcome().step) << ": " << std::strerror(e.Outcome().error);
        EXPECT_FALSE(qt::Exists(Verbatim(chosen)));
        EXPECT_EQ(qt::ReadBytes(trimmed), qt::Marker(2000, "TRIMMED"));
    }
}

// Wine reports an object reached through a link by its target's path, and an object whose
// name ends in a dot without it: a link "name." to "name" must not pass for a file of its own.
TEST_F(EraseFileTest, ALinkNamedWithATrailingDotNeverWritesItsTarget) {
    std::string target = dir / "name", link = dir / "name.";
    qt::WriteBytes(target, qt::Marker(2000, "TARGET"));
    if (!qt::MakeSymlink(target, Verbatim(link), false)) GTEST_SKIP() << "this system makes no symbolic link";
    ASSERT_TRUE(qt::Exists(Verbatim(link)));
    CEraser e(nullptr);
    e.EraseFile(link.c_str(), 0);
    EXPECT_EQ(qt::ReadBytes(target), qt::Marker(2000, "TARGET")) << StepName(e.Outcome().step);
}

// The path a failure names is the one the user wrote, or for a short 8.3 name the object's
// real name in the folder the user wrote: never a folder cut at the length of another name.
TEST_F(EraseFileTest, AFailureNamesThePathAsWritten) {
    std::string longName = dir / "a rather long name.text";
    qt::WriteBytes(longName, "held");
    std::wstring shortForm(1024, L'\0');
    DWORD n = ::GetShortPathNameW(qt::Fs(longName).c_str(), &shortForm[0], 1024);
    shortForm.resize(n < 1024 ? n : 0);
    // Only the file's own name is typed short: the folder is typed as it is, so a folder whose
    // name has a short form of its own does not change what is shown.
    std::string shortLeaf = std::filesystem::path(shortForm).filename().u8string();
    std::string shortName = shortLeaf.empty() ? std::string() : dir / shortLeaf;
    struct Case { std::string typed; std::string file; std::string shown; } cases[] = {
        {dir / "ro.txt.", Verbatim(dir / "ro.txt."), dir / "ro.txt."},
        {dir / "ro.txt ", Verbatim(dir / "ro.txt "), dir / "ro.txt "},
        {shortName, longName, longName}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.typed.empty() || c.typed == longName) {
            ADD_FAILURE() << "this system gave no short name for " << longName;
            continue;
        }
        if (c.file != longName) qt::WriteBytes(c.file, "held");
        CEraser e(nullptr);
        {
            qt::WriteBlocked blocked(c.file);
            EXPECT_EQ(e.EraseFile(c.typed.c_str(), 0), 0);
        }
        EXPECT_EQ(e.Outcome().step, EraseStep::kOpen);
        EXPECT_EQ(e.Outcome().path, c.shown);
        EXPECT_EQ(qt::ReadBytes(c.file), "held");
    }
}

// A path that ends in ".." names the folder it leads to: a failure names a path that leads
// there too, not the typed folder joined to that folder's name.
TEST_F(EraseFileTest, APathEndingInDotDotIsNamedByAPathThatLeadsThere) {
    qt::MakeDir(dir / "kept");
    qt::MakeDir(dir / "kept\\sub");
    qt::WriteBytes(dir / "kept\\sub\\f.txt", "stays");
    CEraser e(nullptr);
    EXPECT_EQ(e.EraseFile((dir / "kept\\sub\\..").c_str(), 0), 0);
    EXPECT_EQ(e.Outcome().step, EraseStep::kRemove);
    EXPECT_EQ(e.Outcome().path, dir / "kept\\sub\\..\\..\\kept");
    EXPECT_EQ(qt::ListDir(dir.path()).size(), 1u);
}
#endif

// Names in any script, and two names that a code page would fold into one, are each
// reached, erased once and removed; the walk and the erase of one file alike.
TEST(EraseUnicode, EveryNameIsErasedOnce) {
    const std::vector<std::string> names = {u8"caf\u00e9.txt", u8"\U0001F600.txt", u8"\uD55C\uAE00.txt", "cafe.txt"};
    qt::TempDir dir;
    for (const std::string& n : names) qt::WriteBytes(dir / n, qt::Marker(3000, "UNICODE-SECRET-"));
    ASSERT_EQ(qt::ListDir(dir.path()).size(), names.size());
    CEraser e(nullptr);
    EXPECT_EQ(e.EraseFolder(dir.path().c_str(), 0), 1);
    EXPECT_EQ(e.FileCount(), 4);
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
    int count = -1;
    ASSERT_TRUE(plat::LinkCount(path.c_str(), &count).ok());
    EXPECT_EQ(count, 2);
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


#ifndef _WIN32
// A folder its non-owners may enter and write but not list (mode 0733) holds files they may
// remove, as rm does; the erase of a named file needs no listing either.
TEST(EraseFilePermissions, AFileInAFolderThatCannotBeListedIsErased) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    qt::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string box = dir / "box";
    qt::MakeDir(box);
    const std::string file = qt::Join(box, "mine");
    qt::WriteBytes(file, qt::Marker(7000, "MINE-"));
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(chmod(box.c_str(), 0733), 0);
    int status = qt::RunAsNobody([&] {
        CEraser e(nullptr);
        int r = e.EraseFile(file.c_str(), 0);
        return r == 1 ? 0 : 10 + static_cast<int>(e.Outcome().step);
    });
    EXPECT_EQ(status, 0) << "the erase failed at step " << StepName(static_cast<EraseStep>(status - 10));
    EXPECT_FALSE(qt::Exists(file));
    EXPECT_TRUE(qt::ListDir(box).empty());
}
#endif

}  // namespace

namespace {

// Cloud Files placeholders, which Wine does not have: the attributes and reparse tag real
// Windows reports for them (documented values) are fed through the platform's seam for the
// file under erase alone, once per look, the last one repeated.
struct CloudLook {
    uint32_t attributes;
    uint32_t tag;
};

TEST_F(EraseFileTest, ACloudPlaceholderIsErasedOnlyWhenItsDataIsHere) {
#ifndef _WIN32
    GTEST_SKIP() << "Cloud Files placeholders exist only on Windows";
#else
    const CloudLook plain = {0x20, 0};
    const CloudLook onlineOnly = {0x20 | 0x200 | 0x400 | 0x1000 | 0x100000 | 0x400000, 0x9000601Au};
    const CloudLook recallOnOpen = {0x20 | 0x400 | 0x40000, 0x9000001Au};
    const CloudLook downloaded = {0x20 | 0x400 | 0x80000, 0x9000301Au};
    struct Row {
        const char* what;
        std::vector<CloudLook> looks;
        size_t size;
        bool erased;
    } rows[] = {
        {"an ordinary file", {plain}, 5000, true},
        {"a downloaded placeholder", {downloaded}, 5000, true},
        {"an online-only placeholder", {onlineOnly}, 5000, false},
        {"an empty online-only placeholder", {onlineOnly}, 0, false},
        {"a placeholder recalled on open", {recallOnOpen}, 5000, false},
        {"freed by the sync client after the first look", {downloaded, onlineOnly}, 5000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        qt::TempDir d;
        const std::string path = d / "synced.doc";
        const std::string data = qt::Marker(row.size, "CLOUD-");
        qt::WriteBytes(path, data);
        plat::ObjectInfo info;
        ASSERT_TRUE(plat::StatPath(path.c_str(), &info).ok());
        size_t looked = 0;
        int writes = 0;
        plat::g_answers.cloudLook = [&](const plat::ObjectId& id, uint32_t* attributes, uint32_t* tag) {
            if (!plat::SameObject(id, info.id)) return;
            const CloudLook& look = row.looks[std::min(looked++, row.looks.size() - 1)];
            *attributes = look.attributes;
            *tag = look.tag;
        };
        plat::g_hooks.write = [&](int fd, const void* p, unsigned n) {
            ++writes;
            return qt::RealWrite(fd, p, n);
        };
        CEraser e(nullptr);
        int r = e.EraseFile(path.c_str(), 4);
        plat::ResetHooks();
        EXPECT_GE(looked, 1u);
        if (row.erased) {
            EXPECT_EQ(1, r) << StepName(e.Outcome().step);
            EXPECT_TRUE(qt::ListDir(d.path()).empty());
            continue;
        }
        EXPECT_EQ(0, r);
        EXPECT_EQ(std::string("cloud only"), StepName(e.Outcome().step));
        EXPECT_EQ(path, e.Outcome().path);
        EXPECT_FALSE(e.Outcome().touched);
        EXPECT_EQ(0, writes);
        EXPECT_EQ(std::vector<std::string>{"synced.doc"}, qt::ListDir(d.path()));
        EXPECT_EQ(data, qt::ReadBytes(path));
    }
#endif
}

#ifdef _WIN32
std::wstring WideOf(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], n);
    w.resize(w.size() - 1);
    return w;
}
#endif

struct NoticeRecorder : IEraseEvents {
    void Noticed(const EraseNotice& notice) override { steps.push_back(notice.kind); }
    std::vector<NoticeKind> steps;
};

// A listed stream goes only through a handle seen to be on the file this erase opened: where
// the stream's name reaches another object at its removal, that object keeps its name and its
// bytes, the file is still erased, and the stream left behind is noticed.
TEST_F(EraseFileTest, AStreamRemovalThatReachesAnotherObjectLeavesItAlone) {
#ifndef _WIN32
    GTEST_SKIP() << "streams opened below their file's handle are Windows'; ntfs_streams_test covers ntfs-3g";
#else
    const std::string path = dir / "report.doc";
    const std::string standIn = dir / "stream";
    const std::string bystander = dir / "bystander";
    qt::WriteBytes(path, qt::Marker(3000, "MAIN-"));
    qt::WriteBytes(standIn, qt::Marker(2000, "STREAM-"));
    const std::string kept = qt::Marker(1000, "OTHER-");
    qt::WriteBytes(bystander, kept);
    // The answers below make the stream's name reach one file for its overwrite and another for
    // its removal, as a name that changed hands in between would.
    const std::wstring wideStandIn = WideOf(standIn), wideBystander = WideOf(bystander);
    plat::g_answers.streamList = [](void*, void* buffer, uint32_t room, uint32_t* written) -> int32_t {
        const wchar_t* names[] = {L"::$DATA", L":s:$DATA"};
        unsigned char* out = static_cast<unsigned char*>(buffer);
        size_t at = 0, last = 0;
        for (size_t i = 0; i < 2; ++i) {
            at = (at + 7) & ~static_cast<size_t>(7);
            const size_t bytes = wcslen(names[i]) * sizeof(wchar_t);
            if (at + offsetof(FILE_STREAM_INFO, StreamName) + bytes > room) return static_cast<int32_t>(0x80000005);
            FILE_STREAM_INFO* e = reinterpret_cast<FILE_STREAM_INFO*>(out + at);
            std::memset(e, 0, offsetof(FILE_STREAM_INFO, StreamName));
            e->StreamNameLength = static_cast<DWORD>(bytes);
            std::memcpy(e->StreamName, names[i], bytes);
            if (i > 0) reinterpret_cast<FILE_STREAM_INFO*>(out + last)->NextEntryOffset = static_cast<DWORD>(at - last);
            last = at;
            at += offsetof(FILE_STREAM_INFO, StreamName) + bytes;
        }
        *written = static_cast<uint32_t>(at);
        return 0;
    };
    plat::g_answers.streamOpen = [&](void*, const wchar_t*, uint32_t access, uint32_t, uint32_t,
                                     void** stream) -> int32_t {
        const std::wstring& target = (access & DELETE) ? wideBystander : wideStandIn;
        HANDLE h = CreateFileW(target.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return static_cast<int32_t>(0xC0000034);
        *stream = h;
        return 0;
    };
    NoticeRecorder events;
    CEraser e(&events);
    int r = e.EraseFile(path.c_str(), 0);
    plat::ResetHooks();
    EXPECT_EQ(1, r) << StepName(e.Outcome().step);
    EXPECT_FALSE(qt::Exists(path));
    EXPECT_EQ(std::string(), qt::ReadBytes(standIn)) << "the stream was overwritten and cut";
    ASSERT_TRUE(qt::Exists(bystander));
    EXPECT_EQ(kept, qt::ReadBytes(bystander));
    EXPECT_NE(events.steps.end(), std::find(events.steps.begin(), events.steps.end(), NoticeKind::kStreamLeft));
#endif
}

}  // namespace
