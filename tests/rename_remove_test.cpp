// The random rename and removal.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "erase_calls.h"
#include "support.h"

namespace {

bool IsName14(const std::string& name) {
    if (name.size() != 14) return false;
    for (unsigned char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

TEST(RenameAndRemove, AFileGetsARandomNameInItsOwnFolderAndGoes) {
    qt::TempDir dir;
    std::string path = dir / "secret.txt";
    qt::WriteBytes(path, "secret");
    // Keep the name it passes through: the collision check sees it before the rename.
    std::string expected = qt::NameAfterSeed(7);
    plat::SeedRandom(7);
    CEraser e(nullptr);
    EXPECT_EQ(qt::RenameAndRemove(e, path.c_str()), 1);
    EXPECT_FALSE(qt::Exists(path));
    EXPECT_FALSE(qt::Exists(dir / expected));
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
    EXPECT_TRUE(IsName14(expected));
}

TEST(RenameAndRemove, NameShapeAndPlaceWhenRemovalFails) {
    // A folder with an entry keeps its random name: its new name is visible then.
    qt::TempDir dir;
    std::string sub = dir / "full";
    qt::MakeDir(sub);
    qt::WriteBytes(qt::Join(sub, "inside"), "x");
    CEraser e(nullptr);
    plat::SeedRandom(99);
    EXPECT_EQ(qt::RenameAndRemove(e, sub.c_str()), 0);
    std::vector<std::string> names = qt::ListDir(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(IsName14(names[0])) << names[0];
    EXPECT_EQ(names[0], qt::NameAfterSeed(99));
    EXPECT_EQ(qt::ReadBytes(qt::Join(dir / names[0], "inside")), "x");
}

TEST(RenameAndRemove, AnEmptyFolderIsRemoved) {
    qt::TempDir dir;
    std::string sub = dir / "empty";
    qt::MakeDir(sub);
    CEraser e(nullptr);
    EXPECT_EQ(qt::RenameAndRemove(e, sub.c_str()), 1);
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}

TEST(RenameAndRemove, AnExistingNameIsNeverReplacedAWholeNewNameIsDrawn) {
    qt::TempDir dir;
    // The first candidate after this seed already exists; it must keep its bytes.
    std::string first = qt::NameAfterSeed(2024);
    qt::WriteBytes(dir / first, "bystander");
    std::string path = dir / "victim";
    qt::WriteBytes(path, "victim");
    plat::SeedRandom(2024);
    CEraser e(nullptr);
    EXPECT_EQ(qt::RenameAndRemove(e, path.c_str()), 1);
    EXPECT_EQ(qt::ReadBytes(dir / first), "bystander");
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{first});
}

// Renames a child of dir through the platform's object rename.
// Its outcome: 0 (done), or kNameTaken, kFailed...; -10 when the folder would not open.
int RenameChildIn(const std::string& dir, const char* from, const char* to) {
    plat::Folder f;
    plat::ObjectInfo info;
    if (!plat::OpenFolder(dir.c_str(), &f, &info).ok()) return -10;
    plat::Object o;
    plat::Status r = plat::OpenObject(f, from, &o, &info);
    if (r.ok()) {
        r = plat::RenameObject(f, o, from, to);
        plat::CloseObject(o);
    }
    plat::CloseFolder(f);
    return r.outcome();
}
int RenameChild(const qt::TempDir& dir, const char* from, const char* to) { return RenameChildIn(dir.path(), from, to); }

TEST(RenameAndRemove, RenameNeverReplacesOnThePlatform) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "a", "a");
    qt::WriteBytes(dir / "b", "b");
    EXPECT_NE(RenameChild(dir, "a", "b"), 0);
    EXPECT_EQ(qt::ReadBytes(dir / "b"), "b");
    EXPECT_EQ(qt::ReadBytes(dir / "a"), "a");
    qt::MakeDir(dir / "d1");
    qt::MakeDir(dir / "d2");
    EXPECT_NE(RenameChild(dir, "d1", "d2"), 0);
    EXPECT_EQ(RenameChild(dir, "d1", "d3"), 0);
    EXPECT_TRUE(qt::Exists(dir / "d3"));
}

TEST(RenameAndRemove, NullMissingAndOverlongPathsChangeNothing) {
    qt::TempDir dir;
    CEraser e(nullptr);
    EXPECT_EQ(qt::RenameAndRemove(e, nullptr), 0);
    EXPECT_EQ(qt::RenameAndRemove(e, (dir / "missing").c_str()), 0);
    // Memory short for the new name: the file keeps its old name.
    std::string path = dir / "kept";
    qt::WriteBytes(path, "kept");
    plat::g_hooks.alloc = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(qt::RenameAndRemove(e, path.c_str()), 0);
    plat::g_hooks = plat::Hooks();
    EXPECT_EQ(qt::ReadBytes(path), "kept");
}

// The rename's "is this name taken" answer: taken, free, or a lookup that failed.
TEST(RenameAndRemove, NameLookupTellsTakenFreeAndFailed) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "file", "x");
    qt::MakeDir(dir / "folder");
    plat::Folder f;
    plat::ObjectInfo info;
    ASSERT_TRUE(plat::OpenFolder(dir.path().c_str(), &f, &info).ok());
    const struct {
        const char* name;
        bool taken;
    } rows[] = {{"file", true}, {"folder", true}, {"missing", false}};
    for (const auto& row : rows) {
        bool taken = !row.taken;
        EXPECT_TRUE(plat::NameExists(f, row.name, &taken).ok()) << row.name;
        EXPECT_EQ(taken, row.taken) << row.name;
    }
    plat::g_hooks.lookup = [] { return EIO; };
    bool taken = true;
    plat::Status r = plat::NameExists(f, "missing", &taken);
    EXPECT_EQ(r.outcome(), plat::kFailed);
    EXPECT_EQ(r.error(), EIO);
    EXPECT_FALSE(taken);
    plat::g_hooks = plat::Hooks();
    plat::CloseFolder(f);
}

// A lookup that fails for every name (a removed disk, a dropped share) ends the rename with
// the lookup's reason; the file keeps its name. The hook gives in after many failures, so a
// loop that took a failure for "taken" ends too, with the wrong outcome, rather than hanging.
TEST(RenameAndRemove, AFailingNameLookupFailsTheRenameInsteadOfSpinning) {
    if (plat::kRenameTellsTaken)
        GTEST_SKIP() << "the rename itself refuses a taken name here, so no lookup comes before it; "
                        "AFailingRenameIsNotRetriedUnderAnotherName covers its failure";
    qt::TempDir dir;
    std::string path = dir / "kept";
    qt::WriteBytes(path, "kept");
    int lookups = 0;
    plat::g_hooks.lookup = [&] { return ++lookups <= 1000 ? EIO : 0; };
    CEraser e(nullptr);
    int r = qt::RenameAndRemove(e, path.c_str());
    plat::g_hooks = plat::Hooks();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(StepName(e.Outcome().step), StepName(EraseStep::kRename));
    EXPECT_EQ(e.Outcome().error, EIO);
    EXPECT_EQ(qt::ReadBytes(path), "kept");
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"kept"});
}

// A rename that fails for any reason but a taken name (a full folder, a dropped volume) ends
// with that reason; drawing another name would fail the same way. The hook gives in after
// many failures, so a loop that retried ends too, with the wrong outcome, rather than hanging.
TEST(RenameAndRemove, AFailingRenameIsNotRetriedUnderAnotherName) {
    qt::TempDir dir;
    std::string path = dir / "kept";
    qt::WriteBytes(path, "kept");
    int renames = 0;
    plat::g_hooks.rename = [&] { return ++renames <= 1000 ? EIO : 0; };
    CEraser e(nullptr);
    int r = qt::RenameAndRemove(e, path.c_str());
    plat::g_hooks = plat::Hooks();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(StepName(e.Outcome().step), StepName(EraseStep::kRename));
    EXPECT_EQ(e.Outcome().error, EIO);
    EXPECT_EQ(qt::ReadBytes(path), "kept");
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"kept"});
}

// The platform's own answer for a taken new name, where it gives one: nothing moves and
// nothing is replaced, for a file and for a folder.
TEST(RenameAndRemove, ATakenNewNameIsToldAsTaken) {
    if (!plat::kRenameTellsTaken)
        GTEST_SKIP() << "the rename here fails a taken name like any other reason; the name is looked up first";
    qt::TempDir dir;
    qt::WriteBytes(dir / "a", "a");
    qt::WriteBytes(dir / "b", "b");
    qt::MakeDir(dir / "d1");
    qt::MakeDir(dir / "d2");
    EXPECT_EQ(RenameChild(dir, "a", "b"), plat::kNameTaken);
    EXPECT_EQ(RenameChild(dir, "a", "d2"), plat::kNameTaken);
    EXPECT_EQ(RenameChild(dir, "d1", "d2"), plat::kNameTaken);
    EXPECT_EQ(RenameChild(dir, "d1", "b"), plat::kNameTaken);
    EXPECT_EQ(qt::ReadBytes(dir / "a"), "a");
    EXPECT_EQ(qt::ReadBytes(dir / "b"), "b");
    EXPECT_EQ(qt::ListDir(dir.path()), (std::vector<std::string>{"a", "b", "d1", "d2"}));
}

TEST(RenameAndRemove, APathWithoutSeparatorGetsABareNameInTheCurrentFolder) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "bare", "bare");
    int r;
    {
        qt::InFolder in(dir.path());
        CEraser e(nullptr);
        r = qt::RenameAndRemove(e, "bare");
    }
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}

#ifndef _WIN32
// exFAT and FAT through FUSE refuse the rename's no-replace flag and have no links: the rename
// there is a plain one, and still never replaces what bears the new name, also where the
// open file's own link through /proc cannot be tried and only the link by name tells.
TEST(RenameAndRemove, OnExfatAndFatThroughFuseATakenNameIsNeverReplaced) {
    qt::LoopVolume exfat({"exfat-fuse", 32});
    QT_MOUNT_OR_SKIP(exfat);
    qt::LoopVolume fat({"fusefat", 40, "-F 32"});
    QT_MOUNT_OR_SKIP(fat);
    const struct {
        const char* what;
        const qt::LoopVolume* volume;
        bool proc;
    } rows[] = {
        {"exFAT", &exfat, true},
        {"exFAT without /proc", &exfat, false},
        {"FAT32", &fat, true},
        {"FAT32 without /proc", &fat, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const qt::LoopVolume* volume = row.volume;
        plat::g_answers.procFd = row.proc ? std::function<int()>() : [] { return ENOENT; };
        const std::string dir = *volume / "dir";
        qt::MakeDir(dir);
        qt::WriteBytes(qt::Join(dir, "a"), "a");
        qt::WriteBytes(qt::Join(dir, "b"), "b");
        qt::MakeDir(qt::Join(dir, "d1"));
        qt::MakeDir(qt::Join(dir, "d2"));
        EXPECT_EQ(RenameChildIn(dir, "a", "b"), plat::kNameTaken);
        EXPECT_EQ(RenameChildIn(dir, "a", "d2"), plat::kNameTaken);
        EXPECT_EQ(RenameChildIn(dir, "d1", "d2"), plat::kNameTaken);
        EXPECT_EQ(RenameChildIn(dir, "d1", "b"), plat::kNameTaken);
        EXPECT_EQ(qt::ReadBytes(qt::Join(dir, "a")), "a");
        EXPECT_EQ(qt::ReadBytes(qt::Join(dir, "b")), "b");
        EXPECT_EQ(qt::ListDir(dir), (std::vector<std::string>{"a", "b", "d1", "d2"}));
        EXPECT_EQ(RenameChildIn(dir, "a", "c"), 0);
        EXPECT_EQ(qt::ReadBytes(qt::Join(dir, "c")), "a");

        // The random name's first candidate is taken: a whole new name is drawn.
        const std::string first = qt::NameAfterSeed(2024);
        qt::WriteBytes(qt::Join(dir, first), "bystander");
        plat::SeedRandom(2024);
        CEraser e(nullptr);
        EXPECT_EQ(qt::RenameAndRemove(e, qt::Join(dir, "c").c_str()), 1);
        EXPECT_EQ(qt::ReadBytes(qt::Join(dir, first)), "bystander");
        std::vector<std::string> left = qt::ListDir(dir), expected = {"b", "d1", "d2", first};
        std::sort(left.begin(), left.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
        plat::g_answers.procFd = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(qt::Fs(dir), ec);
    }
}
#endif

}  // namespace
