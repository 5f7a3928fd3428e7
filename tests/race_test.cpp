// An erase touches only the chosen tree, even while someone changes it underneath: each race
// is made to happen every time by the platform's race hook, which swaps an object at a chosen
// point of the erase. For every case nothing outside the chosen tree changes, nothing hangs,
// and the outcome is a failure or the removal of the link alone.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "child.h"
#include "erase_calls.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>

#include "win32/decisions.h"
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

// FAT derives a file's id from the place of its directory entry: a rename to a name that
// needs another number of entries (the random name needs three, "victim" one) moves the entry
// and the id with it. While `on`, every report of the victim's id after its rename starts
// shows another value, as the FAT driver's would.
struct FatIds {
    bool on = false;
    std::string path;  // the victim, under the name it had before the rename
    bool moved = false;
    plat::ObjectId before = {0, 0}, after = {0, 0};
} g_fat;

#ifdef _WIN32
void FatFileId(plat::ObjectId* id) {
    if (g_fat.moved && plat::SameObject(*id, g_fat.before)) *id = g_fat.after;
}
#endif

void OnRace(plat::RacePoint point, const char* name) {
    if (g_fat.on && !g_fat.moved && point == plat::kRaceInRename && std::string(name) == "victim") {
        plat::ObjectInfo info;
        if (plat::StatPath(g_fat.path.c_str(), &info).ok()) {
            g_fat.before = g_fat.after = info.id;
            g_fat.after.file ^= 0x5A5A0000u;
            g_fat.moved = true;
        }
    }
    if (!g_swap || g_swap->done || point != g_swap->point || g_swap->name != name) return;
    g_swap->done = true;
    g_swap->act();
}

// Erases the tree (folder mode) or its file "victim" (file mode) with the swap armed.
EraseOutcome EraseWithSwap(const Scene& s, Swap* swap, bool folderMode) {
    g_swap = swap;
    g_fat.path = qt::Join(s.tree, "victim");
    g_fat.moved = false;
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
// A folder of its own in a swapped sub-folder's place, holding a file the walk never chose.
std::string g_bait;
bool AnotherFolder(const Scene&, const std::string& at) {
    qt::MakeDir(at);
    g_bait = qt::Join(at, "bait");
    qt::WriteBytes(g_bait, "bait bytes");
    return true;
}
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
        g_fat = FatIds();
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
            if (g_fat.on) {
                EXPECT_TRUE(g_fat.moved) << "the rename was never reached";
            }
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
            if (!g_bait.empty()) {
                EXPECT_EQ(qt::ReadBytes(g_bait), "bait bytes");
                g_bait.clear();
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

// On FAT the id a rename gives differs from the one read at the open. The handle is still
// the object the erase opened: the file is renamed and removed, whether it was overwritten,
// empty or reached by other names too.
TEST_F(RaceTest, OnFatTheIdAfterTheRenameIsTheHandlesOwn) {
#ifndef _WIN32
    GTEST_SKIP() << "Linux file systems keep a file's inode number across a rename; only Windows takes FAT ids "
                    "from the place of the name's entry";
#else
    struct FatRow {
        const char* what;
        bool folderMode;
        size_t size;
        bool hardLinked;
        EraseStep step;  // kNone: erased
    } rows[] = {
        {"file: overwritten", false, 6000, false, EraseStep::kNone},
        {"file: empty", false, 0, false, EraseStep::kNone},
        {"file: reached by another name too", false, 6000, true, EraseStep::kHardLinks},
        {"walk: overwritten", true, 6000, false, EraseStep::kNone},
        {"walk: empty", true, 0, false, EraseStep::kNone},
    };
    plat::g_answers.fileId = FatFileId;
    for (const FatRow& row : rows) {
        SCOPED_TRACE(row.what);
        Scene s;
        std::string victim = qt::Join(s.tree, "victim"), second = qt::Join(s.away, "second");
        qt::WriteBytes(victim, qt::Marker(row.size, "INSIDE-"));
        if (row.hardLinked) {
            ASSERT_TRUE(qt::MakeHardLink(victim, second));
        }
        g_fat.on = true;
        Swap none{plat::kRaceListed, "no such name", [] {}};
        EraseOutcome outcome = EraseWithSwap(s, &none, row.folderMode);
        EXPECT_TRUE(g_fat.moved) << "the rename was never reached";
        EXPECT_EQ(StepName(outcome.step), StepName(row.step)) << outcome.path;
        EXPECT_EQ(outcome.error, 0);
        EXPECT_EQ(outcome.ok, row.step == EraseStep::kNone);
        EXPECT_FALSE(qt::Exists(victim));
        for (const std::string& n : qt::ListDir(s.tree)) {
            EXPECT_FALSE(IsRandomName(n)) << n;
        }
        if (row.folderMode) {
            EXPECT_TRUE(qt::ListDir(s.tree).empty());
        }
        if (row.hardLinked) {
            EXPECT_TRUE(qt::ReadBytes(second) == qt::Marker(row.size, "INSIDE-"));
        }
        s.ExpectOutsideUntouched();
    }
#endif
}

// The id moving with the rename does not let another object through: one swapped in under
// the name at the last moment is still refused and keeps its name.
TEST_F(RaceTest, OnFatAnObjectSwappedInWhileTheIdMovesIsStillRefused) {
#ifndef _WIN32
    GTEST_SKIP() << "Linux file systems keep a file's inode number across a rename; only Windows takes FAT ids "
                    "from the place of the name's entry";
#else
    plat::g_answers.fileId = FatFileId;
    g_fat.on = true;
    const EraseStep changed = EraseStep::kChanged;
    std::vector<Row> rows = {
        {"walk: hard link to an outside file", plat::kRaceInRename, "victim", true, HardLinkOut, 0, false, changed},
        {"file: hard link to an outside file", plat::kRaceInRename, "victim", false, HardLinkOut, 0, false, changed},
        {"file: symbolic link to an outside file", plat::kRaceInRename, "victim", false, SymlinkOut, 0, false, changed},
    };
    RunRows(rows);
#endif
}

// A sub-folder swapped for a link to an outside folder, or for another folder, after its
// parent listed it.
TEST_F(RaceTest, ASubFolderSwappedForALinkIsNeverWalkedInto) {
    std::vector<Row> rows = {
        {"walk: sub-folder to a folder link", plat::kRaceListed, "sub", true, FolderLinkOut, 0, false},
        {"walk: sub-folder to another folder", plat::kRaceListed, "sub", true, AnotherFolder, 0, false,
         EraseStep::kChanged},
    };
    RunRows(rows);
}

// The tree's "sub" moved away, a link to the outside folder in its place; false when the move
// or the link failed.
bool SubMovedAwayForALinkOut(const Scene& s) {
    std::error_code ec;
    fs::rename(qt::Fs(qt::Join(s.tree, "sub")), qt::Fs(qt::Join(s.away, "sub")), ec);
    return !ec && FolderLinkOut(s, qt::Join(s.tree, "sub"));
}

// The folder above a file swapped for a link to an outside folder that holds a file of the
// same name, while the walk is inside it. Windows renames the object a handle holds; Wine
// renames the path it stored at the open, which now leads through the link to the outside
// file. Before the rename's checks the swap is seen; after them (the last moment) the outside
// file is moved to the random name and must be given its name back.
TEST_F(RaceTest, AParentFolderSwappedForALinkMovesNothingOutside) {
    for (plat::RacePoint point : {plat::kRaceBeforeRename, plat::kRaceInRename}) {
        SCOPED_TRACE(point == plat::kRaceInRename ? "in the rename" : "before the rename");
        Scene s;
        // Only the sub-folder's files reach the point: its name is the only one of its kind.
        for (const char* n : {"victim", "other"}) fs::remove(qt::Fs(qt::Join(s.tree, n)));
        bool made = false;
        Swap swap{point, "victim", [&] { made = SubMovedAwayForALinkOut(s); }};
        EraseOutcome outcome = EraseWithSwap(s, &swap, true);
        ASSERT_TRUE(swap.done);
        ASSERT_TRUE(made) << "the sub-folder could not be moved, or this system cannot make a link to a folder";
        // Wine's stored path shows the swap; a system that renames the object itself follows it
        // to where it went, and erases it there.
        if (qt::UnderWine()) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(StepName(outcome.step), StepName(EraseStep::kChanged)) << outcome.path;
        } else {
            EXPECT_TRUE(outcome.ok) << StepName(outcome.step) << " " << outcome.path;
            EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(qt::Join(s.away, "sub")));
        }
        s.ExpectOutsideUntouched();
        std::vector<std::string> names = qt::ListDir(s.outside);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"other", "victim"}));
    }
}

// The same swap while an emptied folder below is removed, the outside folder holding an empty
// folder of that name. Wine removes a folder marked for deletion by the path it stored.
TEST_F(RaceTest, AParentFolderSwappedForALinkWhileAFolderBelowGoesRemovesNothingOutside) {
    Scene s;
    for (const char* n : {"victim", "other"}) fs::remove(qt::Fs(qt::Join(s.tree, n)));
    qt::MakeDir(qt::Join(s.tree, "sub/empty"));
    qt::MakeDir(qt::Join(s.outside, "empty"));
    bool made = false;
    Swap swap{plat::kRaceInRemove, "empty", [&] { made = SubMovedAwayForALinkOut(s); }};
    EraseOutcome outcome = EraseWithSwap(s, &swap, true);
    ASSERT_TRUE(swap.done);
    ASSERT_TRUE(made) << "the sub-folder could not be moved, or this system cannot make a link to a folder";
    s.ExpectOutsideUntouched();
    EXPECT_TRUE(fs::is_directory(qt::Fs(qt::Join(s.outside, "empty"))));
    // Under Wine the link that took its parent's name fails the walk. Where the system removes
    // the object itself the emptied folder went from where it was moved.
    if (qt::UnderWine()) {
        EXPECT_FALSE(outcome.ok);
    } else {
        EXPECT_TRUE(outcome.ok) << StepName(outcome.step) << " " << outcome.path;
        EXPECT_FALSE(qt::Exists(qt::Join(s.away, "sub/empty")));
    }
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
        g_fat = FatIds();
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
        ASSERT_TRUE(plat::StatPath(victim.c_str(), &looked).ok());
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
        EXPECT_TRUE(plat::StatPath(victim.c_str(), &now).ok()) << "the newcomer lost its name";
        if (row.replace == AnotherFile) {
            EXPECT_EQ(qt::ReadBytes(victim), qt::Marker(6000, "NEWCOMER-"));
        }
        EXPECT_EQ(qt::ReadBytes(qt::Join(s.away, "victim")), qt::Marker(6000, "INSIDE-"));
    }
}

// Without the look (the dialog) the file found under the name is erased as before.
TEST_F(LookedAtRace, TheSameFileAsLookedAtIsErased) {
    Scene s;
    const std::string victim = qt::Join(s.tree, "victim");
    plat::ObjectInfo looked;
    ASSERT_TRUE(plat::StatPath(victim.c_str(), &looked).ok());
    EraseOutcome o = RunEraseCommand(victim.c_str(), 0, 0, nullptr, false, &looked.id);
    EXPECT_TRUE(o.ok) << StepName(o.step);
    EXPECT_FALSE(qt::Exists(victim));
    s.ExpectOutsideUntouched();
}

#ifndef _WIN32
// Where /proc cannot reopen the open file, its data is opened by name once more: a file
// swapped in at that moment is refused, never written. The hook that takes /proc away makes
// the swap at that very point.
// The answer that takes /proc away, swapping the scene's victim for what `replace` makes the
// first time; *swapped tells whether that swap was made.
std::function<int()> SwapThenNoProc(const Scene& s, Replacement replace, bool* swapped) {
    return [&s, replace, swapped] {
        if (!*swapped) {
            *swapped = true;
            const std::string at = qt::Join(s.tree, "victim");
            std::error_code ec;
            fs::rename(qt::Fs(at), qt::Fs(qt::Join(s.away, "victim")), ec);
            if (ec || !replace(s, at)) *swapped = false;
        }
        return ENOENT;
    };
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
        bool swapped = false;
        plat::g_answers.procFd = SwapThenNoProc(s, row.replace, &swapped);
        std::string path = row.folderMode ? s.tree : qt::Join(s.tree, "victim");
        CEraser e(nullptr);
        int r = row.folderMode ? e.EraseFolder(path.c_str(), 0) : e.EraseFile(path.c_str(), 0);
        plat::g_answers.procFd = nullptr;
        ASSERT_TRUE(swapped) << "the hook never ran, or could not swap";
        EXPECT_EQ(r, 0);
        EXPECT_EQ(e.Outcome().step, EraseStep::kChanged);
        EXPECT_FALSE(e.Outcome().touched);
        s.ExpectOutsideUntouched();
        EXPECT_EQ(qt::ReadBytes(qt::Join(s.away, "victim")), qt::Marker(6000, "INSIDE-"));
        if (row.replace == AnotherFile) {
            EXPECT_EQ(qt::ReadBytes(qt::Join(s.tree, "victim")), qt::Marker(6000, "NEWCOMER-"));
        }
    }
}

// -f makes a read-only file writable through the object the erase opened; where /proc cannot
// reach it, through the name once more: a file swapped in at that moment keeps its mode and
// bytes, and the erase is refused.
TEST_F(LookedAtRace, ForceMakesOnlyTheOpenedFileWritable) {
    const struct {
        const char* what;
        Replacement replace;
    } rows[] = {{"another file", AnotherFile}, {"hard link to an outside file", HardLinkOut}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Scene s;
        const std::string victim = qt::Join(s.tree, "victim");
        ASSERT_EQ(0, chmod(victim.c_str(), 0444));
        bool swapped = false;
        plat::g_answers.procFd = [&, swap = SwapThenNoProc(s, row.replace, &swapped)] {
            const bool before = swapped;
            const int r = swap();
            if (swapped && !before) chmod(victim.c_str(), 0444);
            return r;
        };
        CEraser e(nullptr, false, ReadOnlyFiles::kForced);
        int r = e.EraseFile(victim.c_str(), 0);
        plat::g_answers.procFd = nullptr;
        ASSERT_TRUE(swapped) << "the hook never ran, or could not swap";
        EXPECT_EQ(r, 0);
        EXPECT_EQ(e.Outcome().step, EraseStep::kChanged) << StepName(e.Outcome().step);
        EXPECT_FALSE(e.Outcome().touched);
        struct stat st;
        ASSERT_EQ(0, stat(victim.c_str(), &st));
        EXPECT_EQ(0444u, st.st_mode & 07777u) << "the newcomer's mode was changed";
        s.ExpectOutsideUntouched();
        EXPECT_EQ(qt::ReadBytes(qt::Join(s.away, "victim")), qt::Marker(6000, "INSIDE-"));
    }
}

// With /proc taken away and nothing swapped, the by-name open reaches the file itself.
int NoProc() { return ENOENT; }
TEST_F(LookedAtRace, WithoutProcTheFileIsStillErasedByName) {
    Scene s;
    plat::g_answers.procFd = NoProc;
    CEraser e(nullptr);
    EXPECT_EQ(e.EraseFolder(s.tree.c_str(), 0), 1) << StepName(e.Outcome().step);
    EXPECT_TRUE(qt::ListDir(s.tree).empty());
    s.ExpectOutsideUntouched();
}
#endif


#ifndef _WIN32
// A block-device node of a scratch disk swapped in: the disk is never written.
TEST_F(RaceTest, AFileSwappedForADeviceNodeNeverReachesTheDevice) {
    if (geteuid() != 0) GTEST_SKIP() << "making a loop device and a device node needs root";
    qt::TempDir disk;
    std::string image = disk / "disk.img";
    const std::string content = qt::Marker(256 * 1024, "DISK-MARKER-");
    qt::WriteBytes(image, content);
    std::string loop = qt::ShellFirstLine("losetup -f --show '" + image + "' 2>/dev/null");
    struct stat st;
    if (loop.empty() || stat(loop.c_str(), &st) != 0) GTEST_SKIP() << "no loop device can be set up here";
    g_device = st.st_rdev;
    std::vector<Row> rows = {
        {"walk: block device", plat::kRaceBeforeOpen, "victim", true, BlockDevice, 0, false},
        {"file: block device", plat::kRaceBeforeOpen, "victim", false, BlockDevice, 1, true},
    };
    RunRows(rows);
    qt::ShellFirstLine("losetup -d '" + loop + "'; echo");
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
    int r = qt::DialogErase(dir.path().c_str(), 0, 1, nullptr);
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
    ASSERT_TRUE(plat::OpenFolder(dir.path().c_str(), &f, &folderInfo).ok());
    std::vector<plat::Entry> entries;
    plat::Entry e;
    bool end = false;
    while (plat::ReadFolder(f, &e, &end).ok() && !end) entries.push_back(e);
    for (const char* name : {"file", "folder", "second"}) {
        SCOPED_TRACE(name);
        plat::ObjectInfo looked, opened;
        ASSERT_TRUE(plat::StatPath((dir / name).c_str(), &looked).ok());
        plat::Object o;
        ASSERT_TRUE(plat::OpenObject(f, name, &o, &opened).ok());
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
    ASSERT_TRUE(plat::StatPath((dir / "file").c_str(), &a).ok());
    ASSERT_TRUE(plat::StatPath((dir / "second").c_str(), &b).ok());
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

// The identity the platform makes of a file's ids (MS-FSCC 2.1.9, 2.1.10): the 128-bit id
// where the volume keeps one, which on NTFS is the 64-bit id widened and on ReFS tells apart
// objects whose 64-bit ids agree; all zeros (not kept) and all ones (none made) leave the
// 64-bit id.
TEST(FileIds, The128BitIdDecidesWhereTheVolumeKeepsOne) {
    auto wide = [](uint64_t low, uint64_t high) {
        std::vector<unsigned char> b(16);
        for (int i = 0; i < 8; ++i) {
            b[i] = static_cast<unsigned char>(low >> (8 * i));
            b[8 + i] = static_cast<unsigned char>(high >> (8 * i));
        }
        return b;
    };
    const uint64_t kAll = ~uint64_t(0);
    struct Row {
        const char* what;
        uint64_t id64;
        bool hasWide;
        uint64_t low, high;
        plat::ObjectId want;
    } rows[] = {
        {"no 128-bit query (before Windows 8)", 0x1234, false, 0, 0, {7, 0x1234, 0}},
        {"NTFS: the 64-bit id widened", 0x0005000000001234, true, 0x0005000000001234, 0, {7, 0x0005000000001234, 0}},
        {"ReFS: both halves", 0x1234, true, 0x1234, 0x99, {7, 0x1234, 0x99}},
        {"128-bit id not kept (all zeros)", 0x1234, true, 0, 0, {7, 0x1234, 0}},
        {"128-bit id not made (all ones)", 0x1234, true, kAll, kAll, {7, 0x1234, 0}},
        {"only the low half all ones", 0x1234, true, kAll, 1, {7, kAll, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<unsigned char> b = wide(r.low, r.high);
        plat::ObjectId id = plat::IdOfFile(7, r.id64, r.hasWide ? b.data() : nullptr);
        EXPECT_EQ(id.volume, r.want.volume);
        EXPECT_EQ(id.file, r.want.file);
        EXPECT_EQ(id.fileHigh, r.want.fileHigh);
    }
    std::vector<unsigned char> a = wide(0x1234, 1), b = wide(0x1234, 2);
    EXPECT_FALSE(plat::SameObject(plat::IdOfFile(7, 0x1234, a.data()), plat::IdOfFile(7, 0x1234, b.data())));
    EXPECT_TRUE(plat::SameObject(plat::IdOfFile(7, 0x1234, a.data()), plat::IdOfFile(7, 0x1234, a.data())));
}

// ReFS may give two objects the same 64-bit id. Here the file swapped in under the erased
// file's name reports the victim's 64-bit id and only another high half, as ReFS may: it is
// refused and keeps its name and its bytes.
TEST_F(RaceTest, OnReFSAFileSharingTheLow64BitsIsStillAnotherFile) {
    static plat::ObjectId s_victim, s_stranger;
    s_victim = s_stranger = plat::ObjectId{0, 0};
    plat::g_answers.fileId = [](plat::ObjectId* id) {
        if (plat::SameObject(*id, s_victim)) *id = plat::ObjectId{s_victim.volume, 0x77, 1};
        if (plat::SameObject(*id, s_stranger)) *id = plat::ObjectId{s_victim.volume, 0x77, 2};
    };
    for (plat::RacePoint point : {plat::kRaceBeforeRename, plat::kRaceInRename}) {
        SCOPED_TRACE(point);
        Scene s;
        std::string victim = qt::Join(s.tree, "victim"), stranger = qt::Join(s.away, "stranger");
        qt::WriteBytes(stranger, qt::Marker(3000, "STRANGER-"));
        plat::ObjectInfo info;
        s_victim = s_stranger = plat::ObjectId{0, 0};
        ASSERT_TRUE(plat::StatPath(victim.c_str(), &info).ok());
        plat::ObjectId victimId = info.id;
        ASSERT_TRUE(plat::StatPath(stranger.c_str(), &info).ok());
        s_stranger = info.id;
        s_victim = victimId;
        Swap swap{point, "victim", [&] {
                      std::error_code ec;
                      fs::rename(qt::Fs(victim), qt::Fs(qt::Join(s.away, "victim")), ec);
                      ASSERT_FALSE(ec) << ec.message();
                      fs::rename(qt::Fs(stranger), qt::Fs(victim), ec);
                      ASSERT_FALSE(ec) << ec.message();
                  }};
        EraseOutcome outcome = EraseWithSwap(s, &swap, false);
        EXPECT_TRUE(swap.done);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(StepName(outcome.step), StepName(EraseStep::kChanged));
        EXPECT_TRUE(qt::ReadBytes(victim) == qt::Marker(3000, "STRANGER-"));
        for (const std::string& n : qt::ListDir(s.tree)) {
            EXPECT_FALSE(IsRandomName(n)) << n;
        }
        s_victim = s_stranger = plat::ObjectId{0, 0};
    }
}

// Where the rename goes: a network share's server takes only a bare name with no root folder
// (its rename structure's root must be zero); local volumes keep the folder that was checked.
TEST(RenameForm, OnlyRemoteVolumesRenameByBareName) {
    const uint32_t kDiskFs = 0x08, kNetworkFs = 0x14, kCdRomFs = 0x03;
    const uint32_t kRemovable = 0x01, kReadOnly = 0x02, kRemote = 0x10, kMounted = 0x20;
    struct Row {
        const char* what;
        uint32_t type, characteristics;
        bool bare;
    } rows[] = {
        {"local fixed disk", kDiskFs, kMounted, false},
        {"USB stick", kDiskFs, kRemovable | kMounted, false},
        {"CD-ROM", kCdRomFs, kRemovable | kReadOnly, false},
        {"SMB share through the redirector", kNetworkFs, kRemote, true},
        {"network file system without the remote flag", kNetworkFs, 0, true},
        {"remote flag on a disk file system (WebDAV, DFS)", kDiskFs, kRemote | kMounted, true},
    };
    for (const Row& r : rows) EXPECT_EQ(plat::RenamesWithoutRoot(r.type, r.characteristics), r.bare) << r.what;
}

// The listing asks for the 128-bit ids, then the 64-bit ids, then names alone, as far as the
// file system answers (third-party and NAS file systems may lack the id classes). Only an
// answer that the class is missing, on the first query, moves on to the next.
const int kExtdClass = 60, kIdBothClass = 37, kBothClass = 3;

class ListingForms : public qt::HooksTest {};

TEST_F(ListingForms, AFileSystemWithoutTheIdClassesIsListedByName) {
    const uint32_t kInvalidClass = 0xC0000003, kInvalidParameter = 0xC000000D, kNotSupported = 0xC00000BB,
                   kDenied = 0xC0000022;
    struct Row {
        const char* what;
        std::map<int, uint32_t> answers;
        int result;     // 0: listed; else the listing fails with `error`
        bool idsKnown;
        int error;
    } rows[] = {
        {"the system's own answers", {}, 0, true, 0},
        {"no 128-bit class", {{kExtdClass, kInvalidClass}}, 0, true, 0},
        {"no id class: invalid class", {{kExtdClass, kInvalidClass}, {kIdBothClass, kInvalidClass}}, 0, false, 0},
        {"no id class: invalid parameter", {{kExtdClass, kInvalidParameter}, {kIdBothClass, kInvalidParameter}}, 0, false, 0},
        {"no id class: not supported", {{kExtdClass, kNotSupported}, {kIdBothClass, kNotSupported}}, 0, false, 0},
        {"access denied is no missing class", {{kExtdClass, kInvalidClass}, {kIdBothClass, kDenied}}, -1, false, EACCES},
        {"no class at all", {{kExtdClass, kNotSupported}, {kIdBothClass, kNotSupported}, {kBothClass, kNotSupported}},
         -1, false, ENOSYS},
    };
    std::map<int, uint32_t> classAnswers;
    plat::g_answers.listClass = [&](int infoClass) {
        auto it = classAnswers.find(infoClass);
        return it == classAnswers.end() ? 0 : static_cast<int32_t>(it->second);
    };
    qt::TempDir dir;
    qt::WriteBytes(dir / "file", "file");
    qt::MakeDir(dir / "folder");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        classAnswers = row.answers;
        plat::Folder f;
        plat::ObjectInfo folderInfo;
        ASSERT_TRUE(plat::OpenFolder(dir.path().c_str(), &f, &folderInfo).ok());
        std::map<std::string, plat::Entry> listed;
        plat::Entry e;
        bool end = false;
        plat::Status r;
        while ((r = plat::ReadFolder(f, &e, &end)).ok() && !end) listed[e.name] = e;
        if (row.result == 0) {
            EXPECT_TRUE(r.ok());
            EXPECT_TRUE(end);
            ASSERT_EQ(listed.size(), 2u);
            EXPECT_EQ(listed["file"].kind, plat::kObjectFile);
            EXPECT_EQ(listed["folder"].kind, plat::kObjectFolder);
            for (const char* name : {"file", "folder"}) {
                plat::Object o;
                plat::ObjectInfo opened;
                ASSERT_TRUE(plat::OpenObject(f, name, &o, &opened).ok());
                plat::CloseObject(o);
                if (row.idsKnown) {
                    EXPECT_TRUE(plat::SameObject(listed[name].id, opened.id)) << name;
                } else {
                    EXPECT_EQ(listed[name].id.file, 0u) << name;
                }
            }
        } else {
            EXPECT_EQ(r.outcome(), plat::kFailed);
            EXPECT_EQ(r.error(), row.error);
        }
        plat::CloseFolder(f);
    }
    // A walk over a listing without ids erases the whole tree.
    classAnswers = {{kExtdClass, kNotSupported}, {kIdBothClass, kNotSupported}};
    qt::WriteBytes(qt::Join(dir / "folder", "inner"), qt::Marker(5000, "INNER-"));
    EraseOutcome outcome = RunEraseCommand(dir.path().c_str(), 0, 1, nullptr, false);
    EXPECT_TRUE(outcome.ok) << StepName(outcome.step) << " " << outcome.path;
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}
#endif

#ifndef _WIN32
// ------------------------------------------------------------------ exFAT and FAT through FUSE
// Their drivers list every entry under FUSE's unknown number, and neither has links nor a
// rename that refuses a taken name: the walk knows an entry by a look at its name, and the
// rename goes by a plain rename. A file swapped in under the chosen file's name at any point,
// or a folder under a listed sub-folder's, is still refused and keeps its bytes and its name.
// The swap moves the chosen object away and another of the same volume in. (fusefat loses a
// folder's entries when the folder is renamed, measured: on FAT32 only files are swapped.)
TEST_F(RaceTest, OnExfatAndFatThroughFuseAnObjectSwappedInIsRefusedAndKept) {
    qt::LoopVolume exfat({"exfat-fuse", 32});
    QT_MOUNT_OR_SKIP(exfat);
    qt::LoopVolume fat({"fusefat", 40, "-F 32"});
    QT_MOUNT_OR_SKIP(fat);
    const struct {
        const char* what;
        const qt::LoopVolume* volume;
        plat::RacePoint point;
        bool folderMode;
        const char* name;  // the tree's child that is swapped: the file "victim" or the folder "sub"
    } rows[] = {
        {"exFAT walk: a sub-folder after its listing", &exfat, plat::kRaceListed, true, "sub"},
        {"exFAT walk: before the open", &exfat, plat::kRaceBeforeOpen, true, "victim"},
        {"exFAT walk: before the data open", &exfat, plat::kRaceBeforeData, true, "victim"},
        {"exFAT file: before the data open", &exfat, plat::kRaceBeforeData, false, "victim"},
        {"exFAT walk: before the rename", &exfat, plat::kRaceBeforeRename, true, "victim"},
        {"exFAT file: before the rename", &exfat, plat::kRaceBeforeRename, false, "victim"},
        {"exFAT walk: in the rename", &exfat, plat::kRaceInRename, true, "victim"},
        {"exFAT file: in the rename", &exfat, plat::kRaceInRename, false, "victim"},
        {"FAT32 walk: before the open", &fat, plat::kRaceBeforeOpen, true, "victim"},
        {"FAT32 walk: before the data open", &fat, plat::kRaceBeforeData, true, "victim"},
        {"FAT32 file: before the data open", &fat, plat::kRaceBeforeData, false, "victim"},
        {"FAT32 walk: before the rename", &fat, plat::kRaceBeforeRename, true, "victim"},
        {"FAT32 file: before the rename", &fat, plat::kRaceBeforeRename, false, "victim"},
        {"FAT32 walk: in the rename", &fat, plat::kRaceInRename, true, "victim"},
        {"FAT32 file: in the rename", &fat, plat::kRaceInRename, false, "victim"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string tree = *row.volume / "tree", away = *row.volume / "away", outside = *row.volume / "outside";
        for (const std::string& d : {tree, away, outside}) qt::MakeDir(d);
        const bool folder = std::string(row.name) == "sub";
        const std::string chosen = qt::Join(tree, row.name), newcomer = qt::Join(outside, row.name);
        // The bytes that must stay as they are: the newcomer's, and those of the chosen file
        // where nothing of it was to be written yet.
        const std::string chosenFile = folder ? qt::Join(chosen, "inner") : chosen;
        const std::string newcomerFile = folder ? qt::Join(newcomer, "bait") : newcomer;
        if (folder) {
            qt::MakeDir(chosen);
            qt::MakeDir(newcomer);
        }
        qt::WriteBytes(chosenFile, qt::Marker(6000, "INSIDE-"));
        qt::WriteBytes(newcomerFile, qt::Marker(6000, "NEWCOMER-"));
        bool moved = false;
        Swap swap{row.point, row.name, [&] {
                      moved = std::rename(chosen.c_str(), qt::Join(away, row.name).c_str()) == 0 &&
                              std::rename(newcomer.c_str(), chosen.c_str()) == 0;
                  }};
        g_swap = &swap;
        EraseOutcome outcome = RunEraseCommand(row.folderMode ? tree.c_str() : chosen.c_str(), 0, row.folderMode ? 1 : 0,
                                               nullptr, false);
        g_swap = nullptr;
        EXPECT_TRUE(swap.done);
        EXPECT_TRUE(moved);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(StepName(outcome.step), StepName(EraseStep::kChanged)) << outcome.path;
        EXPECT_TRUE(qt::ReadBytes(folder ? qt::Join(chosen, "bait") : chosen) == qt::Marker(6000, "NEWCOMER-"));
        EXPECT_EQ(qt::ListDir(tree), std::vector<std::string>{row.name});
        if (folder) {
            EXPECT_EQ(qt::ListDir(chosen), std::vector<std::string>{"bait"});
        }
        // Refused before anything was written: the chosen object keeps its bytes where it went.
        if (row.point == plat::kRaceBeforeOpen || row.point == plat::kRaceListed) {
            const std::string went = qt::Join(away, folder ? std::string(row.name) + "/inner" : std::string(row.name));
            EXPECT_TRUE(qt::ReadBytes(went) == qt::Marker(6000, "INSIDE-"));
        }
        std::error_code ec;
        for (const std::string& d : {tree, away, outside}) fs::remove_all(qt::Fs(d), ec);
    }
}
#endif

}  // namespace
