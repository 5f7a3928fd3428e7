// The folder walk and the erase command.
#include <algorithm>
#include <cstring>
#include <map>

#include "support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

// Records the count texts and the files in the order the walk reached them.
class WalkRecorder : public ICountLabel {
public:
    void SetText(const char* text) override { texts.push_back(text); }
    void ShowFile(const char* path) override { files.push_back(path); }
    std::vector<std::string> Counts() const {
        std::vector<std::string> c;
        for (const std::string& t : texts)
            if (!t.empty()) c.push_back(t);
        return c;
    }
    std::vector<std::string> texts, files;
};

std::vector<std::string> CountsUpTo(int n) {
    std::vector<std::string> c;
    for (int i = 1; i <= n; ++i) c.push_back(qt::CountText(i));
    return c;
}

// a (2 files), a/b (2 files), a/b/c (1 file)
void MakeTree(const std::string& a) {
    qt::MakeDir(a);
    qt::MakeDir(qt::Join(a, "b"));
    qt::MakeDir(qt::Join(a, "b/c"));
    for (const char* f : {"f1", "f2", "b/f3", "b/f4", "b/c/f5"}) qt::WriteBytes(qt::Join(a, f), qt::Marker(5000, f));
}

TEST(EraseFolder, ATreeIsEmptiedDepthFirstAndTheChosenFolderStays) {
    for (bool trailing : {false, true}) {
        SCOPED_TRACE(trailing ? "with a trailing separator" : "without");
        qt::TempDir dir;
        std::string a = dir / "a";
        MakeTree(a);
        qt::ProgressRecorder bar;
        WalkRecorder label;
        std::string chosen = trailing ? a + plat::kSep : a;
        EXPECT_EQ(RunErase(chosen.c_str(), 0, 1, &bar, &label), 1);
        EXPECT_TRUE(qt::Exists(a));
        EXPECT_TRUE(qt::ListDir(a).empty());
        EXPECT_EQ(label.Counts(), CountsUpTo(5));  // the count runs on across the levels
        ASSERT_EQ(label.files.size(), 5u);
        const std::string doubled(2, plat::kSep);
        for (const std::string& f : label.files) {
            EXPECT_EQ(f.find(doubled), std::string::npos) << f;
            EXPECT_EQ(f.compare(0, a.size() + 1, a + plat::kSep), 0) << f;
        }
        EXPECT_EQ(bar.pos, 0);
        EXPECT_EQ(label.texts.back(), "");
    }
}

TEST(EraseFolder, WrongOrMissingFoldersEraseNothing) {
    qt::TempDir dir;
    std::string file = dir / "file";
    qt::WriteBytes(file, "file");
    for (const std::string& path : {file, dir / "missing", std::string(""), std::string(1100, 'a')}) {
        WalkRecorder label;
        CEraser e(nullptr, &label);
        EXPECT_EQ(e.EraseFolder(path.c_str(), 0), 0) << path.substr(0, 40);
        EXPECT_EQ(e.m_nFileCount, 0);
        EXPECT_TRUE(label.texts.empty());
    }
    EXPECT_EQ(qt::ReadBytes(file), "file");
    EXPECT_EQ(CEraser(nullptr, nullptr).EraseFolder(nullptr, 0), 0);
}

TEST(EraseFolder, AnEmptyPathNeverEnumeratesTheCurrentFolder) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "bystander", "bystander");
    int r;
    {
        qt::InFolder in(dir.path());
        r = RunErase("", 0, 1, nullptr, nullptr);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(qt::ReadBytes(dir / "bystander"), "bystander");
}

TEST(EraseFolder, AnEmptyFolderSucceedsAndLeavesTheLabelAlone) {
    qt::TempDir dir;
    WalkRecorder label;
    qt::ProgressRecorder bar;
    EXPECT_EQ(RunErase(dir.path().c_str(), 4, 1, &bar, &label), 1);
    EXPECT_TRUE(label.texts.empty());
    EXPECT_TRUE(bar.calls.empty());
    EXPECT_TRUE(qt::Exists(dir.path()));
}

TEST(EraseFolder, TheFirstFailureEndsTheWholeWalk) {
    qt::TempDir dir;
    std::string x = dir / "x";
    qt::MakeDir(x);
    const std::vector<std::string> names = {"n1", "n2", "n3", "n4", "n5", "n6"};
    for (const std::string& n : names) qt::WriteBytes(qt::Join(x, n), "data " + n);
    // The enumeration's own order decides which files come before the failing one.
    std::vector<std::string> order;
    plat::FindData d;
    plat::FindHandle h = plat::FindFirst(qt::Join(x, "*.*").c_str(), &d);
    ASSERT_NE(h, nullptr);
    do {
        if (!(d.attributes & plat::kAttrDirectory)) order.push_back(d.name);
    } while (plat::FindNext(h, &d) == 1);
    plat::FindClose(h);
    ASSERT_EQ(order.size(), names.size());
    const size_t k = 3;  // the third file refuses

    WalkRecorder label;
    CEraser e(nullptr, &label);
    int r;
    {
        qt::WriteBlocked blocked(qt::Join(x, order[k - 1]));
        r = e.EraseFolder(dir.path().c_str(), 0);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(e.m_nFileCount, static_cast<int>(k));
    EXPECT_EQ(label.Counts(), CountsUpTo(k));
    EXPECT_TRUE(qt::Exists(x));  // the folders on the way stay
    for (size_t i = 0; i < order.size(); ++i) {
        std::string p = qt::Join(x, order[i]);
        if (i + 1 < k)
            EXPECT_FALSE(qt::Exists(p)) << p;
        else
            EXPECT_EQ(qt::ReadBytes(p), "data " + order[i]) << p;
    }
}

TEST(EraseFolder, AFolderThatCannotBeRemovedDoesNotFailTheWalk) {
    qt::TempDir dir;
    std::string a = dir / "a";
    qt::MakeDir(a);
    qt::MakeDir(qt::Join(a, "b"));
    qt::WriteBytes(qt::Join(a, "b/f"), "f");
    CEraser e(nullptr, nullptr);
    int r;
#ifdef _WIN32
    // An open handle without delete sharing keeps the folder in place.
    HANDLE hold = CreateFileA(qt::Join(a, "b").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    r = e.EraseFolder(a.c_str(), 0);
    CloseHandle(hold);
#else
    // Without write permission on a, b cannot leave it.
    chmod(a.c_str(), 0555);
    {
        qt::Unprivileged unprivileged;
        r = e.EraseFolder(a.c_str(), 0);
    }
    chmod(a.c_str(), 0777);
#endif
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(qt::Exists(qt::Join(a, "b")));
    EXPECT_TRUE(qt::ListDir(qt::Join(a, "b")).empty());
}

TEST(EraseFolder, HiddenAndSystemFilesAreErasedLikeAnyOther) {
    qt::TempDir dir;
    std::string hidden = dir / ".hidden";
    std::string system = dir / "system.sys";
    qt::WriteBytes(hidden, "h");
    qt::WriteBytes(system, "s");
#ifdef _WIN32
    SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA(system.c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
#endif
    EXPECT_EQ(RunErase(dir.path().c_str(), 0, 1, nullptr, nullptr), 1);
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}

TEST(EraseCommand, EachCommandCountsFromZeroAndSeedsAnew) {
    for (int round = 0; round < 2; ++round) {
        qt::TempDir dir;
        qt::WriteBytes(dir / "1", "1");
        qt::WriteBytes(dir / "2", "2");
        WalkRecorder label;
        EXPECT_EQ(RunErase(dir.path().c_str(), 0, 1, nullptr, &label), 1);
        EXPECT_EQ(label.Counts(), CountsUpTo(2));
    }
    // The seed is the process id XOR the time: the generator continues from it.
    plat::SeedRandom(1);
    uint32_t before = static_cast<uint32_t>(plat::TimeNow());
    EXPECT_EQ(RunErase(nullptr, 0, 0, nullptr, nullptr), 1);
    int drawn = plat::Random();
    uint32_t after = static_cast<uint32_t>(plat::TimeNow());
    std::vector<int> expected;
    for (uint32_t t = before; t <= after; ++t) {
        plat::SeedRandom(plat::ProcessId() ^ t);
        expected.push_back(plat::Random());
    }
    EXPECT_NE(std::find(expected.begin(), expected.end(), drawn), expected.end());
}

TEST(EraseCommand, FileModeNeverWalksOrCounts) {
    qt::TempDir dir;
    std::string f = dir / "f";
    qt::WriteBytes(f, "f");
    WalkRecorder label;
    EXPECT_EQ(RunErase(f.c_str(), 0, 0, nullptr, &label), 1);
    EXPECT_FALSE(qt::Exists(f));
    EXPECT_EQ(label.Counts(), std::vector<std::string>{});
    EXPECT_EQ(RunErase("", 0, 0, nullptr, &label), 0);  // an empty path names no file
    EXPECT_EQ(RunErase(dir.path().c_str(), 0, 0, nullptr, &label), 1);  // a folder given as a file: removed if empty
}

TEST(EraseFolder, LinksArePathsOutOfTheTreeAndAreNeverFollowed) {
    qt::TempDir outside;
    std::string keepDir = outside / "keep";
    qt::MakeDir(keepDir);
    qt::WriteBytes(qt::Join(keepDir, "inner"), "inner bytes");
    qt::WriteBytes(outside / "file", "file bytes");
    qt::TempDir dir;
    if (!qt::MakeSymlink(keepDir, dir / "dirlink", true) || !qt::MakeSymlink(outside / "file", dir / "filelink", false))
        GTEST_SKIP() << "this system cannot make symbolic links here";
    qt::WriteBytes(dir / "own", "own");
    EXPECT_EQ(RunErase(dir.path().c_str(), 0, 1, nullptr, nullptr), 1);
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
    EXPECT_EQ(qt::ReadBytes(qt::Join(keepDir, "inner")), "inner bytes");
    EXPECT_EQ(qt::ReadBytes(outside / "file"), "file bytes");
}

TEST(EraseFolder, PathsThatDoNotFitAreRefusedNotCut) {
    // A folder whose path fits with "*.*" but whose entry's path would not.
    qt::TempDir dir;
    std::string deep = dir.path();
    while (deep.size() < 1000) {
        deep = qt::Join(deep, std::string(std::min<size_t>(100, 1030 - deep.size()), 'L'));
#ifdef _WIN32
        if (!CreateDirectoryA(deep.c_str(), nullptr))
            GTEST_SKIP() << "the system's ANSI calls refuse paths of " << deep.size()
                         << " bytes, below the walk's own limit (the over-long case is covered by WrongOrMissingFoldersEraseNothing)";
#else
        qt::MakeDir(deep);
#endif
    }
    ASSERT_LE(deep.size() + 5, 1040u);
    std::string longName(1040 - deep.size(), 'n');
    std::string file = deep + plat::kSep + longName;
    qt::WriteBytes(file, "too long");
    ASSERT_EQ(qt::ReadBytes(file), "too long");
    CEraser e(nullptr, nullptr);
    EXPECT_EQ(e.EraseFolder(deep.c_str(), 0), 0);
    EXPECT_EQ(e.m_nFileCount, 0);
    EXPECT_EQ(qt::ReadBytes(file), "too long");
}

// One-letter folders while a file's random 14-character name in the deepest one still fits
// in the limit. Returns the number of levels.
int MakeDeepTree(const std::string& root, size_t limit) {
    std::string path = root;
    int levels = 0;
    while (path.size() + 2 + 1 + 14 + 1 <= limit) {
        std::string next = qt::Join(path, "d");
#ifdef _WIN32
        if (!CreateDirectoryA(next.c_str(), nullptr)) break;
#else
        qt::MakeDir(next);
#endif
        path = next;
        ++levels;
    }
    qt::WriteBytes(qt::Join(path, "f"), "deep");
    return levels;
}

struct DeepWalk {
    std::string root;
    int result = -1;
    WalkRecorder label;
};

#ifdef _WIN32
TEST(EraseFolder, TheDeepestTreeTheSystemAllowsIsWalkedOnTheMainThread) {
    qt::TempDir dir;
    // The system's ANSI calls take paths of up to MAX_PATH bytes, fewer than the walk's 1040.
    int levels = MakeDeepTree(dir.path(), MAX_PATH);
    ASSERT_GT(levels, 100);
    DeepWalk walk;
    walk.result = RunErase(dir.path().c_str(), 0, 1, nullptr, &walk.label);
    EXPECT_EQ(walk.result, 1);
    EXPECT_EQ(walk.label.Counts(), CountsUpTo(1));
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}
#else
TEST(EraseFolder, TheDeepestTreeThatFitsIsWalkedInAWindowsSizedStack) {
    qt::TempDir dir;
    int levels = MakeDeepTree(dir.path(), 1040);
    ASSERT_GT(levels, 500);
    // The main thread of a Windows program has 1 MiB of stack.
    DeepWalk walk;
    walk.root = dir.path();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, [](void* p) -> void* {
        DeepWalk* w = static_cast<DeepWalk*>(p);
        w->result = RunErase(w->root.c_str(), 0, 1, nullptr, &w->label);
        return nullptr;
    }, &walk), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(walk.result, 1);
    EXPECT_EQ(walk.label.Counts(), CountsUpTo(1));
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}
#endif

}  // namespace
