// The folder walk and the erase command.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "erase_calls.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

// Records the count label's texts, as the dialog shows them, and the files in the order the
// walk reached them.
class WalkRecorder : public IEraseEvents {
public:
    void FileStarted(int index, const char* path) override {
        view.FileStarted(index, path);
        if (path) files.push_back(path);
    }
    void StepDone() override { view.StepDone(); }
    void DataErased() override { view.DataErased(); }
    std::vector<std::string> Counts() const {
        std::vector<std::string> c;
        for (const std::string& t : counts.texts)
            if (!t.empty()) c.push_back(t);
        return c;
    }
    const std::vector<std::string>& texts = counts.texts;
    std::vector<std::string> files;
    qt::LabelRecorder counts;
    CEraseProgress view{nullptr, &counts};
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
        label.view = CEraseProgress(&bar, &label.counts);
        EXPECT_EQ(qt::DialogErase(chosen.c_str(), 0, 1, &label), 1);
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
        CEraser e(&label);
        EXPECT_EQ(e.EraseFolder(path.c_str(), 0), 0) << path.substr(0, 40);
        EXPECT_EQ(e.FileCount(), 0);
        EXPECT_TRUE(label.texts.empty());
    }
    EXPECT_EQ(qt::ReadBytes(file), "file");
    EXPECT_EQ(CEraser(nullptr).EraseFolder(nullptr, 0), 0);
}

TEST(EraseFolder, AnEmptyPathNeverEnumeratesTheCurrentFolder) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "bystander", "bystander");
    int r;
    {
        qt::InFolder in(dir.path());
        r = qt::DialogErase("", 0, 1, nullptr);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(qt::ReadBytes(dir / "bystander"), "bystander");
}

TEST(EraseFolder, AnEmptyFolderSucceedsAndLeavesTheLabelAlone) {
    qt::TempDir dir;
    WalkRecorder label;
    qt::ProgressRecorder bar;
    label.view = CEraseProgress(&bar, &label.counts);
    EXPECT_EQ(qt::DialogErase(dir.path().c_str(), 4, 1, &label), 1);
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
    plat::Folder f;
    plat::ObjectInfo info;
    ASSERT_TRUE(plat::OpenFolder(x.c_str(), &f, &info).ok());
    plat::Entry d;
    bool end = false;
    while (plat::ReadFolder(f, &d, &end).ok() && !end)
        if (d.kind != plat::kObjectFolder) order.push_back(d.name);
    plat::CloseFolder(f);
    ASSERT_EQ(order.size(), names.size());
    const size_t k = 3;  // the third file refuses

    WalkRecorder label;
    CEraser e(&label);
    int r;
    {
        qt::WriteBlocked blocked(qt::Join(x, order[k - 1]));
        r = e.EraseFolder(dir.path().c_str(), 0);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(e.FileCount(), static_cast<int>(k));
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

// A listing that breaks off is no walk to its end: the walk fails with the folder and the
// reason, and what it had not come to stays.
TEST(EraseFolder, AListingThatBreaksOffFailsTheWalk) {
    qt::TempDir dir;
    for (int i = 0; i < 8; ++i) qt::WriteBytes(dir / ("f" + std::to_string(i)), "data");
    static int s_entries;
    s_entries = 0;
    plat::g_hooks.listing = [] { return ++s_entries > 3 ? EIO : 0; };
    CEraser e(nullptr);
    int r = e.EraseFolder(dir.path().c_str(), 0);
    plat::g_hooks = plat::Hooks();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(e.Outcome().step, EraseStep::kList);
    EXPECT_EQ(e.Outcome().error, EIO);
    EXPECT_EQ(e.Outcome().path, dir.path());
    EXPECT_EQ(e.FileCount(), 3);
    EXPECT_EQ(qt::ListDir(dir.path()).size(), 5u);
}

// A walk that keeps going erases every file it can and reports each failure once, with its
// reason, as it happens; the walk still fails, and what failed stays where it was.
// Where another program (an antivirus, the indexer) holds an erased file, its random name
// stays until it lets go, and a later batch of the listing may show it: the walk knows the
// names it gave, and such a file is done, not a failure. (On Windows every file is held here,
// and the classic removal Wine makes leaves each one pending under its random name.)
TEST(EraseFolder, AListedNameTheWalkGaveIsDoneNotAFailure) {
    qt::TempDir dir;
    const std::vector<std::string> names = {"a", "b", "c"};
    for (const std::string& n : names) qt::WriteBytes(dir / n, "data " + n);
#ifdef _WIN32
    std::vector<HANDLE> held;
    for (const std::string& n : names)
        held.push_back(CreateFileA((dir / n).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
#endif
    static std::string s_given;
    static int s_asked;
    s_given = qt::NameAfterSeed(7);
    s_asked = 0;
    // The given name comes up after the first file's erase, before the second file.
    plat::g_hooks.extraEntry = []() -> const char* { return ++s_asked == 2 ? s_given.c_str() : nullptr; };
    plat::SeedRandom(7);
    CEraser e(nullptr);
    int r = e.EraseFolder(dir.path().c_str(), 0);
    plat::g_hooks = plat::Hooks();
#ifdef _WIN32
    for (HANDLE h : held) CloseHandle(h);
#endif
    EXPECT_GE(s_asked, 2);
    EXPECT_EQ(r, 1) << StepName(e.Outcome().step) << " " << e.Outcome().path << ": " << std::strerror(e.Outcome().error);
    EXPECT_EQ(e.FileCount(), 3) << "the given name is no file of its own";
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}

TEST(EraseFolder, AWalkThatKeepsGoingErasesEverythingElseAndReportsEachFailure) {
    qt::TempDir dir;
    qt::TempDir outside;
    std::string x = dir / "x";
    qt::MakeDir(x);
    qt::MakeDir(qt::Join(x, "sub"));
    for (const char* n : {"a", "b", "c", "sub/d", "sub/e"}) qt::WriteBytes(qt::Join(x, n), qt::Marker(5000, n));
    qt::WriteBytes(qt::Join(x, "linked"), "shared bytes");
    ASSERT_TRUE(qt::MakeHardLink(qt::Join(x, "linked"), outside / "other-name"));
    qt::WriteBytes(qt::Join(x, "sub/blocked"), "blocked bytes");

    struct Failures : IEraseEvents {
        void Failed(const EraseOutcome& o) override { seen.push_back(o); }
        std::vector<EraseOutcome> seen;
    } events;
    CEraser e(&events, true);
    int r;
    {
        qt::WriteBlocked blocked(qt::Join(x, "sub/blocked"));
        r = e.EraseFolder(x.c_str(), 0);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(e.FileCount(), 7);
    std::map<std::string, EraseStep> failed;
    for (const EraseOutcome& o : events.seen) failed[o.path] = o.step;
    const std::map<std::string, EraseStep> expected = {
        {qt::Join(x, "linked"), EraseStep::kHardLinks},
        {qt::Join(x, "sub/blocked"), EraseStep::kOpen},
    };
    EXPECT_EQ(events.seen.size(), expected.size());
    EXPECT_TRUE(failed == expected);
    // Everything else is gone; the blocked file and the folder that holds it stay.
    EXPECT_EQ(qt::ListDir(x), std::vector<std::string>{"sub"});
    EXPECT_EQ(qt::ListDir(qt::Join(x, "sub")), std::vector<std::string>{"blocked"});
    EXPECT_EQ(qt::ReadBytes(qt::Join(x, "sub/blocked")), "blocked bytes");
    EXPECT_EQ(qt::ReadBytes(outside / "other-name"), "shared bytes");
}

TEST(EraseFolder, AFolderThatCannotBeRemovedDoesNotFailTheWalk) {
    qt::TempDir dir;
    std::string a = dir / "a";
    qt::MakeDir(a);
    qt::MakeDir(qt::Join(a, "b"));
    qt::WriteBytes(qt::Join(a, "b/f"), "f");
    CEraser e(nullptr);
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

// Records what the walk noticed without failing.
struct NoticeRecorder : IEraseEvents {
    void Failed(const EraseOutcome& o) override { failed.push_back(o); }
    void Noticed(const EraseNotice& o) override { noticed.push_back(o); }
    std::vector<EraseOutcome> failed;
    std::vector<EraseNotice> noticed;
};

// An emptied folder that cannot be removed is told once, with the system's reason; the folders
// above it, which it keeps from being empty, are not told again.
TEST(EraseFolder, AnEmptiedFolderThatStaysIsNoticedOnceWithItsReason) {
    for (const char* kept : {"b", "b/c"}) {
        SCOPED_TRACE(kept);
        qt::TempDir dir;
        std::string a = dir / "a";
        qt::MakeDir(a);
        qt::MakeDir(qt::Join(a, "b"));
        qt::MakeDir(qt::Join(a, "b/c"));
        qt::WriteBytes(qt::Join(a, "b/c/f"), "f");
        qt::WriteBytes(qt::Join(a, "b/c/g"), "g");
        const std::string stays = qt::Join(a, kept);
        const std::string holder = stays.substr(0, stays.find_last_of("/\\"));
        NoticeRecorder events;
        CEraser e(&events);
        int r;
#ifdef _WIN32
        const int reason = EBUSY;
        HANDLE hold = CreateFileA(stays.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(hold, INVALID_HANDLE_VALUE);
        r = e.EraseFolder(a.c_str(), 0);
        CloseHandle(hold);
#else
        const int reason = EACCES;
        chmod(holder.c_str(), 0555);
        {
            qt::Unprivileged unprivileged;
            r = e.EraseFolder(a.c_str(), 0);
        }
        chmod(holder.c_str(), 0777);
#endif
        EXPECT_EQ(r, 1);
        EXPECT_TRUE(events.failed.empty());
        ASSERT_EQ(events.noticed.size(), 1u);
        EXPECT_EQ(events.noticed[0].kind, NoticeKind::kFolderStays) << NoticeName(events.noticed[0].kind);
        EXPECT_EQ(events.noticed[0].path, stays);
        EXPECT_EQ(events.noticed[0].error, reason) << std::strerror(events.noticed[0].error);
        EXPECT_TRUE(qt::ListDir(stays).empty());
    }
}

// Another folder took the emptied folder's name while the walk was inside it: neither is
// removed, and the walk says so. Where nothing took the name, the folder is gone already, which
// is what its removal was for: nothing to tell.
TEST(EraseFolder, AnEmptiedFolderWhoseNameAnotherTookIsNoticedAndBothStay) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows does not rename a folder while a file in it is open (Wine does, and then renames the "
                    "file by its old path, which fails): no other folder can take the name while the walk is inside";
#endif
    for (bool takeName : {true, false}) {
        SCOPED_TRACE(takeName ? "another folder takes the name" : "the name stays free");
        qt::TempDir dir;
        std::string a = dir / "a";
        qt::MakeDir(a);
        qt::MakeDir(qt::Join(a, "b"));
        qt::WriteBytes(qt::Join(a, "b/f"), "f");
        std::string swapFolder = qt::Join(a, "b");
        // Out of the tree where nothing takes the name, so that no later listing shows it.
        const std::string moved = takeName ? qt::Join(a, "b-moved") : dir / "b-moved";
        plat::g_hooks.race = [&](plat::RacePoint point, const char* name) {
            if (point != plat::kRaceBeforeRename || std::strcmp(name, "f") != 0 || swapFolder.empty()) return;
            std::error_code ec;
            std::filesystem::rename(qt::Fs(swapFolder), qt::Fs(moved), ec);
            if (!ec && takeName) qt::MakeDir(swapFolder);
            swapFolder.clear();
        };
        NoticeRecorder events;
        CEraser e(&events);
        int r = e.EraseFolder(a.c_str(), 0);
        plat::g_hooks = plat::Hooks();
        if (!swapFolder.empty()) GTEST_SKIP() << "the walk never reached the file";
        if (!qt::Exists(moved)) GTEST_SKIP() << "this system does not rename a folder while a file in it is open";
        EXPECT_EQ(r, 1);
        for (const EraseOutcome& f : events.failed) ADD_FAILURE() << StepName(f.step) << " " << f.path << " " << f.error;
        EXPECT_TRUE(qt::ListDir(moved).empty());
        if (!takeName) {
            for (const EraseNotice& n : events.noticed)
                ADD_FAILURE() << NoticeName(n.kind) << " " << n.path << " " << n.error;
            EXPECT_TRUE(qt::ListDir(a).empty());
            continue;
        }
        ASSERT_EQ(events.noticed.size(), 1u);
        EXPECT_EQ(events.noticed[0].kind, NoticeKind::kFolderChanged) << NoticeName(events.noticed[0].kind);
        EXPECT_EQ(events.noticed[0].path, qt::Join(a, "b"));
        EXPECT_EQ(qt::ListDir(a), (std::vector<std::string>{"b", "b-moved"}));
    }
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
    EXPECT_EQ(qt::DialogErase(dir.path().c_str(), 0, 1, nullptr), 1);
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}

TEST(EraseCommand, EachCommandCountsFromZeroAndSeedsAnew) {
    for (int round = 0; round < 2; ++round) {
        qt::TempDir dir;
        qt::WriteBytes(dir / "1", "1");
        qt::WriteBytes(dir / "2", "2");
        WalkRecorder label;
        EXPECT_EQ(qt::DialogErase(dir.path().c_str(), 0, 1, &label), 1);
        EXPECT_EQ(label.Counts(), CountsUpTo(2));
    }
    // The seed is the process id XOR the time: the generator continues from it.
    plat::SeedRandom(1);
    uint32_t before = static_cast<uint32_t>(plat::TimeNow());
    EXPECT_EQ(qt::DialogErase(nullptr, 0, 0, nullptr), 1);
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
    EXPECT_EQ(qt::DialogErase(f.c_str(), 0, 0, &label), 1);
    EXPECT_FALSE(qt::Exists(f));
    EXPECT_EQ(label.Counts(), std::vector<std::string>{});
    EXPECT_EQ(qt::DialogErase("", 0, 0, &label), 0);  // an empty path names no file
    EXPECT_EQ(qt::DialogErase(dir.path().c_str(), 0, 0, &label), 1);  // a folder given as a file: removed if empty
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
    // Under Wine the walk refuses a link it cannot tell from its target, and stops there.
    EXPECT_EQ(qt::DialogErase(dir.path().c_str(), 0, 1, nullptr), qt::UnderWine() ? 0 : 1);
    if (!qt::UnderWine()) {
        EXPECT_TRUE(qt::ListDir(dir.path()).empty());
    }
    EXPECT_EQ(qt::ReadBytes(qt::Join(keepDir, "inner")), "inner bytes");
    EXPECT_EQ(qt::ReadBytes(outside / "file"), "file bytes");
}

// Creates `levels` nested folders of `nameLength` letters below root and a file in the
// deepest, each step relative to the folder above, so no full path ever has to fit a system
// limit. Returns the file's full path, or "" when the system refused.
std::string MakeLongPath(const std::string& root, int levels, size_t nameLength) {
    std::string path = root;
#ifdef _WIN32
    for (int i = 0; i < levels; ++i) {
        path = qt::Join(path, std::string(nameLength, static_cast<char>('a' + i % 26)));
        // The wide calls take the \\?\ form beyond 260 characters.
        std::error_code ec;
        std::filesystem::create_directory(std::filesystem::u8path("\\\\?\\" + path), ec);
        if (ec) return "";
    }
    std::string file = qt::Join(path, "secret");
    std::ofstream(std::filesystem::u8path("\\\\?\\" + file), std::ios::binary) << "LONG-PATH-SECRET";
#else
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        std::string name(nameLength, static_cast<char>('a' + i % 26));
        path = qt::Join(path, name);
        int next = mkdirat(fd, name.c_str(), 0777) == 0 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY) : -1;
        close(fd);
        fd = next;
    }
    if (fd < 0) return "";
    int f = openat(fd, "secret", O_WRONLY | O_CREAT | O_EXCL, 0666);
    bool written = f >= 0 && write(f, "LONG-PATH-SECRET", 16) == 16;
    if (f >= 0) close(f);
    close(fd);
    if (!written) return "";
    std::string file = qt::Join(path, "secret");
#endif
    return file;
}

TEST(EraseFolder, PathsLongerThanTheSystemsPathLimitAreErased) {
    qt::TempDir dir;
#ifdef _WIN32
    const int levels = 4;  // over 400 characters: past MAX_PATH
#else
    const int levels = 45;  // over 4,500 bytes: past PATH_MAX
#endif
    std::string file = MakeLongPath(dir.path(), levels, 100);
    ASSERT_FALSE(file.empty()) << "the system refused to make the long path";
    ASSERT_GT(file.size(), levels * 100u);
    WalkRecorder label;
    CEraser e(&label);
    EXPECT_EQ(e.EraseFolder(dir.path().c_str(), 0), 1);
    EXPECT_EQ(e.FileCount(), 1);
    ASSERT_EQ(label.files.size(), 1u);
    EXPECT_EQ(label.files[0], file);  // the full path is still shown
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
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
        std::error_code ec;
        if (!std::filesystem::create_directory(next, ec)) break;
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

#ifndef _WIN32
// Whatever is mounted inside the chosen tree, or over the named file, belongs to somewhere
// else: a volume, or a file or folder bind-mounted from outside. The erase refuses it with
// that reason, and what was mounted keeps every byte.
class MountedInside : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
        qt::MakeDir(tree);
        qt::MakeDir(outside);
        qt::WriteBytes(source, qt::Marker(9000, "MOUNTED-SOURCE-"));
        qt::WriteBytes(qt::Join(outside, "kept"), qt::Marker(5000, "OUTSIDE-FOLDER-"));
    }
    void TearDown() override {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    }
    // Mounts and remembers the mount for TearDown; false when this system cannot.
    bool Mount(const char* source_, const std::string& at, const char* type, unsigned long flags, const char* data) {
        if (mount(source_, at.c_str(), type, flags, data) != 0) return false;
        mounts.push_back(at);
        return true;
    }
    void ExpectSourcesIntact() {
        EXPECT_EQ(qt::ReadBytes(source), qt::Marker(9000, "MOUNTED-SOURCE-"));
        EXPECT_EQ(qt::ReadBytes(qt::Join(outside, "kept")), qt::Marker(5000, "OUTSIDE-FOLDER-"));
    }

    qt::TempDir dir;
    std::string tree = dir / "tree";
    std::string outside = dir / "outside";
    std::string source = dir / "source";
    std::vector<std::string> mounts;
};

TEST_F(MountedInside, AFileMountedOverTheNamedFileIsNeverWritten) {
    const std::string target = qt::Join(tree, "named");
    qt::WriteBytes(target, "UNDER-THE-MOUNT");
    if (!Mount(source.c_str(), target, nullptr, MS_BIND, nullptr)) GTEST_SKIP() << "no bind mount here";
    // The command line's look sees the mounted file itself, so its identity matches.
    plat::ObjectInfo looked;
    ASSERT_TRUE(plat::StatPath(target.c_str(), &looked).ok());
    for (bool withLook : {false, true}) {
        SCOPED_TRACE(withLook ? "with the command line's look" : "as the dialog");
        CEraser e(nullptr);
        EXPECT_EQ(e.EraseFile(target.c_str(), 0, withLook ? &looked.id : nullptr), 0);
        EXPECT_EQ(e.Outcome().step, EraseStep::kMounted);
        EXPECT_FALSE(e.Outcome().touched);
        ExpectSourcesIntact();
        EXPECT_EQ(qt::ReadBytes(target), qt::Marker(9000, "MOUNTED-SOURCE-"));
    }
}

TEST_F(MountedInside, TheWalkRefusesEveryMountWithItsReason) {
    struct Row {
        const char* what;
        const char* child;
        bool folder;  // what is mounted over
    } rows[] = {
        {"a file bind-mounted over a file of the tree", "file", false},
        {"a tmpfs mounted on a sub-folder", "tmp", true},
        {"an outside folder of the same volume bind-mounted on a sub-folder", "bound", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string at = qt::Join(tree, row.child);
        if (row.folder) qt::MakeDir(at);
        else qt::WriteBytes(at, "UNDER-THE-MOUNT");
        bool mounted = std::string(row.child) == "tmp" ? Mount("quelmtest", at, "tmpfs", 0, "size=1m")
                       : row.folder                    ? Mount(outside.c_str(), at, nullptr, MS_BIND, nullptr)
                                                       : Mount(source.c_str(), at, nullptr, MS_BIND, nullptr);
        if (!mounted) GTEST_SKIP() << "this mount cannot be made here: " << row.what;
        if (std::string(row.child) == "tmp") qt::WriteBytes(qt::Join(at, "kept"), "ON-THE-MOUNTED-VOLUME");
        qt::WriteBytes(qt::Join(tree, "own"), "own");
        CEraser e(nullptr, true);
        EXPECT_EQ(e.EraseFolder(tree.c_str(), 0), 0);
        EXPECT_EQ(e.Outcome().step, EraseStep::kMounted);
        EXPECT_EQ(e.Outcome().path, at);
        EXPECT_FALSE(qt::Exists(qt::Join(tree, "own"))) << "the rest of the tree is erased";
        ExpectSourcesIntact();
        if (std::string(row.child) == "tmp") {
            EXPECT_EQ(qt::ReadBytes(qt::Join(at, "kept")), "ON-THE-MOUNTED-VOLUME");
        }
        umount2(at.c_str(), MNT_DETACH);
        mounts.pop_back();
        qt::RemoveTree(at);
    }
}
#endif

#ifdef _WIN32
TEST(EraseFolder, TheDeepestTreeTheSystemAllowsIsWalkedOnTheMainThread) {
    qt::TempDir dir;
    // The system's ANSI calls take paths of up to MAX_PATH bytes, fewer than the walk's 1040.
    int levels = MakeDeepTree(dir.path(), MAX_PATH);
    ASSERT_GT(levels, 100);
    DeepWalk walk;
    walk.result = qt::DialogErase(dir.path().c_str(), 0, 1, &walk.label);
    EXPECT_EQ(walk.result, 1);
    EXPECT_EQ(walk.label.Counts(), CountsUpTo(1));
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}
#else
TEST(EraseFolder, ADeepTreeIsWalkedInAWindowsSizedStack) {
    qt::TempDir dir;
    // Far past the depth that a path of PATH_MAX bytes allows.
    int levels = MakeDeepTree(dir.path(), 4000);
    ASSERT_GT(levels, 1500);
    // The main thread of a Windows program has 1 MiB of stack.
    DeepWalk walk;
    walk.root = dir.path();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, [](void* p) -> void* {
        DeepWalk* w = static_cast<DeepWalk*>(p);
        w->result = qt::DialogErase(w->root.c_str(), 0, 1, &w->label);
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

namespace {

// The dialog's command on a folder of a sync root, with one file there a placeholder whose data
// is only in the cloud (what real Windows reports for it fed through the platform's seam; Wine
// has no Cloud Files): as at any failure, the walk stops there and the dialog shows its failure
// box; the placeholder keeps its name and nothing of it was fetched or written.
TEST(EraseFolder, TheDialogsWalkStopsUnwrittenAtAPlaceholderWhoseDataIsInTheCloud) {
#ifndef _WIN32
    GTEST_SKIP() << "Cloud Files placeholders exist only on Windows";
#else
    qt::TempDir dir;
    const std::string online = dir / "online.doc";
    qt::WriteBytes(online, "ONLY-IN-THE-CLOUD");
    plat::ObjectInfo info;
    ASSERT_TRUE(plat::StatPath(online.c_str(), &info).ok());
    plat::g_answers.cloudLook = [&](const plat::ObjectId& id, uint32_t* attributes, uint32_t* tag) {
        if (!plat::SameObject(id, info.id)) return;
        *attributes = 0x20 | 0x200 | 0x400 | 0x1000 | 0x100000 | 0x400000;
        *tag = 0x9000001Au;
    };
    struct Failures : IEraseEvents {
        void Failed(const EraseOutcome& o) override { seen.push_back(o); }
        std::vector<EraseOutcome> seen;
    } events;
    int r = qt::DialogErase(dir.path().c_str(), 4, 1, &events);
    plat::ResetHooks();
    EXPECT_EQ(0, r);
    ASSERT_EQ(1u, events.seen.size());
    EXPECT_EQ(std::string("cloud only"), StepName(events.seen[0].step));
    EXPECT_EQ(online, events.seen[0].path);
    EXPECT_FALSE(events.seen[0].touched);
    EXPECT_EQ(std::vector<std::string>{"online.doc"}, qt::ListDir(dir.path()));
    EXPECT_EQ("ONLY-IN-THE-CLOUD", qt::ReadBytes(online));
#endif
}

}  // namespace
