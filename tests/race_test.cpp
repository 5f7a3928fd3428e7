// An erase touches only the chosen tree, even while someone changes it underneath: each race
// is made to happen every time by the platform's race hook, which swaps an object at a chosen
// point of the erase. For every case nothing outside the chosen tree changes, nothing hangs,
// and the outcome is a failure or the removal of the link alone.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// The chosen tree and, beside it, an outside folder whose files must never change.
struct Scene {
    qt::TempDir root;
    std::string tree = root / "tree";
    std::string outside = root / "outside";
    std::string away = root / "away";  // where a swapped-out object is put
    Scene() {
        qt::MakeDir(tree);
        qt::MakeDir(outside);
        qt::MakeDir(away);
        qt::MakeDir(qt::Join(tree, "sub"));
        for (const char* n : {"victim", "other"}) {
            qt::WriteBytes(qt::Join(tree, n), qt::Marker(6000, "INSIDE-"));
            qt::WriteBytes(qt::Join(outside, n), qt::Marker(6000, "OUTSIDE-KEEP-"));
            qt::WriteBytes(qt::Join(tree, std::string("sub/") + n), qt::Marker(6000, "INSIDE-SUB-"));
        }
    }
    // Every outside file still holds its own bytes.
    void ExpectOutsideUntouched() const {
        for (const char* n : {"victim", "other"})
            EXPECT_TRUE(qt::ReadBytes(qt::Join(outside, n)) == qt::Marker(6000, "OUTSIDE-KEEP-")) << n;
    }
};

// The swap the hook makes once, at its point, when the engine reaches the named child.
struct Swap {
    plat::RacePoint point;
    std::string name;
    std::function<void()> act;
    bool done = false;
};
Swap* g_swap = nullptr;

void OnRace(plat::RacePoint point, const char* name) {
    if (!g_swap || g_swap->done || point != g_swap->point || g_swap->name != name) return;
    g_swap->done = true;
    g_swap->act();
}

// Erases the tree (folder mode) or its file "victim" (file mode) with the swap armed.
EraseOutcome EraseWithSwap(const Scene& s, Swap* swap, bool folderMode) {
    g_swap = swap;
    std::string path = folderMode ? s.tree : qt::Join(s.tree, "victim");
    EraseOutcome outcome = RunEraseCommand(path.c_str(), 0, folderMode ? 1 : 0, nullptr, false);
    g_swap = nullptr;
    return outcome;
}

// A name the random rename gives: 14 ASCII letters and digits.
bool IsRandomName(const std::string& name) {
    if (name.size() != 14) return false;
    for (unsigned char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// What the swap puts in place of the tree's object; false when this system cannot make it.
typedef bool (*Replacement)(const Scene& s, const std::string& at);

bool HardLinkOut(const Scene& s, const std::string& at) { return qt::MakeHardLink(qt::Join(s.outside, "victim"), at); }
bool SymlinkOut(const Scene& s, const std::string& at) { return qt::MakeSymlink(qt::Join(s.outside, "victim"), at, false); }
bool FolderLinkOut(const Scene& s, const std::string& at) { return qt::MakeSymlink(s.outside, at, true); }
bool Fifo(const Scene&, const std::string& at) { return qt::MakeFifo(at); }
#ifndef _WIN32
dev_t g_device;
bool BlockDevice(const Scene&, const std::string& at) { return mknod(at.c_str(), S_IFBLK | 0666, g_device) == 0; }
#endif

struct Row {
    const char* what;
    plat::RacePoint point;
    const char* name;  // the child of the tree that is swapped
    bool folderMode;
    Replacement replace;
    int result;
    bool nameGone;  // nothing is left under the swapped name afterwards
    EraseStep step = EraseStep::kNone;  // the failing step, where the row names one
};

class RaceTest : public qt::HooksTest {
protected:
    void SetUp() override { plat::g_hooks.race = OnRace; }
    void TearDown() override {
        g_swap = nullptr;
        qt::HooksTest::TearDown();
    }
    void RunRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            Scene s;
            bool made = true;
            Swap swap{row.point, row.name, [&] {
                          std::string at = qt::Join(s.tree, row.name);
                          std::error_code ec;
                          fs::rename(qt::Fs(at), qt::Fs(qt::Join(s.away, row.name)), ec);
                          ASSERT_FALSE(ec) << ec.message();
                          made = row.replace(s, at);
                      }};
            EraseOutcome outcome = EraseWithSwap(s, &swap, row.folderMode);
            // Wine shows a Linux link as its target: the erase refuses what it reached through
            // the link, and the link stays.
            bool wineLink = qt::UnderWine() && (row.replace == SymlinkOut || row.replace == FolderLinkOut);
            int r = outcome.ok ? 1 : 0;
            ASSERT_TRUE(made) << "this system cannot make the object of this row";
            EXPECT_TRUE(swap.done);
            s.ExpectOutsideUntouched();
            if (row.step != EraseStep::kNone) {
                EXPECT_EQ(StepName(outcome.step), StepName(row.step)) << outcome.path;
            }
            // Nothing the erase did not choose was moved into the tree under a random name
            // (the outside files are still where they were, above). Wine renames a Linux link
            // swapped in at the last moment itself and cannot move it back without reaching
            // its target: that link may keep the random name.
            bool linkRenamedByWine = wineLink && row.point == plat::kRaceInRename;
            for (const std::string& n : qt::ListDir(s.tree)) {
                if (!linkRenamedByWine) {
                    EXPECT_FALSE(IsRandomName(n)) << n;
                }
            }
            EXPECT_EQ(r, wineLink ? 0 : row.result);
            if (!linkRenamedByWine) {
                EXPECT_EQ(qt::Exists(qt::Join(s.tree, row.name)), wineLink || !row.nameGone);
            }
        }
    }
};

// A file replaced after the look and before the open: the walk refuses what it did not
// list; a file named by the user is looked at on the open handle, so a link there loses its
// name only.
TEST_F(RaceTest, AFileSwappedBeforeItsOpen) {
    std::vector<Row> rows = {
        {"walk: hard link to an outside file", plat::kRaceBeforeOpen, "victim", true, HardLinkOut, 0, false},
        {"walk: symbolic link to an outside file", plat::kRaceBeforeOpen, "victim", true, SymlinkOut, 0, false},
        {"file: hard link to an outside file", plat::kRaceBeforeOpen, "victim", false, HardLinkOut, 0, true},
        {"file: symbolic link to an outside file", plat::kRaceBeforeOpen, "victim", false, SymlinkOut, 1, true},
    };
    RunRows(rows);
}

// A FIFO swapped in is never opened for data, so nothing waits for a reader.
TEST_F(RaceTest, AFileSwappedForAFifoNeverBlocks) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs; under Wine a Linux FIFO that a Windows program opens sets "
                    "Wine's server spinning, a fault of Wine's own";
#endif
    std::vector<Row> rows = {
        {"walk: FIFO", plat::kRaceBeforeOpen, "victim", true, Fifo, 0, false},
        {"file: FIFO", plat::kRaceBeforeOpen, "victim", false, Fifo, 1, true},
    };
    RunRows(rows);
}

// The name swapped after the file was overwritten and before its rename: what now bears
// the name is not the erased file, and it keeps its name.
TEST_F(RaceTest, AFileSwappedBeforeItsRename) {
    std::vector<Row> rows = {
        {"walk: hard link to an outside file", plat::kRaceBeforeRename, "victim", true, HardLinkOut, 0, false},
        {"file: hard link to an outside file", plat::kRaceBeforeRename, "victim", false, HardLinkOut, 0, false},
        {"file: symbolic link to an outside file", plat::kRaceBeforeRename, "victim", false, SymlinkOut, 0, false},
    };
    RunRows(rows);
}

// The name swapped after the file was opened and looked at, before its data is opened for
// writing: a system that opens the name again for that (Wine does) reaches the swapped-in
// object, which is refused; the one that was opened may be written.
TEST_F(RaceTest, AFileSwappedBeforeItsDataOpenIsNeverWritten) {
    const EraseStep changed = EraseStep::kChanged;
    std::vector<Row> rows = {
        {"walk: symbolic link to an outside file", plat::kRaceBeforeData, "victim", true, SymlinkOut, 0, false, changed},
        {"walk: hard link to an outside file", plat::kRaceBeforeData, "victim", true, HardLinkOut, 0, false, changed},
        {"file: symbolic link to an outside file", plat::kRaceBeforeData, "victim", false, SymlinkOut, 0, false, changed},
        {"file: hard link to an outside file", plat::kRaceBeforeData, "victim", false, HardLinkOut, 0, false, changed},
    };
    RunRows(rows);
}

// The name swapped between the rename's own checks and the system's rename: a system that
// renames by name (Wine renames the path it keeps for the handle) moves the swapped-in
// object, which gets its name back and is left alone.
TEST_F(RaceTest, AFileSwappedWhileItIsRenamedKeepsNothingMoved) {
    const EraseStep changed = EraseStep::kChanged;
    std::vector<Row> rows = {
        {"walk: symbolic link to an outside file", plat::kRaceInRename, "victim", true, SymlinkOut, 0, false, changed},
        {"walk: hard link to an outside file", plat::kRaceInRename, "victim", true, HardLinkOut, 0, false, changed},
        {"file: symbolic link to an outside file", plat::kRaceInRename, "victim", false, SymlinkOut, 0, false, changed},
        {"file: hard link to an outside file", plat::kRaceInRename, "victim", false, HardLinkOut, 0, false, changed},
    };
    RunRows(rows);
}

// A sub-folder swapped for a link to an outside folder after its parent listed it.
TEST_F(RaceTest, ASubFolderSwappedForALinkIsNeverWalkedInto) {
    std::vector<Row> rows = {
        {"walk: sub-folder to a folder link", plat::kRaceListed, "sub", true, FolderLinkOut, 0, false},
    };
    RunRows(rows);
}


// ------------------------------------------------------------------ the object the user looked at
// The command line looks at the named file before the erase starts; the engine then acts on
// that object alone. Whatever took the name between the look and the open is refused and
// left as it is, and the file that was looked at keeps its bytes wherever it went.

bool AnotherFile(const Scene&, const std::string& at) {
    qt::WriteBytes(at, qt::Marker(6000, "NEWCOMER-"));
    return true;
}

struct LookedAtRow {
    const char* what;
    Replacement replace;
    const char* unixOnly;  // why the row cannot run on Windows; null when it can
};

class LookedAtRace : public qt::HooksTest {
protected:
    void SetUp() override { plat::g_hooks.race = OnRace; }
    void TearDown() override {
        g_swap = nullptr;
        qt::HooksTest::TearDown();
    }
};

TEST_F(LookedAtRace, AFileSwappedAfterTheLookIsRefusedAndNothingIsTouched) {
    const LookedAtRow rows[] = {
        {"symbolic link to an outside file", SymlinkOut, nullptr},
        {"hard link to an outside file", HardLinkOut, nullptr},
        {"another file", AnotherFile, nullptr},
        {"FIFO", Fifo, "Windows has no FIFOs, and a Linux one sets Wine's server spinning"},
    };
    for (const LookedAtRow& row : rows) {
        SCOPED_TRACE(row.what);
#ifdef _WIN32
        if (row.unixOnly) continue;
#endif
        Scene s;
        const std::string victim = qt::Join(s.tree, "victim");
        plat::ObjectInfo looked;
        ASSERT_EQ(plat::StatPath(victim.c_str(), &looked), 0);
        bool made = false;
        std::string newcomer;
        Swap swap{plat::kRaceBeforeOpen, "victim", [&] {
                      std::error_code ec;
                      fs::rename(qt::Fs(victim), qt::Fs(qt::Join(s.away, "victim")), ec);
                      ASSERT_FALSE(ec) << ec.message();
                      made = row.replace(s, victim);
                  }};
        g_swap = &swap;
        EraseOutcome o = RunEraseCommand(victim.c_str(), 0, 0, nullptr, false, &looked.id);
        g_swap = nullptr;
        ASSERT_TRUE(made) << "this system cannot make the object of this row";
        EXPECT_TRUE(swap.done);
        // Wine shows a Linux link as the file it reaches: that file is not the one looked at
        // either, and the erase refuses it the same way.
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.step, EraseStep::kChanged);
        EXPECT_FALSE(o.touched);
        s.ExpectOutsideUntouched();
        plat::ObjectInfo now;
        EXPECT_EQ(plat::StatPath(victim.c_str(), &now), 0) << "the newcomer lost its name";
        if (row.replace == AnotherFile) EXPECT_EQ(qt::ReadBytes(victim), qt::Marker(6000, "NEWCOMER-"));
        EXPECT_EQ(qt::ReadBytes(qt::Join(s.away, "victim")), qt::Marker(6000, "INSIDE-"));
    }
}

// Without the look (the dialog) the file found under the name is erased as before.
TEST_F(LookedAtRace, TheSameFileAsLookedAtIsErased) {
    Scene s;
    const std::string victim = qt::Join(s.tree, "victim");
    plat::ObjectInfo looked;
    ASSERT_EQ(plat::StatPath(victim.c_str(), &looked), 0);
    EraseOutcome o = RunEraseCommand(victim.c_str(), 0, 0, nullptr, false, &looked.id);
    EXPECT_TRUE(o.ok) << StepName(o.step);
    EXPECT_FALSE(qt::Exists(victim));
    s.ExpectOutsideUntouched();
}

#ifndef _WIN32
// Where /proc cannot reopen the open file, its data is opened by name once more: a file
// swapped in at that moment is refused, never written. The hook that takes /proc away makes
// the swap at that very point.
Scene* g_procScene = nullptr;
Replacement g_procReplace = nullptr;
bool g_procSwapped = false;
int SwapThenNoProc() {
    if (g_procScene && !g_procSwapped) {
        g_procSwapped = true;
        const std::string at = qt::Join(g_procScene->tree, "victim");
        std::error_code ec;
        fs::rename(qt::Fs(at), qt::Fs(qt::Join(g_procScene->away, "victim")), ec);
        if (ec || !g_procReplace(*g_procScene, at)) g_procSwapped = false;
    }
    return ENOENT;
}

TEST_F(LookedAtRace, ADataOpenByNameRefusesAFileSwappedBeforeIt) {
    const struct {
        const char* what;
        bool folderMode;
        Replacement replace;
    } rows[] = {
        {"file: hard link to an outside file", false, HardLinkOut},
        {"file: another file", false, AnotherFile},
        {"walk: hard link to an outside file", true, HardLinkOut},
        {"walk: symbolic link to an outside file", true, SymlinkOut},
        {"walk: FIFO", true, Fifo},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Scene s;
        g_procScene = &s;
        g_procReplace = row.replace;
        g_procSwapped = false;
        plat::g_hooks.procFd = SwapThenNoProc;
        std::string path = row.folderMode ? s.tree : qt::Join(s.tree, "victim");
        CEraser e(nullptr);
        int r = row.folderMode ? e.EraseFolder(path.c_str(), 0) : e.EraseFile(path.c_str(), 0);
        plat::g_hooks.procFd = nullptr;
        g_procScene = nullptr;
        ASSERT_TRUE(g_procSwapped) << "the hook never ran, or could not swap";
        EXPECT_EQ(r, 0);
        EXPECT_EQ(e.Outcome().step, EraseStep::kChanged);
        EXPECT_FALSE(e.Outcome().touched);
        s.ExpectOutsideUntouched();
        EXPECT_EQ(qt::ReadBytes(qt::Join(s.away, "victim")), qt::Marker(6000, "INSIDE-"));
        if (row.replace == AnotherFile) EXPECT_EQ(qt::ReadBytes(qt::Join(s.tree, "victim")), qt::Marker(6000, "NEWCOMER-"));
    }
}

// With /proc taken away and nothing swapped, the by-name open reaches the file itself.
int NoProc() { return ENOENT; }
TEST_F(LookedAtRace, WithoutProcTheFileIsStillErasedByName) {
    Scene s;
    plat::g_hooks.procFd = NoProc;
    CEraser e(nullptr);
    EXPECT_EQ(e.EraseFolder(s.tree.c_str(), 0), 1) << StepName(e.Outcome().step);
    EXPECT_TRUE(qt::ListDir(s.tree).empty());
    s.ExpectOutsideUntouched();
}
#endif


#ifndef _WIN32
// Runs a shell command and gives its first line of output; "" when it failed.
std::string FirstLine(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    char line[256] = {0};
    bool got = std::fgets(line, sizeof line, p) != nullptr;
    int status = pclose(p);
    if (!got || status != 0) return "";
    line[std::strcspn(line, "\n")] = 0;
    return line;
}

// A block-device node of a scratch disk swapped in: the disk is never written.
TEST_F(RaceTest, AFileSwappedForADeviceNodeNeverReachesTheDevice) {
    if (geteuid() != 0) GTEST_SKIP() << "making a loop device and a device node needs root";
    qt::TempDir disk;
    std::string image = disk / "disk.img";
    const std::string content = qt::Marker(256 * 1024, "DISK-MARKER-");
    qt::WriteBytes(image, content);
    std::string loop = FirstLine("losetup -f --show '" + image + "' 2>/dev/null");
    struct stat st;
    if (loop.empty() || stat(loop.c_str(), &st) != 0) GTEST_SKIP() << "no loop device can be set up here";
    g_device = st.st_rdev;
    std::vector<Row> rows = {
        {"walk: block device", plat::kRaceBeforeOpen, "victim", true, BlockDevice, 0, false},
        {"file: block device", plat::kRaceBeforeOpen, "victim", false, BlockDevice, 1, true},
    };
    RunRows(rows);
    FirstLine("losetup -d '" + loop + "'; echo");
    EXPECT_TRUE(qt::ReadBytes(image) == content) << "the scratch disk was written";
}

// A volume mounted on a folder inside the tree belongs to another file system: the walk
// never goes into it, and says it could not erase everything.
TEST(EraseFolderMount, AVolumeMountedInsideTheTreeIsNeverWalkedInto) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    qt::TempDir dir;
    std::string mnt = dir / "mnt";
    qt::MakeDir(mnt);
    if (mount("quelmtest", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    qt::WriteBytes(qt::Join(mnt, "kept"), "ON-THE-MOUNTED-VOLUME");
    qt::WriteBytes(dir / "own", "own");
    int r = RunErase(dir.path().c_str(), 0, 1, nullptr);
    std::string kept = qt::ReadBytes(qt::Join(mnt, "kept"));
    umount2(mnt.c_str(), MNT_DETACH);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(kept, "ON-THE-MOUNTED-VOLUME");
}
#endif

// The identity the user's look at a path gives is the one the erase finds on the object it
// opens and in its folder's listing: a command that passes what it looked at can be refused
// only for a real change.
TEST(ObjectIdentity, ALookAtThePathTheListingAndTheOpenAgree) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "file", "file");
    qt::MakeDir(dir / "folder");
    ASSERT_TRUE(qt::MakeHardLink(dir / "file", dir / "second"));
    plat::Folder f;
    plat::ObjectInfo folderInfo;
    ASSERT_EQ(plat::OpenFolder(dir.path().c_str(), &f, &folderInfo), 0);
    std::vector<plat::Entry> entries;
    plat::Entry e;
    while (plat::ReadFolder(f, &e) == 1) entries.push_back(e);
    for (const char* name : {"file", "folder", "second"}) {
        SCOPED_TRACE(name);
        plat::ObjectInfo looked, opened;
        ASSERT_EQ(plat::StatPath((dir / name).c_str(), &looked), 0);
        plat::Object o;
        ASSERT_EQ(plat::OpenObject(f, name, &o, &opened), 0);
        plat::CloseObject(o);
        EXPECT_NE(looked.id.file, 0u);
        EXPECT_EQ(looked.id.volume, opened.id.volume);
        EXPECT_EQ(looked.id.file, opened.id.file);
        bool listed = false;
        for (const plat::Entry& entry : entries)
            if (entry.name == name) {
                listed = true;
                if (entry.id.file != 0) {
                    EXPECT_TRUE(plat::SameObject(entry.id, opened.id));
                }
            }
        EXPECT_TRUE(listed);
    }
    plat::ObjectInfo a, b;
    ASSERT_EQ(plat::StatPath((dir / "file").c_str(), &a), 0);
    ASSERT_EQ(plat::StatPath((dir / "second").c_str(), &b), 0);
    EXPECT_TRUE(plat::SameObject(a.id, b.id));
    plat::CloseFolder(f);
}

#ifdef _WIN32
// Wine cannot put a reparse point on a file, so the rule that decides is checked on the tags
// themselves: only a name surrogate is a link; a data file with any other tag is erased.
TEST(ReparseKinds, OnlyNameSurrogatesAreLinks) {
    const DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT, kDir = FILE_ATTRIBUTE_DIRECTORY;
    struct Row {
        const char* what;
        DWORD attributes, tag;
        plat::ObjectKind kind;
    } rows[] = {
        {"plain file", FILE_ATTRIBUTE_ARCHIVE, 0, plat::kObjectFile},
        {"plain folder", kDir, 0, plat::kObjectFolder},
        {"symbolic link to a file", kReparse, 0xA000000C, plat::kObjectLink},
        {"symbolic link to a folder", kReparse | kDir, 0xA000000C, plat::kObjectLink},
        {"junction or mount point", kReparse | kDir, 0xA0000003, plat::kObjectLink},
        {"deduplicated file", kReparse, 0x80000013, plat::kObjectFile},
        {"system-compressed file", kReparse, 0x80000017, plat::kObjectFile},
        {"cloud placeholder", kReparse | FILE_ATTRIBUTE_ARCHIVE, 0x9000001A, plat::kObjectFile},
        {"cloud placeholder folder", kReparse | kDir, 0x9000001A, plat::kObjectFolder},
        {"hierarchical storage file", kReparse, 0xC0000004, plat::kObjectFile},
    };
    for (const Row& r : rows) EXPECT_EQ(plat::KindOfAttributes(r.attributes, r.tag), r.kind) << r.what;
}
#endif

}  // namespace
