// Trees deeper than the number of folders the walk keeps open: the folders it closed on the
// way down are opened again on the way up, each checked against what was seen, and a tree far
// deeper than the process's descriptor limit is erased whole.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "folder_walk.h"
#include "handles.h"
#include "erase_calls.h"
#include "support.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Counts the files the walk starts and keeps the failures and notices it reports.
struct Recorder : IEraseEvents {
    void FileStarted(int, const char* path) override { started.push_back(path ? path : ""); }
    void Failed(const EraseOutcome& o) override { failed.push_back(o); }
    void Noticed(const EraseNotice& o) override { noticed.push_back(o); }
    // A walk that starts more files than the tree holds has come back to one it dealt with,
    // and would keep coming back: it is stopped there, so the count shows it.
    bool Cancelled() override { return started.size() > stopAfter; }
    size_t stopAfter = static_cast<size_t>(-1);
    std::vector<std::string> started;
    std::vector<EraseOutcome> failed;
    std::vector<EraseNotice> noticed;
};

std::string Chain(const std::string& root, int levels) {
    std::string path = root;
    for (int i = 0; i < levels; ++i) path = qt::Join(path, "d");
    return path;
}

// A chain of `levels` folders named "d" below root, made relative to each folder so that no
// path limit applies, with a file "f" at every level that `withFile` picks.
bool MakeChain(const std::string& root, int levels, bool (*withFile)(int level)) {
    plat::FolderHandle at;
    plat::ObjectInfo info;
    if (!plat::OpenFolder(root.c_str(), &at, &info).ok()) return false;
    for (int level = 0; level <= levels; ++level) {
        if (withFile(level)) {
            plat::UniqueFd fd;
            if (!plat::CreateFileIn(at.get(), "f", &fd).ok()) return false;
            const std::string bytes = qt::Marker(3000, "DEEP-" + std::to_string(level) + "-");
            unsigned written = 0;
            if (!plat::Write(fd.get(), bytes.data(), static_cast<unsigned>(bytes.size()), &written).ok() ||
                written != bytes.size())
                return false;
            if (!fd.Close().ok()) return false;
        }
        if (level == levels) break;
        plat::FolderHandle next;
        if (!plat::MakeSubFolder(at.get(), "d", &next).ok()) return false;
        at = std::move(next);
    }
    return true;
}

// Removes what a failed test left, whatever its depth.
struct DeepCleanup {
    std::string root;
    ~DeepCleanup() {
#ifndef _WIN32
        // rm takes every depth; the standard library's removal goes by full paths.
        std::string command = "rm -rf '" + root + "'/* 2>/dev/null";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not clean %s\n", root.c_str());
#endif
    }
};

// Several times deeper than the folders the walk keeps open, on both systems: every file is
// erased once, shown under its full path, and every folder goes.
TEST(DeepTree, FoldersClosedOnTheWayDownAreReopenedOnTheWayUp) {
    qt::TempDir dir;
    DeepCleanup cleanup{dir.path()};
    const int levels = static_cast<int>(FolderWalk::kOpenFolders) * 6;
    ASSERT_TRUE(MakeChain(dir.path(), levels, [](int level) { return level % 7 == 3; }));
    std::set<std::string> expected;
    for (int level = 3; level <= levels; level += 7) expected.insert(qt::Join(Chain(dir.path(), level), "f"));

    Recorder events;
    EXPECT_EQ(qt::DialogErase(dir.path().c_str(), 0, 1, &events), 1);
    EXPECT_TRUE(events.failed.empty()) << events.failed[0].path;
    EXPECT_TRUE(events.noticed.empty()) << events.noticed[0].path;
    EXPECT_EQ(events.started.size(), expected.size());
    EXPECT_TRUE(std::set<std::string>(events.started.begin(), events.started.end()) == expected);
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
}

#ifdef _WIN32
TEST(DeepTree, TheDescriptorLimitIsAPosixMatter) {
    GTEST_SKIP() << "Windows has no per-process descriptor limit to lower; the reopening is checked above";
}
#else

// Makes `levels` folders below root by descriptors, two open at a time, with a file "f" at
// every `every`-th level. Returns the descriptors of those files, kept open by the caller.
bool MakeDeepChainFd(const std::string& root, int levels, int every, std::vector<int>* files) {
    int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return false;
    for (int level = 0; level <= levels; ++level) {
        if (level % every == every - 1 || level == levels) {
            int fd = ::openat(at, "f", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            const std::string bytes = qt::Marker(2000, "DEEP-" + std::to_string(level) + "-");
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                ::close(at);
                return false;
            }
            files->push_back(fd);
        }
        if (level == levels) break;
        if (::mkdirat(at, "d", 0700) != 0) break;
        int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        if (next < 0) return false;
        at = next;
    }
    ::close(at);
    return true;
}

// How many descriptors below `limit` this process has open (the listing's own among them).
int OpenFdsBelow(int limit) {
    int count = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return limit;
    while (struct dirent* e = ::readdir(d))
        if (e->d_name[0] != '.' && std::atoi(e->d_name) < limit) ++count;
    ::closedir(d);
    return count;
}

// Lowers the soft descriptor limit while alive.
class FdLimit {
public:
    explicit FdLimit(rlim_t limit) {
        m_ok = ::getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = limit;
        m_ok = m_ok && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~FdLimit() {
        if (m_ok) ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool ok() const { return m_ok; }

private:
    struct rlimit m_saved;
    bool m_ok;
};

// Thousands of levels under a limit of 64 descriptors: a walk that held a folder (or two) a
// level open stopped with "Too many open files" some thirty levels down.
TEST(DeepTree, AThousandsDeepTreeIsErasedUnderALimitOf64Descriptors) {
    qt::TempDir dir;
    DeepCleanup cleanup{dir.path()};
    const int levels = 5000;
    std::vector<int> files;
    const bool made = MakeDeepChainFd(dir.path(), levels, 1000, &files);
    struct Closer {
        std::vector<int>* fds;
        ~Closer() {
            for (int fd : *fds) ::close(fd);
        }
    } closer{&files};
    ASSERT_TRUE(made);
    ASSERT_EQ(files.size(), 6u);
    // What the walk may use is what the process has free below the limit.
    const int limit = 64;
    if (OpenFdsBelow(limit) > 24) GTEST_SKIP() << "this process already holds " << OpenFdsBelow(limit) << " descriptors";

    Recorder events;
    int result;
    {
        FdLimit lowered(limit);
        ASSERT_TRUE(lowered.ok()) << "the descriptor limit cannot be lowered here";
        result = qt::DialogErase(dir.path().c_str(), 0, 1, &events);
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(events.failed.empty()) << events.failed[0].path << " error " << events.failed[0].error;
    EXPECT_EQ(events.started.size(), files.size());
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
    // Each file was cut and lost its name; what is still open of it is the erased object.
    for (int fd : files) {
        struct stat s;
        ASSERT_EQ(::fstat(fd, &s), 0);
        EXPECT_EQ(s.st_size, 0);
        EXPECT_EQ(s.st_nlink, 0u);
    }
}

// Failures let pass in folders that were closed and opened again come once each: the
// listing that starts over does not show the walk what it has dealt with. Every write fails
// here (as on a failing disk), so each file is refused and stays under its name; one is made
// before the sub-folder and one after, so that the listing shows one of them before the walk
// goes down, whatever its order.
TEST(DeepTree, AFailureInAReopenedFolderIsReportedOnce) {
    qt::TempDir dir;
    DeepCleanup cleanup{dir.path()};
    const int levels = static_cast<int>(FolderWalk::kOpenFolders) * 3;
    int at = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    bool made = true;
    auto file = [&](const char* name) {
        int fd = ::openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        made = made && fd >= 0 && ::write(fd, "kept", 4) == 4;
        if (fd >= 0) ::close(fd);
    };
    for (int level = 0; level <= levels && made; ++level) {
        file("a");
        if (level < levels) made = made && ::mkdirat(at, "d", 0700) == 0;
        file("z");
        if (level == levels) break;
        int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
        made = made && at >= 0;
    }
    if (at >= 0) ::close(at);
    ASSERT_TRUE(made);

    plat::g_hooks.write = [](int, const void*, unsigned) { return errno = EIO, -1; };
    const size_t files = 2 * (static_cast<size_t>(levels) + 1);
    Recorder events;
    events.stopAfter = files;
    CEraser e(&events, true);
    EXPECT_EQ(e.EraseFolder(dir.path().c_str(), 0), 0);
    plat::g_hooks.write = nullptr;
    EXPECT_EQ(events.started.size(), files);
    EXPECT_EQ(events.failed.size(), files);
    std::set<std::string> paths;
    for (const EraseOutcome& o : events.failed) {
        EXPECT_EQ(o.step, EraseStep::kWrite) << o.path;
        paths.insert(o.path);
    }
    EXPECT_EQ(paths.size(), files);  // none twice
    EXPECT_TRUE(events.noticed.empty()) << events.noticed[0].path;
    for (int level : {0, levels / 2, levels})
        for (const char* name : {"a", "z"})
            EXPECT_EQ(qt::ReadBytes(qt::Join(Chain(dir.path(), level), name)), "kept") << level << name;
}

// The open folders of this process, by the path the system shows for each.
std::set<std::string> OpenFolders() {
    std::set<std::string> open;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return open;
    while (struct dirent* e = ::readdir(d)) {
        char target[8192];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0) open.insert(std::string(target, static_cast<size_t>(n)));
    }
    ::closedir(d);
    return open;
}

struct SwapClosedAncestor {
    std::string root;
    std::string real;  // root as the system shows an open folder's path
    int levels = 0;
    int swapped = 0;  // the level swapped, 0 until then
    std::string baitTop;
};

// When the walk reaches the deepest file, the shallowest level whose folder the walk has
// closed is moved away, and a folder of the same shape, with a file "bait" at every level,
// takes its name.
void SwapAtDeepestFile(SwapClosedAncestor& s, plat::RacePoint point, const char* name) {
    if (point != plat::kRaceListed || s.swapped != 0 || std::string(name) != "f") return;
    const std::set<std::string> open = OpenFolders();
    if (open.count(Chain(s.real, s.levels)) == 0) return;  // not the deepest level yet
    for (int level = 1; level < s.levels; ++level) {
        if (open.count(Chain(s.real, level)) != 0) continue;
        std::string path = Chain(s.root, level);
        std::string moved = qt::Join(Chain(s.root, level - 1), "moved");
        if (std::rename(path.c_str(), moved.c_str()) != 0) return;
        qt::MakeDir(path);
        s.baitTop = path;
        std::string bait = path;
        for (int below = level; below <= s.levels; ++below) {
            qt::WriteBytes(qt::Join(bait, "bait"), "bait bytes");
            if (below < s.levels) qt::MakeDir(bait = qt::Join(bait, "d"));
        }
        s.swapped = level;
        return;
    }
}

// A closed ancestor swapped for another folder while the walk is deep below it: the walk
// cannot climb back through it to the tree it was erasing, and refuses it by that name,
// erasing nothing of the folder put there, with or without keep-going.
TEST(DeepTree, AClosedAncestorSwappedMeanwhileIsRefusedAndNothingInItsPlaceIsErased) {
    for (bool keepGoing : {false, true}) {
        SCOPED_TRACE(keepGoing ? "keep-going" : "stopping at the first failure");
        qt::TempDir dir;
        DeepCleanup cleanup{dir.path()};
        SwapClosedAncestor swap;
        swap.root = dir.path();
        swap.real = std::filesystem::canonical(dir.path()).string();
        swap.levels = static_cast<int>(FolderWalk::kOpenFolders) * 3;
        ASSERT_TRUE(MakeChain(dir.path(), swap.levels, [](int level) { return level == 0 || level % 16 == 15; }));
        qt::WriteBytes(qt::Join(Chain(dir.path(), swap.levels), "f"), "deepest");
        plat::g_hooks.race = [&swap](plat::RacePoint point, const char* name) { SwapAtDeepestFile(swap, point, name); };
        Recorder events;
        CEraser e(&events, keepGoing);
        const int result = e.EraseFolder(dir.path().c_str(), 0);
        plat::g_hooks.race = nullptr;
        ASSERT_GT(swap.swapped, 0) << "the walk never reached the deepest file with an ancestor closed";

        EXPECT_EQ(result, 0);
        ASSERT_EQ(events.failed.size(), 1u);
        EXPECT_EQ(events.failed[0].step, EraseStep::kChanged);
        EXPECT_EQ(events.failed[0].path, Chain(dir.path(), swap.swapped));
        // Every bait file keeps its bytes.
        std::string bait = swap.baitTop;
        for (int level = swap.swapped; level <= swap.levels; ++level) {
            EXPECT_EQ(qt::ReadBytes(qt::Join(bait, "bait")), "bait bytes") << level;
            bait = qt::Join(bait, "d");
        }
        // The file at the top was dealt with in its turn (before or after the failure, by
        // the listing's order) only when the walk went on.
        if (keepGoing) {
            EXPECT_FALSE(qt::Exists(qt::Join(dir.path(), "f")));
        }
    }
}

#endif

}  // namespace
