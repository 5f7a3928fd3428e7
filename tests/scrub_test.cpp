// The free-space scrub on real file systems: what plain removal left on the disk is gone
// afterwards, and the scrub's own files never stay.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "child.h"
#include "support.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cwchar>

#include "win32/removal.h"
#else
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The quota's number, which the Windows run time lacks outside its socket errors.
#ifndef EDQUOT
#define EDQUOT 122
#endif

namespace {

TEST(Scrub, APathThatIsNoFolderIsRefusedAndNothingIsMade) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "file", "x");
    for (std::string path : {dir / "file", dir / "missing", std::string()}) {
        SCOPED_TRACE(path);
        EraseOutcome o = ScrubFreeSpace(path.c_str(), nullptr);
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.step == EraseStep::kFolder || o.step == EraseStep::kPath) << StepName(o.step);
    }
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"file"});
}

// Counts the zeros written and interrupts the scrub after the first report.
struct Interrupter : IEraseEvents {
    void Filled(int64_t done, int64_t total) override {
        lastDone = done;
        lastTotal = total;
        ++reports;
    }
    bool Cancelled() override { return stopAfter >= 0 && reports > stopAfter; }
    int stopAfter = -1;
    int reports = 0;
    int64_t lastDone = 0, lastTotal = 0;
};

// The fill file's creation fails for a reason other than a full disk: no zeros can be
// written, so the scrub fails with that reason and leaves nothing behind. The scrub never gets
// to fill anything here, so it runs on the test's own folder.
int g_createError = 0;
TEST(Scrub, AFillFileThatCannotBeCreatedFailsTheScrub) {
    for (int err : {EIO, EDQUOT, ENOSPC}) {
        SCOPED_TRACE(std::strerror(err));
        qt::TempDir dir;
        qt::WriteBytes(dir / "stays", "stays");
        g_createError = err;
        // Only the fill file has a name of 14 letters and digits; the scrub's other files have
        // long ones, and its record of the volume's reserve a name with a dash.
        plat::g_hooks.create = [](const char* name) {
            return std::strlen(name) == 14 && !std::strchr(name, '-') ? g_createError : 0;
        };
        Interrupter events;
        EraseOutcome o = ScrubFreeSpace(dir.path().c_str(), &events);
        plat::g_hooks = plat::Hooks();
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(EraseStep::kScrub, o.step) << StepName(o.step);
        EXPECT_EQ(err, o.error);
        EXPECT_EQ(0, events.reports) << "no zeros can have been written";
        EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"stays"});
    }
}

// The small files over the freed records cannot be made for a reason other than a full disk:
// the scrub goes on without them and tells it, once for the folder it was given and once for
// its own. Every write finds the disk full, so the fill ends at once on the test's folder.
struct Notices : IEraseEvents {
    void Failed(const EraseOutcome& o) override { failed.push_back(o); }
    void Noticed(const EraseOutcome& o) override { noticed.push_back(o); }
    std::vector<EraseOutcome> failed, noticed;
};
TEST(Scrub, SmallFilesThatCannotBeMadeAreNoticedAndTheScrubGoesOn) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "stays", "stays");
    plat::g_hooks.create = [](const char* name) { return std::strlen(name) == 200 ? EIO : 0; };
    plat::g_hooks.write = [](int, const void*, unsigned) { return errno = ENOSPC, -1; };
    Notices events;
    EraseOutcome o = ScrubFreeSpace(dir.path().c_str(), &events);
    plat::g_hooks = plat::Hooks();
    EXPECT_TRUE(o.ok) << StepName(o.step);
    EXPECT_TRUE(events.failed.empty());
    ASSERT_EQ(events.noticed.size(), 2u);
    for (const EraseOutcome& n : events.noticed) {
        EXPECT_EQ(EraseStep::kScrub, n.step) << StepName(n.step);
        EXPECT_EQ(EIO, n.error);
    }
    EXPECT_EQ(dir.path(), events.noticed[0].path);
    EXPECT_EQ(0u, events.noticed[1].path.find(qt::Join(dir.path(), "qe-scrub-"))) << events.noticed[1].path;
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"stays"});
}

// The file system cannot write out what it holds in memory: what the scrub meant to reach the
// disk (the emptied folders before the fill, the zeros, the removals after it) may not have, so
// each failed sync is told, and the scrub still ends and cleans up. Every write finds the disk
// full, so the fill ends at once on the test's folder.
TEST(Scrub, EachSyncThatFailsIsNoticedAndTheScrubStillCleansUp) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "stays", "stays");
    plat::g_hooks.sync = [] { return EIO; };
    plat::g_hooks.create = [](const char* name) { return std::strlen(name) == 200 ? ENOSPC : 0; };
    plat::g_hooks.write = [](int, const void*, unsigned) { return errno = ENOSPC, -1; };
    Notices events;
    EraseOutcome o = ScrubFreeSpace(dir.path().c_str(), &events);
    plat::g_hooks = plat::Hooks();
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_TRUE(events.failed.empty());
    ASSERT_EQ(events.noticed.size(), 3u);
    for (const EraseOutcome& n : events.noticed) {
        EXPECT_EQ(EraseStep::kFlush, n.step) << StepName(n.step);
        EXPECT_EQ(EIO, n.error);
    }
    // Before the fill and after the cleanup the folder given; after the fill the scrub's own.
    EXPECT_EQ(dir.path(), events.noticed[0].path);
    EXPECT_EQ(0u, events.noticed[1].path.find(qt::Join(dir.path(), "qe-scrub-"))) << events.noticed[1].path;
    EXPECT_EQ(dir.path(), events.noticed[2].path);
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"stays"});
}

// The small files go out in batches, one sync of the volume each: a batch that cannot be
// written out is told once for each folder the files were made in, beside the syncs before the
// fill, after it and after the cleanup.
TEST(Scrub, BatchSyncsThatFailAreNoticed) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "stays", "stays");
    plat::g_hooks.sync = [] { return EIO; };
    // The small files' 480 bytes are written; the fill (pieces of 512 bytes and more) finds the
    // disk full.
    plat::g_hooks.write = [](int fd, const void* data, unsigned n) {
        if (n == 480) return qt::RealWrite(fd, data, n);
        errno = ENOSPC;
        return -1;
    };
    Notices events;
    EraseOutcome o = ScrubFreeSpace(dir.path().c_str(), &events);
    plat::g_hooks = plat::Hooks();
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    std::vector<std::string> where;
    for (const EraseOutcome& n : events.noticed) {
        EXPECT_EQ(EraseStep::kFlush, n.step) << StepName(n.step) << " " << n.path;
        EXPECT_EQ(EIO, n.error);
        where.push_back(n.path == dir.path() ? "given" : n.path.find(qt::Join(dir.path(), "qe-scrub-")) == 0 ? "own" : n.path);
    }
    EXPECT_EQ((std::vector<std::string>{"given", "given", "own", "own", "given"}), where);
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"stays"});
}

// A volume whose free space the zeros never take (a compressed folder stores them as holes):
// the writes keep succeeding, and only the free space seen at the start can end the fill.
int64_t g_faked = 0;
const int64_t kGiveUpAt = int64_t(8) << 30;
TEST(Scrub, AFillPastTheFreeSpaceSeenAtTheStartIsStoppedAndFails) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "stays", "stays");
    g_faked = 0;
    plat::g_hooks.freeBytes = [] { return int64_t(1) << 20; };
    // Only the fill file writes here; the small files' creations end at once, as on a full disk.
    plat::g_hooks.create = [](const char* name) { return std::strlen(name) == 200 ? ENOSPC : 0; };
    plat::g_hooks.write = [](int, const void*, unsigned n) {
        // Should the bound be missing, the test ends rather than the fill.
        if (g_faked > kGiveUpAt) {
            errno = EIO;
            return -1;
        }
        g_faked += n;
        return static_cast<int>(n);
    };
    Interrupter events;
    EraseOutcome o = ScrubFreeSpace(dir.path().c_str(), &events);
    plat::g_hooks = plat::Hooks();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(EraseStep::kOverfill, o.step) << StepName(o.step);
    EXPECT_EQ(int64_t(1) << 20, events.lastTotal);
    EXPECT_GT(events.lastDone, events.lastTotal);
    EXPECT_LT(events.lastDone, int64_t(1) << 30) << "the fill went on far past the free space";
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"stays"});
}

// A fill that ends at a full disk ends the scrub well, and its cleanup finds nothing amiss:
// on Windows the fill file went with its last handle before the cleanup looked for it.
TEST(Scrub, AFillThatReachesAFullDiskEndsTheScrubCleanly) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "stays", "stays");
    g_faked = 0;
    plat::g_hooks.freeBytes = [] { return int64_t(4) << 20; };
    plat::g_hooks.create = [](const char* name) { return std::strlen(name) == 200 ? ENOSPC : 0; };
    plat::g_hooks.write = [](int, const void*, unsigned n) {
        if (g_faked + n > (int64_t(4) << 20)) {
            errno = ENOSPC;
            return -1;
        }
        g_faked += n;
        return static_cast<int>(n);
    };
    Interrupter events;
    EraseOutcome o = ScrubFreeSpace(dir.path().c_str(), &events);
    plat::g_hooks = plat::Hooks();
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_EQ(int64_t(4) << 20, events.lastDone);
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"stays"});
}

#ifdef _WIN32
// The scrub's files go with their last handles: a scrub ended without its cleanup (a logoff, a
// shutdown, a closed console; here TerminateProcess) leaves neither its disk-filling file nor
// its small files. The child is this test program again, running the disabled test below; it
// makes a few small files in each folder, writes one chunk of zeros for real, says so and
// waits to be ended.
const wchar_t kChildEnv[] = L"QE_SCRUB_CHILD_EVENT";

TEST(ScrubEnding, AKilledScrubLeavesNoneOfItsFiles) {
    qt::TempDir dir;
    wchar_t exe[32768];
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, 32768), 0u);
    std::wstring eventName = L"Local\\qe-scrub-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE filled = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(nullptr, filled);
    // The child writes no results of its own over the parent's.
    qt::ChildOptions options;
    options.environment = {{"GTEST_OUTPUT", ""},
                           {std::filesystem::path(kChildEnv).u8string(), std::filesystem::path(eventName).u8string()},
                           {"QE_SCRUB_CHILD_FOLDER", dir.path()}};
    // Every way out of this test ends the child.
    qt::Child child;
    ASSERT_TRUE(child.Start(std::filesystem::path(exe).u8string(),
                            {"--gtest_also_run_disabled_tests", "--gtest_filter=ScrubEnding.DISABLED_ChildFillsUntilEnded"},
                            options))
        << child.error();
    bool ended = false;
    for (int waited = 0; waited < 120000 && WaitForSingleObject(filled, 50) != WAIT_OBJECT_0; waited += 50)
        if ((ended = child.Wait(0))) break;
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(filled, 0)) << "the child " << (ended ? "ended" : "hung") << " before its fill";
    // The scrub's folder holds the fill file (14 letters and digits) with zeros in it.
    // The child names the file it fills: Wine's listing hides a file made delete-on-close
    // while it is open (Windows lists it until its last handle closes).
    const std::string fill = qt::ReadBytes(dir / "fill-name");
    ASSERT_FALSE(fill.empty());
    EXPECT_NE(std::string::npos, fill.find("qe-scrub-")) << fill;
    EXPECT_EQ(int64_t(1) << 20, qt::SizeOf(fill)) << fill;
    // The small files, in the folder given and in the scrub's own, each with its bytes.
    const std::string own = fill.substr(0, fill.find_last_of('\\'));
    std::vector<std::string> small;
    const std::string made = qt::ReadBytes(dir / "made");
    for (size_t at = 0, end; (end = made.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string name = made.substr(at, end - at);
        small.push_back(qt::Exists(dir / name) ? dir / name : qt::Join(own, name));
    }
    ASSERT_EQ(6u, small.size()) << made;
    for (const std::string& f : small) EXPECT_EQ(480, qt::SizeOf(f)) << f;
    child.Kill();
    ASSERT_TRUE(child.Wait(0));
    EXPECT_FALSE(qt::Exists(fill)) << "the killed scrub left its fill file";
    for (const std::string& f : small) EXPECT_FALSE(qt::Exists(f)) << "the killed scrub left a small file: " << f;
    // What stays is the scrub's empty folder, which the next scrub removes, and the child's notes.
    EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(own));
    const std::string ownName = own.substr(own.find_last_of('\\') + 1);
    EXPECT_EQ((std::vector<std::string>{"fill-name", "made", ownName}), qt::ListDir(dir.path()));
    CloseHandle(filled);
}

// The scrub's own files and folder are removed by POSIX deletion where the volume has it, so
// that an indexer or an antivirus holding one of them keeps neither its name nor the folder.
// Wine has no such deletion (measured: not implemented); the system answers here as Windows 10
// on NTFS does, carrying each request it takes out by the classic one Wine has.
struct Removals {
    int posixFiles = 0, posixFolders = 0, classic = 0;
};
Removals g_removals;
LONG Windows10(HANDLE h, void* info, ULONG length, ULONG infoClass) {
    BY_HANDLE_FILE_INFORMATION bi = {};
    const bool folder = GetFileInformationByHandle(h, &bi) && (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (infoClass == plat::kDispositionExClass) {
        const ULONG flags = *static_cast<ULONG*>(info);
        if (!(flags & plat::kDispositionDelete)) return 0;
        if (flags & plat::kDispositionPosix) ++(folder ? g_removals.posixFolders : g_removals.posixFiles);
        BOOLEAN remove = TRUE;
        return plat::SystemSetInformation(h, &remove, sizeof remove, plat::kDispositionClass);
    }
    if (infoClass == plat::kDispositionClass) ++g_removals.classic;
    return plat::SystemSetInformation(h, info, length, infoClass);
}

int g_small = 0;
TEST(ScrubEnding, TheScrubsFilesAndFolderGoByPosixDeletion) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "stays", "stays");
    g_removals = Removals();
    g_faked = 0;
    g_small = 0;
    plat::g_removalSet = Windows10;
    plat::g_hooks.freeBytes = [] { return int64_t(4) << 20; };
    // Three small files in each folder, then a full disk.
    plat::g_hooks.create = [](const char* name) { return std::strlen(name) == 200 && g_small++ % 4 == 3 ? ENOSPC : 0; };
    plat::g_hooks.write = [](int fd, const void* data, unsigned n) {
        if (n < (1u << 20) && g_faked == 0) return qt::RealWrite(fd, data, n);  // a small file's bytes
        if (g_faked + n > (int64_t(4) << 20)) {
            errno = ENOSPC;
            return -1;
        }
        g_faked += n;
        return static_cast<int>(n);
    };
    Interrupter events;
    EraseOutcome o = ScrubFreeSpace(dir.path().c_str(), &events);
    plat::g_hooks = plat::Hooks();
    plat::g_removalSet = plat::SystemSetInformation;
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"stays"});
    EXPECT_EQ(7, g_removals.posixFiles) << "six small files and the fill file";
    EXPECT_EQ(1, g_removals.posixFolders);
    EXPECT_EQ(0, g_removals.classic);
}

HANDLE g_childFilled = nullptr;
std::string g_childFolder, g_childMade;
int g_childSmall = 0;
TEST(ScrubEnding, DISABLED_ChildFillsUntilEnded) {
    wchar_t name[256], folder[32768];
    ASSERT_GT(GetEnvironmentVariableW(kChildEnv, name, 256), 0u);
    ASSERT_GT(GetEnvironmentVariableW(L"QE_SCRUB_CHILD_FOLDER", folder, 32768), 0u);
    g_childFilled = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
    ASSERT_NE(nullptr, g_childFilled);
    // Three small files in each folder, then a full disk: the fourth creation fails.
    plat::g_hooks.create = [](const char* n) {
        if (std::strlen(n) != 200) return 0;
        if (g_childSmall++ % 4 == 3) return ENOSPC;
        g_childMade += std::string(n) + "\n";
        return 0;
    };
    plat::g_hooks.write = [](int fd, const void* data, unsigned n) {
        int r = qt::RealWrite(fd, data, n);
        if (n < (1u << 20)) return r;  // a small file's bytes
        qt::WriteBytes(g_childFolder + "\\made", g_childMade);
        wchar_t path[32768];
        DWORD got = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), path, 32768, 0);
        std::string named;
        for (DWORD i = std::wcsncmp(path, L"\\\\?\\", 4) == 0 ? 4 : 0; i < got && i < 32768; ++i)
            named += static_cast<char>(path[i]);
        qt::WriteBytes(g_childFolder + "\\fill-name", named);
        SetEvent(g_childFilled);
        // Ended here by the parent; should it have died instead, the child ends itself rather
        // than fill the disk.
        WaitForSingleObject(GetCurrentProcess(), 120000);
        ExitProcess(3);
        return r;
    };
    for (const wchar_t* c = folder; *c; ++c) g_childFolder += static_cast<char>(*c);
    ScrubFreeSpace(g_childFolder.c_str(), nullptr);
    ADD_FAILURE() << "the child was not ended";
}
#endif

#ifndef _WIN32
using qt::Shell;

class ScrubVolume : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a loop image needs root";
        image = dir / "volume.img";
        mnt = dir / "mnt";
        qt::MakeDir(mnt);
        const std::string unmounted = qt::MountNewImage(image, 48, "mkfs.ext4 -q -F", mnt);
        if (!unmounted.empty()) GTEST_SKIP() << unmounted;
        mounted = true;
    }
    void TearDown() override {
        if (mounted) Shell("umount " + mnt);
    }
    qt::TempDir dir;
    std::string image, mnt;
    bool mounted = false;
};

TEST_F(ScrubVolume, WhatPlainRemovalLeftIsGoneAndTheScrubLeavesNothing) {
    for (int i = 0; i < 20; ++i)
        qt::WriteBytes(qt::Join(mnt, "doc" + std::to_string(i)), qt::Marker(100000, "REMOVED-PLAINLY-"));
    Shell("sync");
    for (int i = 0; i < 20; ++i) ASSERT_EQ(unlink(qt::Join(mnt, "doc" + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(Shell("umount " + mnt), 0);
    ASSERT_GT(qt::Count(qt::ReadBytes(image), "REMOVED-PLAINLY-"), 10000u) << "the fixture must leave data behind";
    ASSERT_EQ(Shell("mount -o loop " + image + " " + mnt), 0);

    Interrupter events;
    EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_GT(events.reports, 0);
    EXPECT_GT(events.lastTotal, 30 << 20);
    EXPECT_GE(events.lastDone, events.lastTotal - (1 << 20));  // every free block, within a chunk
    EXPECT_EQ(qt::ListDir(mnt), std::vector<std::string>{"lost+found"});
    ASSERT_EQ(Shell("umount " + mnt), 0);
    mounted = false;
    EXPECT_EQ(qt::Count(qt::ReadBytes(image), "REMOVED-PLAINLY-"), 0u) << events.lastDone << " of " << events.lastTotal;
}

// A volume whose file records are all taken (the measured case left one free, which the
// scrub's own folder took) has no room for the fill file: the scrub fails and says why,
// instead of calling the volume scrubbed with no zero written.
TEST(ScrubFullOfFiles, AVolumeWithoutAFreeRecordFailsTheScrub) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a loop image needs root";
    // One record free takes the scrub's folder, two its record of the volume's reserve too:
    // the fill file finds none.
    for (int freeRecords : {0, 1, 2}) {
        SCOPED_TRACE(freeRecords);
        qt::TempDir dir;
        std::string image = dir / "inodes.img", mnt = dir / "mnt";
        qt::MakeDir(mnt);
        const std::string unmounted = qt::MountNewImage(image, 16, "mkfs.ext4 -q -F -N 64", mnt);
        if (!unmounted.empty()) GTEST_SKIP() << unmounted;
        qt::MakeDir(qt::Join(mnt, "files"));
        int made = 0;
        for (;; ++made) {
            int fd = open(qt::Join(mnt, "files/" + std::to_string(made)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) {
                EXPECT_EQ(ENOSPC, errno);
                break;
            }
            close(fd);
        }
        for (int i = 1; i <= freeRecords; ++i) unlink(qt::Join(mnt, "files/" + std::to_string(made - i)).c_str());
        Interrupter events;
        EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(EraseStep::kScrub, o.step) << StepName(o.step);
        EXPECT_EQ(ENOSPC, o.error);
        EXPECT_EQ(0, events.reports);
        EXPECT_EQ((std::vector<std::string>{"files", "lost+found"}), qt::ListDir(mnt));
        Shell("umount " + mnt);
    }
}

// Without its record the reserve let go could not be given back after a kill: a record that
// cannot be made fails the scrub before the reserve is touched.
TEST_F(ScrubVolume, AReserveRecordThatCannotBeMadeFailsTheScrubFirst) {
    plat::g_hooks.create = [](const char* name) { return std::strncmp(name, "qe-reserve-", 11) == 0 ? EIO : 0; };
    Interrupter events;
    EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
    plat::g_hooks = plat::Hooks();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(EraseStep::kScrub, o.step) << StepName(o.step);
    EXPECT_EQ(EIO, o.error);
    EXPECT_EQ(0, events.reports);
    EXPECT_EQ(qt::ListDir(mnt), std::vector<std::string>{"lost+found"});
}

// The scrub gives entries to the empty folders below the one it was given, and to nothing
// else: not through a link, not into a volume (here a bind mount) mounted inside, not into a
// folder that still holds a file. A folder's time of change tells whether entries came and went.
TEST_F(ScrubVolume, OnlyTheEmptyFoldersOfThisVolumeGetEntries) {
    const std::string outside = dir / "outside", bound = dir / "bound";
    qt::MakeDir(outside);
    qt::MakeDir(bound);
    for (const char* f : {"empty", "deep", "deep/er", "deep/er/est", "full", "mount"}) qt::MakeDir(qt::Join(mnt, f));
    qt::WriteBytes(qt::Join(mnt, "full/kept"), "kept");
    ASSERT_TRUE(qt::MakeSymlink(outside, qt::Join(mnt, "link"), true));
    ASSERT_EQ(Shell("mount --bind " + bound + " " + qt::Join(mnt, "mount")), 0);
    struct Case {
        std::string path;
        bool churned;
    };
    const std::vector<Case> cases = {{qt::Join(mnt, "empty"), true},     {qt::Join(mnt, "deep/er/est"), true},
                                     {qt::Join(mnt, "lost+found"), true}, {qt::Join(mnt, "deep/er"), false},
                                     {qt::Join(mnt, "full"), false},      {outside, false},
                                     {bound, false}};
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const Case& c : cases) ASSERT_EQ(utimensat(AT_FDCWD, c.path.c_str(), old, 0), 0) << c.path;
    Notices events;
    EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
    Shell("umount " + qt::Join(mnt, "mount"));
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_TRUE(events.noticed.empty()) << events.noticed.size() << " noticed, the first: " << events.noticed[0].path;
    for (const Case& c : cases) {
        struct stat st;
        ASSERT_EQ(stat(c.path.c_str(), &st), 0) << c.path;
        EXPECT_EQ(c.churned, st.st_mtime != old[1].tv_sec) << c.path;
        if (c.churned) {
            EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(c.path)) << c.path;
        }
    }
    EXPECT_EQ(std::vector<std::string>{"kept"}, qt::ListDir(qt::Join(mnt, "full")));
    EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(outside));
    EXPECT_EQ((std::vector<std::string>{"deep", "empty", "full", "link", "lost+found", "mount"}), qt::ListDir(mnt));
}

TEST_F(ScrubVolume, AnInterruptedScrubRemovesItsFilesAndSaysSo) {
    Interrupter events;
    events.stopAfter = 3;
    EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.step, EraseStep::kInterrupted);
    EXPECT_EQ(qt::ListDir(mnt), std::vector<std::string>{"lost+found"});
}

// A name as NTFS keeps it in its indexes and records.
std::string Utf16(const std::string& ascii) {
    std::string wide;
    for (char c : ascii) wide += std::string{c, '\0'};
    return wide;
}

// A folder emptied by an erase and kept (as `--folder` leaves it) keeps the names it held in its own index
// on NTFS: in index blocks that stay allocated when it held many, in its file record's tail
// when it held a few. A scrub of the folder above it takes both.
TEST(ScrubNtfs, TheIndexesOfEmptiedFoldersBelowLoseTheirNames) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting an NTFS image needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse: ntfs-3g cannot mount";
    if (Shell("command -v mkntfs && command -v ntfs-3g") != 0) GTEST_SKIP() << "mkntfs or ntfs-3g missing";
    qt::TempDir dir;
    const std::string image = dir / "ntfs.img", mnt = dir / "mnt";
    qt::MakeDir(mnt);
    ASSERT_EQ(Shell("truncate -s 32M " + image + " && mkntfs -F -Q -q " + image), 0);
    const std::string mount = "ntfs-3g -o streams_interface=windows,permissions " + image + " " + mnt;
    // ntfs-3g finishes writing after its unmount returns.
    const std::string unmount = "fusermount -u " + mnt + " && for i in $(seq 100); do mountpoint -q " + mnt +
                                " || exit 0; sleep 0.1; done; exit 1";
    ASSERT_EQ(Shell(mount), 0);
    struct Folder {
        std::string path, word;
        int files;
    };
    // Whether an old entry stays in a small folder's record depends on the random names the
    // erase gives on the way: several such folders, one word for all.
    const std::vector<Folder> folders = {{"parent/many", "GONE-FROM-BLOCKS", 40},
                                         {"parent/few", "GONE-FROM-RECORD", 3},
                                         {"parent/few2", "GONE-FROM-RECORD", 3},
                                         {"parent/deeper/few", "GONE-FROM-RECORD", 3},
                                         {"parent/deeper/few2", "GONE-FROM-RECORD", 2},
                                         {"parent/deeper/further/few", "GONE-FROM-RECORD", 3}};
    for (size_t n = 0; n < folders.size(); ++n) {
        const Folder& f = folders[n];
        Shell("mkdir -p " + qt::Join(mnt, f.path));
        for (int i = 0; i < f.files; ++i)
            qt::WriteBytes(qt::Join(mnt, f.path + "/" + f.word + "-" + std::to_string(n) + std::to_string(i) + "-of-the-folder.txt"), "x");
    }
    Shell("sync");
    // Erased as `--folder` erases: each file renamed, then removed; the folder stays.
    for (const Folder& f : folders) {
        CEraser eraser(nullptr);
        ASSERT_EQ(1, eraser.EraseFolder(qt::Join(mnt, f.path).c_str(), 0)) << f.path;
    }
    ASSERT_EQ(Shell(unmount), 0);
    std::string raw = qt::ReadBytes(image);
    for (const Folder& f : folders) ASSERT_GT(qt::Count(raw, Utf16(f.word)), 0u) << f.word << ": the fixture must leave names";
    ASSERT_EQ(Shell(mount), 0);

    Notices events;
    EraseOutcome o = ScrubFreeSpace(qt::Join(mnt, "parent").c_str(), &events);
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_TRUE(events.noticed.empty()) << events.noticed.size() << " noticed, the first: " << events.noticed[0].path;
    for (const Folder& f : folders) EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(qt::Join(mnt, f.path))) << f.path;
    EXPECT_EQ((std::vector<std::string>{"deeper", "few", "few2", "many"}), qt::ListDir(qt::Join(mnt, "parent")));
    ASSERT_EQ(Shell(unmount), 0);
    raw = qt::ReadBytes(image);
    for (const Folder& f : folders) EXPECT_EQ(0u, qt::Count(raw, Utf16(f.word))) << f.word;
}
#endif

}  // namespace
