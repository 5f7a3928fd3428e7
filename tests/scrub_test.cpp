// The free-space scrub on real file systems: what plain removal left on the disk is gone
// afterwards, and the scrub's own files never stay.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "child.h"
#include "folder_walk.h"
#include "handles.h"
#include "scrub_record.h"
#include "support.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cwchar>

#include "win32/removal.h"

#include <aclapi.h>

#include <filesystem>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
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

// A record is read back as it was written; a line a kill cut short ends it, and what is no
// record, or names a path where a name belongs, is read as none or stops there.
TEST(ScrubRecordText, IsReadBackAsWrittenAndEndsAtWhatIsNoRecordLine) {
    const std::string path = std::string("/mnt/a b\nc") + plat::kSep + "d";
    const std::string whole = RecordHeader(7, 99) + RecordPlace({7, 11, 0}, path) + RecordMade(0, {7, 12, 3}, 6, "qe-scrub-x", true) +
                              RecordReserve(1310) + RecordMade(0, {7, 13, 0}, 0, "x\ny", false);
    ScrubRecord r;
    ASSERT_TRUE(ParseRecord(whole, &r));
    EXPECT_EQ(7u, r.volume);
    EXPECT_EQ(99u, r.serial);
    EXPECT_EQ(1310, r.reserve);
    ASSERT_EQ(1u, r.places.size());
    EXPECT_EQ(path, r.places[0].path);
    EXPECT_EQ(11u, r.places[0].id.file);
    ASSERT_EQ(2u, r.made.size());
    EXPECT_TRUE(r.made[0].folder);
    EXPECT_EQ(3u, r.made[0].id.fileHigh);
    EXPECT_EQ(6u, r.made[0].born);
    EXPECT_EQ("x\ny", r.made[1].name);
    EXPECT_FALSE(r.made[1].folder);

    struct Case {
        const char* what;
        std::string text;
        bool record;
        size_t made;
    };
    const std::string head = RecordHeader(7, 99) + RecordPlace({7, 11, 0}, "/mnt");
    const std::vector<Case> cases = {
        {"cut in its last line", whole.substr(0, whole.size() - 3), true, 1},
        {"cut in its header", whole.substr(0, 20), false, 0},
        {"another program's file", "volume 7 99\n", false, 0},
        {"a place not named before", head + RecordMade(1, {7, 12, 0}, 0, "f", false), true, 0},
        {"a path where a name belongs", head + RecordMade(0, {7, 12, 0}, 0, "../etc", false), true, 0},
        {"an empty name", head + "file 0 7 12 0 0 0:\n", true, 0},
        {"a number past 64 bits", head + "file 0 7 99999999999999999999999 0 0 1:f\n", true, 0},
        {"a length past the end", head + "file 0 7 12 0 0 900:f\n", true, 0},
        {"after a line it cannot read", head + "junk\n" + RecordMade(0, {7, 12, 0}, 0, "f", false), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.record, ParseRecord(c.text, &r));
        if (c.record) {
            EXPECT_EQ(c.made, r.made.size());
        }
    }
}

// The fill file's creation fails for a reason other than a full disk: no zeros can be
// written, so the scrub fails with that reason and leaves nothing behind. The scrub never gets
// to fill anything here, so it runs on the test's own folder.
TEST(Scrub, AFillFileThatCannotBeCreatedFailsTheScrub) {
    for (int err : {EIO, EDQUOT, ENOSPC}) {
        SCOPED_TRACE(std::strerror(err));
        qt::TempDir dir;
        qt::WriteBytes(dir / "stays", "stays");
        // Only the fill file has a name of 14 letters and digits; the scrub's other files have
        // long ones, and its record of the volume's reserve a name with a dash.
        plat::g_hooks.create = [err](const char* name) {
            return std::strlen(name) == 14 && !std::strchr(name, '-') ? err : 0;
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
    void Noticed(const EraseNotice& o) override { noticed.push_back(o); }
    std::vector<EraseOutcome> failed;
    std::vector<EraseNotice> noticed;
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
    for (const EraseNotice& n : events.noticed) {
        EXPECT_EQ(NoticeKind::kScrubFiles, n.kind) << NoticeName(n.kind);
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
    for (const EraseNotice& n : events.noticed) {
        EXPECT_EQ(NoticeKind::kScrubFlush, n.kind) << NoticeName(n.kind);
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
    for (const EraseNotice& n : events.noticed) {
        EXPECT_EQ(NoticeKind::kScrubFlush, n.kind) << NoticeName(n.kind) << " " << n.path;
        EXPECT_EQ(EIO, n.error);
        where.push_back(n.path == dir.path() ? "given" : n.path.find(qt::Join(dir.path(), "qe-scrub-")) == 0 ? "own" : n.path);
    }
    EXPECT_EQ((std::vector<std::string>{"given", "given", "own", "own", "given"}), where);
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"stays"});
}

// A volume whose free space the zeros never take (a compressed folder stores them as holes):
// the writes keep succeeding, and only the free space seen at the start can end the fill.
const int64_t kGiveUpAt = int64_t(8) << 30;
TEST(Scrub, AFillPastTheFreeSpaceSeenAtTheStartIsStoppedAndFails) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "stays", "stays");
    int64_t faked = 0;
    plat::g_hooks.freeBytes = [] { return int64_t(1) << 20; };
    // Only the fill file writes here; the small files' creations end at once, as on a full disk.
    plat::g_hooks.create = [](const char* name) { return std::strlen(name) == 200 ? ENOSPC : 0; };
    plat::g_hooks.write = [&](int, const void*, unsigned n) {
        // Should the bound be missing, the test ends rather than the fill.
        if (faked > kGiveUpAt) {
            errno = EIO;
            return -1;
        }
        faked += n;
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
    int64_t faked = 0;
    plat::g_hooks.freeBytes = [] { return int64_t(4) << 20; };
    plat::g_hooks.create = [](const char* name) { return std::strlen(name) == 200 ? ENOSPC : 0; };
    plat::g_hooks.write = [&](int, const void*, unsigned n) {
        if (faked + n > (int64_t(4) << 20)) {
            errno = ENOSPC;
            return -1;
        }
        faked += n;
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
// The state folder the scrub keeps its records in is made for this user alone: one entry
// granting this user everything, none inherited from the folder above.
TEST(ScrubState, TheStateFolderIsMadeForThisUserAlone) {
    qt::TempDir dir;
    plat::g_answers.stateFolder = [&] { return dir.path().c_str(); };
    plat::FolderHandle state;
    std::string shown;
    plat::Status opened = plat::OpenStateFolder(&state, &shown);
    plat::g_answers.stateFolder = nullptr;
    ASSERT_TRUE(opened.ok()) << std::strerror(opened.error());
    EXPECT_EQ(qt::Join(dir.path(), "QuelmErase"), shown);
    state.reset();
    if (qt::UnderWine())
        GTEST_SKIP() << "Wine keeps no security descriptor for a folder on a Linux file system: it turns the one it is "
                        "given into the folder's mode bits and makes one up from them when asked";
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const std::wstring wide = std::filesystem::path(std::filesystem::u8path(shown)).wstring();
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &sd));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    ASSERT_NE(nullptr, dacl);
    ASSERT_EQ(1u, dacl->AceCount);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, allowed->Header.AceType);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char user[256];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &allowed->SidStart));
    LocalFree(sd);
    RemoveDirectoryW(wide.c_str());
}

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
    // What stays is the scrub's empty folder and the child's notes.
    EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(own));
    const std::string ownName = own.substr(own.find_last_of('\\') + 1);
    EXPECT_EQ((std::vector<std::string>{"fill-name", "made", ownName}), qt::ListDir(dir.path()));
    CloseHandle(filled);
    // The next scrub removes that folder from the killed one's record before it makes anything
    // of its own (here its fill file cannot be made, and it stops there).
    plat::g_hooks.create = [](const char* name) { return std::strlen(name) == 14 ? EIO : 0; };
    Notices events;
    EraseOutcome o = ScrubFreeSpace(dir.path().c_str(), &events);
    plat::g_hooks = plat::Hooks();
    EXPECT_EQ(EraseStep::kScrub, o.step) << StepName(o.step);
    EXPECT_TRUE(events.noticed.empty()) << NoticeName(events.noticed[0].kind) << " " << events.noticed[0].path;
    EXPECT_EQ((std::vector<std::string>{"fill-name", "made"}), qt::ListDir(dir.path()));
}

// The scrub's own files and folder are removed by POSIX deletion where the volume has it, so
// that an indexer or an antivirus holding one of them keeps neither its name nor the folder.
// Wine has no such deletion (measured: not implemented); the system answers here as Windows 10
// on NTFS does, carrying each request it takes out by the classic one Wine has.
struct Removals {
    int posixFiles = 0, posixFolders = 0, classic = 0;
};
LONG Windows10(Removals* removals, HANDLE h, void* info, ULONG length, ULONG infoClass) {
    BY_HANDLE_FILE_INFORMATION bi = {};
    const bool folder = GetFileInformationByHandle(h, &bi) && (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (infoClass == plat::kDispositionExClass) {
        const ULONG flags = *static_cast<ULONG*>(info);
        if (!(flags & plat::kDispositionDelete)) return 0;
        if (flags & plat::kDispositionPosix) ++(folder ? removals->posixFolders : removals->posixFiles);
        BOOLEAN remove = TRUE;
        return plat::SystemSetInformation(h, &remove, sizeof remove, plat::kDispositionClass);
    }
    if (infoClass == plat::kDispositionClass) ++removals->classic;
    return plat::SystemSetInformation(h, info, length, infoClass);
}
TEST(ScrubEnding, TheScrubsFilesAndFolderGoByPosixDeletion) {
    qt::TempDir dir, state;
    qt::WriteBytes(dir / "stays", "stays");
    // A state folder of its own: no record another test left is finished here.
    const std::string ownState = state.path();
    plat::g_answers.stateFolder = [&] { return ownState.c_str(); };
    Removals removals;
    int64_t faked = 0;
    int small = 0;
    plat::g_answers.removalSet = [&](void* h, void* info, uint32_t length, uint32_t infoClass) -> int32_t {
        return Windows10(&removals, h, info, length, infoClass);
    };
    plat::g_hooks.freeBytes = [] { return int64_t(4) << 20; };
    // Three small files in each folder, then a full disk.
    plat::g_hooks.create = [&](const char* name) { return std::strlen(name) == 200 && small++ % 4 == 3 ? ENOSPC : 0; };
    plat::g_hooks.write = [&](int fd, const void* data, unsigned n) {
        if (n < (1u << 20) && faked == 0) return qt::RealWrite(fd, data, n);  // a small file's bytes
        if (faked + n > (int64_t(4) << 20)) {
            errno = ENOSPC;
            return -1;
        }
        faked += n;
        return static_cast<int>(n);
    };
    Interrupter events;
    EraseOutcome o = ScrubFreeSpace(dir.path().c_str(), &events);
    plat::ResetHooks();
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_EQ(qt::ListDir(dir.path()), std::vector<std::string>{"stays"});
    EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(qt::Join(state.path(), "QuelmErase")));
    EXPECT_EQ(8, removals.posixFiles) << "six small files, the fill file and the scrub's record";
    EXPECT_EQ(1, removals.posixFolders);
    EXPECT_EQ(0, removals.classic);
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

// The volume's reserve as ext4 shows it, -1 where it keeps none.
std::string ReserveKnob(const std::string& mnt) {
    struct stat st;
    if (stat(mnt.c_str(), &st) != 0) return "";
    return "/sys/fs/ext4/" + qt::ShellFirstLine("basename $(readlink /sys/dev/block/" + std::to_string(major(st.st_dev)) +
                                                ":" + std::to_string(minor(st.st_dev)) + ")") +
           "/reserved_clusters";
}
long long Reserve(const std::string& knob) {
    const std::string text = qt::ReadBytes(knob);
    return text.empty() ? -1 : std::atoll(text.c_str());
}

// `count` files of marker lines written and removed plainly (unlink), so that their data stays
// in the volume's free blocks, where the raw image shows it, for a scrub to reach.
void RemovePlainly(qt::LoopVolume& volume, int count, const std::function<size_t(int)>& size) {
    const std::string& mnt = volume.mount();
    for (int i = 0; i < count; ++i)
        qt::WriteBytes(qt::Join(mnt, "doc" + std::to_string(i)), qt::Marker(size(i), "REMOVED-PLAINLY-"));
    Shell("sync");
    for (int i = 0; i < count; ++i) ASSERT_EQ(unlink(qt::Join(mnt, "doc" + std::to_string(i)).c_str()), 0);
    ASSERT_TRUE(volume.Unmount());
    ASSERT_GT(qt::Count(qt::ReadBytes(volume.image()), "REMOVED-PLAINLY-"), 10000u)
        << "the fixture must leave data behind";
    ASSERT_TRUE(volume.Mount());
}

class ScrubVolume : public qt::HooksTest {
protected:
    void SetUp() override {
        qt::HooksTest::SetUp();
        QT_MOUNT_OR_SKIP(volume);
    }
    qt::TempDir dir;
    qt::LoopVolume volume{{"ext4", 48}};
    const std::string& image = volume.image();
    const std::string& mnt = volume.mount();
};

TEST_F(ScrubVolume, WhatPlainRemovalLeftIsGoneAndTheScrubLeavesNothing) {
    ASSERT_NO_FATAL_FAILURE(RemovePlainly(volume, 20, [](int) { return 100000; }));

    Interrupter events;
    EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_GT(events.reports, 0);
    EXPECT_GT(events.lastTotal, 30 << 20);
    EXPECT_GE(events.lastDone, events.lastTotal - (1 << 20));  // every free block, within a chunk
    EXPECT_EQ(qt::ListDir(mnt), std::vector<std::string>{"lost+found"});
    ASSERT_TRUE(volume.Unmount());
    EXPECT_EQ(qt::Count(qt::ReadBytes(image), "REMOVED-PLAINLY-"), 0u) << events.lastDone << " of " << events.lastTotal;
}

// A volume whose file records are all taken (the measured case left one free, which the
// scrub's own folder took) has no room for the fill file: the scrub fails and says why,
// instead of calling the volume scrubbed with no zero written.
TEST(ScrubFullOfFiles, AVolumeWithoutAFreeRecordFailsTheScrub) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a loop image needs root";
    // One record free takes the scrub's folder: the fill file finds none. (Its record lives in
    // the user's own state folder, elsewhere.)
    for (int freeRecords : {0, 1}) {
        SCOPED_TRACE(freeRecords);
        qt::LoopVolume volume({"ext4", 16, "-N 64"});
        QT_MOUNT_OR_SKIP(volume);
        const std::string& mnt = volume.mount();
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
    }
}

// Without its record nothing the scrub makes could be found again after a kill, nor the
// reserve it let go given back: a record that cannot be made fails the scrub before it makes
// anything or touches the reserve.
const char* NoStateFolder() { return "/proc/self/status"; }
TEST_F(ScrubVolume, ARecordThatCannotBeMadeFailsTheScrubFirst) {
    const std::string knob = ReserveKnob(mnt);
    const long long original = Reserve(knob);
    plat::g_answers.stateFolder = NoStateFolder;
    Interrupter events;
    EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
    plat::g_answers.stateFolder = nullptr;
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(EraseStep::kRecord, o.step) << StepName(o.step);
    EXPECT_EQ(ENOTDIR, o.error) << std::strerror(o.error);
    EXPECT_EQ("/proc/self/status/quelmerase", o.path);
    EXPECT_EQ(0, events.reports);
    EXPECT_EQ(original, Reserve(knob));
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

// The folders below `prefix` this process holds open, by the path the system shows for each.
int OpenFoldersBelow(const std::string& prefix) {
    int count = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (struct dirent* e = ::readdir(d)) {
        char target[8192];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        struct stat st;
        if (n > 0 && std::string(target, static_cast<size_t>(n)).compare(0, prefix.size(), prefix) == 0 &&
            ::stat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ++count;
    }
    ::closedir(d);
    return count;
}
// A chain of folders several times deeper than the walk keeps open, empty at its bottom: the
// churn reaches that folder holding no more folders open than the erase's walk does (a churn
// that held one a level held them all while it made its entries there), and the bottom one
// gets its entries.
TEST_F(ScrubVolume, TheChurnOfADeepTreeHoldsABoundedNumberOfFoldersOpen) {
    const int levels = static_cast<int>(FolderWalk::kOpenFolders) * 3;
    ASSERT_LT(levels, 128) << "the churn looks no deeper than 128 levels";
    std::string path = qt::Join(mnt, "c");
    qt::MakeDir(path);
    for (int level = 1; level < levels; ++level) {
        qt::WriteBytes(qt::Join(path, "f"), "kept");
        qt::MakeDir(path = qt::Join(path, "c"));
    }
    const std::string bottom = path;
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, bottom.c_str(), old, 0), 0);
    const std::string chainTop = std::filesystem::canonical(qt::Join(mnt, "c")).string();
    int mostOpen = 0;
    // Each of the scrub's files, in the folder given, its own and the folders below, is made
    // with the folders the churn holds at that moment open.
    plat::g_hooks.create = [&](const char*) {
        mostOpen = std::max(mostOpen, OpenFoldersBelow(chainTop));
        return 0;
    };
    Notices events;
    EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
    plat::ResetHooks();
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_TRUE(events.noticed.empty()) << events.noticed.size() << " noticed, the first: " << events.noticed[0].path;
    struct stat st;
    ASSERT_EQ(stat(bottom.c_str(), &st), 0);
    EXPECT_NE(st.st_mtime, old[1].tv_sec) << "the bottom folder got no entries";
    EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(bottom));
    // The walk's bound, and the emptied folder it holds while it churns it from its parent.
    EXPECT_GE(mostOpen, 2);
    EXPECT_LE(mostOpen, static_cast<int>(FolderWalk::kOpenFolders) + 1);
}

// A volume with a folder others may write, where `nobody` plants what bears the scrub's names
// (and renames what root keeps there), and root's scrub of it.
class ScrubForgery : public ScrubVolume {
protected:
    void SetUp() override {
        ScrubVolume::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The state folder: one of the test's own, so that what the tests plant or leave there
        // touches no record of the system's.
        stateBase = dir / "state";
        qt::MakeDir(stateBase);
        plat::g_answers.stateFolder = [this] { return stateBase.c_str(); };
        knob = ReserveKnob(mnt);
        original = Reserve(knob);
        ASSERT_GT(original, 0) << knob;
        pub = qt::Join(mnt, "pub");
        outside = dir / "outside";
        qt::MakeDir(outside);
        qt::WriteBytes(qt::Join(outside, "kept"), "outside the volume");
    }
    void TearDown() override {
        plat::g_answers.stateFolder = nullptr;
        if (!knob.empty() && original > 0) qt::WriteBytes(knob, std::to_string(original));
        ScrubVolume::TearDown();
    }
    // Every file below `path`, with its bytes: what the scrub must leave as it was.
    static std::map<std::string, std::string> Snapshot(const std::string& path) {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(path)) {
            const std::string p = e.path().string();
            files[p] = e.is_symlink() ? "-> " + std::filesystem::read_symlink(e.path()).string()
                       : e.is_directory() ? "/"
                                          : qt::ReadBytes(p);
        }
        return files;
    }
    std::string knob, pub;
    std::string outside, stateBase;
    long long original = -1;
};

// A name of the scrub's own folders, and of its small files (200 bytes).
const std::string kPlanted = "qe-scrub-AAAAAAAAAAAA";
const std::string kLong = "qe-scrub-" + std::string(191, 'L');

// What `nobody` may make in a folder others may write bears the scrub's names, and a scrub
// reads none of it: no reserve from a planted record, no removal of what merely bears its
// names or of what a name reaches (root's own folder renamed so, a link to outside the
// volume). Each stays as it was, and the scrub names each one it finds in the folder given.
TEST_F(ScrubForgery, WhatOthersMadeOrRenamedIsLeftAsItWasAndNamed) {
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    ASSERT_EQ(0, chmod(volume.folder().c_str(), 0755));
    const std::string projects = qt::Join(pub, "projects");
    struct Case {
        const char* what;
        mode_t pubMode;
        std::function<bool()> nobody;  // what `nobody` does before root's scrub
    };
    const std::vector<Case> cases = {
        {"a planted reserve record", 01777,
         [&]() {
             qt::MakeDir(qt::Join(pub, kPlanted));
             qt::WriteBytes(qt::Join(pub, kPlanted + "/qe-reserve-40000"), "");
             return qt::Exists(qt::Join(pub, kPlanted + "/qe-reserve-40000"));
         }},
        // The folder it is in not being sticky, `nobody` may rename what root keeps there.
        {"root's folder renamed to the scrub's name", 0777,
         [&]() { return std::rename(projects.c_str(), qt::Join(pub, kPlanted).c_str()) == 0; }},
        {"a planted folder of long-named files", 01777,
         [&]() {
             qt::MakeDir(qt::Join(pub, kPlanted));
             qt::WriteBytes(qt::Join(pub, kPlanted + "/" + kLong), "nobody's");
             qt::WriteBytes(qt::Join(pub, kLong), "nobody's too");
             return qt::Exists(qt::Join(pub, kLong));
         }},
        {"a planted link to a folder outside", 01777,
         [&]() { return qt::MakeSymlink(outside, qt::Join(pub, kPlanted), true); }},
        {"a long-named file in an empty folder below", 01777,
         [&]() {
             qt::MakeDir(qt::Join(pub, "empty"));
             qt::WriteBytes(qt::Join(pub, "empty/" + kLong), "nobody's");
             return qt::Exists(qt::Join(pub, "empty/" + kLong));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qt::RemoveTree(pub);
        qt::MakeDir(pub);
        ASSERT_EQ(0, chmod(pub.c_str(), c.pubMode));
        qt::MakeDir(projects);
        for (const char* f : {"plan.txt", "budget.xls", "notes.md"})
            qt::WriteBytes(qt::Join(projects, f), std::string("root's ") + f);
        ASSERT_EQ(0, qt::RunAsNobody([&]() { return c.nobody() ? 0 : 1; }));
        const auto before = Snapshot(pub);
        const auto outsideBefore = Snapshot(outside);
        // As a killed scrub leaves it, or as ext4 without extents keeps it.
        qt::WriteBytes(knob, "0");
        Notices events;
        EraseOutcome o = ScrubFreeSpace(pub.c_str(), &events);
        EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << o.path << ": " << std::strerror(o.error);
        EXPECT_EQ(0, Reserve(knob));
        EXPECT_EQ(before, Snapshot(pub));
        EXPECT_EQ(outsideBefore, Snapshot(outside));
        // Each of them in the folder given is named, and nothing else is told.
        std::vector<std::string> named, expected;
        for (const EraseNotice& n : events.noticed) named.push_back(NoticeName(n.kind) + std::string(" ") + n.path);
        for (const std::string& name : qt::ListDir(pub))
            if (name.compare(0, 9, "qe-scrub-") == 0) expected.push_back("not ours " + qt::Join(pub, name));
        std::sort(named.begin(), named.end());
        EXPECT_EQ(expected, named);
    }
}

// A record is read only from a folder of root's own that nobody else may write, and only when
// it is a plain file of root's own: a folder or record that is a link, or that others may
// write, steers nothing. Here the record points at root's folder as the scrub's own and
// asks for nearly all of the volume as its reserve; followed, it would take both.
TEST_F(ScrubForgery, ARecordOthersCouldHaveWrittenIsNotRead) {
    const std::string projects = qt::Join(mnt, "projects");
    qt::MakeDir(projects);
    qt::WriteBytes(qt::Join(projects, "plan.txt"), "root's plan");
    struct stat st;
    ASSERT_EQ(0, stat(mnt.c_str(), &st));
    struct statvfs v;
    ASSERT_EQ(0, statvfs(mnt.c_str(), &v));
    struct stat pst;
    ASSERT_EQ(0, stat(projects.c_str(), &pst));
    const std::string forged = RecordHeader(st.st_dev, v.f_fsid) + RecordPlace({st.st_dev, st.st_ino}, mnt) +
                               RecordMade(0, {pst.st_dev, pst.st_ino}, 0, "projects", true) + RecordReserve(40000);
    const std::string state = qt::Join(stateBase, "quelmerase"), elsewhere = dir / "elsewhere";
    struct Case {
        const char* what;
        bool stateLink;  // the state folder is a link to an owner-only folder of root's
        mode_t stateMode;
        uid_t stateOwner;
        bool recordLink;  // the record is a link to an owner-only file of root's
        mode_t recordMode;
        uid_t recordOwner;
        bool refused;  // the scrub fails before it makes anything
    };
    const std::vector<Case> cases = {
        {"a record that is a link", false, 0700, 0, true, 0600, 0, false},
        {"a record of another owner", false, 0700, 0, false, 0600, 65534, false},
        {"a record others may write", false, 0700, 0, false, 0666, 0, false},
        {"a state folder that is a link", true, 0700, 0, false, 0600, 0, true},
        {"a state folder others may write", false, 01777, 0, false, 0600, 0, true},
        {"a state folder of another owner", false, 0700, 65534, false, 0600, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qt::RemoveTree(state);
        qt::RemoveTree(elsewhere);
        qt::MakeDir(elsewhere);
        ASSERT_EQ(0, chmod(elsewhere.c_str(), 0700));
        const std::string folder = c.stateLink ? elsewhere : state;
        if (c.stateLink) {
            ASSERT_TRUE(qt::MakeSymlink(elsewhere, state, true));
        } else {
            qt::MakeDir(state);
        }
        const std::string record = qt::Join(folder, "scrub-AAAAAAAAAAAAAAAA");
        const std::string written = c.recordLink ? qt::Join(elsewhere, "r") : record;
        qt::WriteBytes(written, forged);
        ASSERT_EQ(0, chmod(written.c_str(), c.recordMode));
        ASSERT_EQ(0, chown(written.c_str(), c.recordOwner, c.recordOwner));
        if (c.recordLink) {
            ASSERT_TRUE(qt::MakeSymlink(written, record, false));
        }
        ASSERT_EQ(0, chmod(folder.c_str(), c.stateMode));
        ASSERT_EQ(0, chown(folder.c_str(), c.stateOwner, c.stateOwner));
        qt::WriteBytes(knob, "0");
        const auto before = Snapshot(mnt);
        Notices events;
        EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
        EXPECT_EQ(0, Reserve(knob));
        EXPECT_EQ("root's plan", qt::ReadBytes(qt::Join(projects, "plan.txt")));
        EXPECT_EQ(before, Snapshot(mnt));
        if (c.refused) {
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(EraseStep::kRecord, o.step) << StepName(o.step);
            EXPECT_EQ(EPERM, o.error) << std::strerror(o.error);
            EXPECT_EQ(state, o.path);
        } else {
            EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << o.path << ": " << std::strerror(o.error);
            ASSERT_EQ(1u, events.noticed.size());
            EXPECT_EQ(NoticeKind::kRecord, events.noticed[0].kind) << NoticeName(events.noticed[0].kind);
            EXPECT_EQ(EPERM, events.noticed[0].error) << std::strerror(events.noticed[0].error);
            EXPECT_EQ(qt::Join(state, "scrub-AAAAAAAAAAAAAAAA"), events.noticed[0].path);
        }
    }
}

// Root's own record of a killed scrub gives its reserve back, and never more than the system
// itself keeps back on a volume of that size; a record of another volume, or one a running scrub
// holds, is not the next scrub's to finish.
TEST_F(ScrubForgery, AReserveIsGivenBackOnlyAsFarAsTheSystemKeepsOne) {
    struct stat st;
    ASSERT_EQ(0, stat(mnt.c_str(), &st));
    struct statvfs v;
    ASSERT_EQ(0, statvfs(mnt.c_str(), &v));
    const std::string state = qt::Join(stateBase, "quelmerase");
    struct Case {
        const char* what;
        long long recorded, reads, after;
        uint64_t serial;
        bool held;  // a running scrub holds the record
    };
    const std::vector<Case> cases = {
        {"more than ext4 keeps", 40000, 0, original, v.f_fsid, false},
        {"less than it keeps", original / 2, 0, original / 2, v.f_fsid, false},
        {"let go by nobody now", 40000, 7, 7, v.f_fsid, false},
        {"another volume's under the same device", original / 2, 0, 0, v.f_fsid + 1, false},
        {"held by a running scrub", original / 2, 0, 0, v.f_fsid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qt::RemoveTree(state);
        qt::MakeDir(state);
        chmod(state.c_str(), 0700);
        const std::string record = qt::Join(state, "scrub-BBBBBBBBBBBBBBBB");
        qt::WriteBytes(record, RecordHeader(st.st_dev, c.serial) + RecordReserve(c.recorded));
        chmod(record.c_str(), 0600);
        plat::FolderHandle stateFolder;
        std::string shown;
        plat::UniqueFd held;
        if (c.held) {
            ASSERT_TRUE(plat::OpenStateFolder(&stateFolder, &shown).ok());
            ASSERT_TRUE(plat::OpenRecord(stateFolder.get(), "scrub-BBBBBBBBBBBBBBBB", false, &held).ok());
        }
        qt::WriteBytes(knob, std::to_string(c.reads));
        Notices events;
        EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
        EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << o.path << ": " << std::strerror(o.error);
        EXPECT_TRUE(events.noticed.empty()) << NoticeName(events.noticed[0].kind) << " " << events.noticed[0].path;
        EXPECT_EQ(c.after, Reserve(knob));
        const bool finished = c.after != 0 || c.reads != 0;
        EXPECT_EQ(finished ? std::vector<std::string>{} : std::vector<std::string>{"scrub-BBBBBBBBBBBBBBBB"},
                  qt::ListDir(state));
    }
}

// A scrub killed outright while it churned an empty folder below the one given left its files
// there, in the folder given and in its own folder; the next scrub of the volume, from another
// folder, removes each of them from its record while the name still reaches what was made, and
// nothing that took such a name meanwhile.
TEST_F(ScrubForgery, AKilledScrubsFilesGoWithTheNextScrubAndNothingThatTookTheirNames) {
    const std::string emptied = qt::Join(mnt, "emptied"), kept = qt::Join(mnt, "kept");
    const std::string state = qt::Join(stateBase, "quelmerase");
    qt::MakeDir(kept);
    qt::WriteBytes(qt::Join(kept, kLong), "not the scrub's");
    // The one empty folder below is the one the kill comes in.
    ASSERT_EQ(0, rmdir(qt::Join(mnt, "lost+found").c_str()));
    struct Case {
        const char* what;
        // Done after the kill; returns the path and bytes of what must stay.
        std::function<std::pair<std::string, std::string>(const std::string& own, const std::string& file)> swap;
    };
    const std::vector<Case> cases = {
        {"as it was left", [](const std::string&, const std::string&) { return std::make_pair(std::string(), std::string()); }},
        {"one of its files swapped for root's",
         [](const std::string&, const std::string& file) {
             unlink(file.c_str());
             qt::WriteBytes(file, "root's secret");
             return std::make_pair(file, std::string("root's secret"));
         }},
        {"its own folder swapped for root's",
         [this](const std::string& own, const std::string&) {
             std::rename(own.c_str(), qt::Join(mnt, "moved").c_str());
             qt::MakeDir(own);
             qt::WriteBytes(qt::Join(own, "plan.txt"), "root's plan");
             return std::make_pair(qt::Join(own, "plan.txt"), std::string("root's plan"));
         }},
        {"the folder below swapped for root's",
         [this, emptied](const std::string&, const std::string& file) {
             std::rename(emptied.c_str(), qt::Join(mnt, "moved").c_str());
             qt::MakeDir(emptied);
             qt::WriteBytes(file, "root's secret");
             return std::make_pair(file, std::string("root's secret"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qt::RemoveTree(emptied);
        qt::RemoveTree(qt::Join(mnt, "moved"));
        qt::MakeDir(emptied);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // 300 long-named files go into the folder given; ten more into the empty one below.
            plat::g_hooks.create = [](const char* name) {
                static int made = 0;
                if (std::strlen(name) == 200 && ++made > 310) raise(SIGKILL);
                return 0;
            };
            ScrubFreeSpace(mnt.c_str(), nullptr);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const std::vector<std::string> left = qt::ListDir(emptied);
        ASSERT_EQ(10u, left.size());
        ASSERT_EQ(1u, qt::ListDir(state).size());
        std::string own;
        for (const std::string& name : qt::ListDir(mnt))
            if (name.size() == 21 && name.compare(0, 9, "qe-scrub-") == 0) own = qt::Join(mnt, name);
        ASSERT_FALSE(own.empty());
        ASSERT_GT(qt::ListDir(mnt).size(), 300u);
        const auto stays = c.swap(own, qt::Join(emptied, left[3]));

        Notices events;
        EraseOutcome o = ScrubFreeSpace(kept.c_str(), &events);
        EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << o.path << ": " << std::strerror(o.error);
        EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(state));
        std::vector<std::string> expected = {"emptied", "kept"};
        if (qt::Exists(qt::Join(mnt, "moved"))) expected.push_back("moved");
        if (std::string(c.what).find("own folder") != std::string::npos)
            expected.push_back(own.substr(own.size() - 21));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, qt::ListDir(mnt));
        if (!stays.first.empty()) {
            EXPECT_EQ(stays.second, qt::ReadBytes(stays.first));
        }
        if (stays.first.empty() || stays.first.find(own) == 0) {
            EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(emptied));
        }
        EXPECT_EQ("not the scrub's", qt::ReadBytes(qt::Join(kept, kLong)));
        ASSERT_EQ(1u, events.noticed.size());
        EXPECT_EQ(NoticeKind::kNotOurs, events.noticed[0].kind) << NoticeName(events.noticed[0].kind);
        EXPECT_EQ(qt::Join(kept, kLong), events.noticed[0].path);
        qt::RemoveTree(own);
    }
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
    qt::LoopVolume volume({"ntfs", 32, "", "streams_interface=windows,permissions"});
    QT_MOUNT_OR_SKIP(volume);
    const std::string& image = volume.image();
    const std::string& mnt = volume.mount();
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
    ASSERT_TRUE(volume.Unmount());
    std::string raw = qt::ReadBytes(image);
    for (const Folder& f : folders) ASSERT_GT(qt::Count(raw, Utf16(f.word)), 0u) << f.word << ": the fixture must leave names";
    ASSERT_TRUE(volume.Mount());

    Notices events;
    EraseOutcome o = ScrubFreeSpace(qt::Join(mnt, "parent").c_str(), &events);
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_TRUE(events.noticed.empty()) << events.noticed.size() << " noticed, the first: " << events.noticed[0].path;
    for (const Folder& f : folders) EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(qt::Join(mnt, f.path))) << f.path;
    EXPECT_EQ((std::vector<std::string>{"deeper", "few", "few2", "many"}), qt::ListDir(qt::Join(mnt, "parent")));
    ASSERT_TRUE(volume.Unmount());
    raw = qt::ReadBytes(image);
    for (const Folder& f : folders) EXPECT_EQ(0u, qt::Count(raw, Utf16(f.word))) << f.word;
}

// XFS's reserved blocks, as its ioctl (xfs_fsop_resblks) reads and sets them; -1 when it cannot.
long long XfsReserve(const std::string& mnt, long long set = -1) {
    struct {
        uint64_t resblks, avail;
    } r = {set < 0 ? 0 : static_cast<uint64_t>(set), 0};
    const int fd = open(mnt.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -1;
    const int got = ioctl(fd, set < 0 ? _IOR('X', 115, r) : _IOWR('X', 114, r), &r);
    close(fd);
    return got == 0 ? static_cast<long long>(r.resblks) : -1;
}

class ScrubXfs : public qt::HooksTest {
protected:
    void SetUp() override {
        qt::HooksTest::SetUp();
        QT_MOUNT_OR_SKIP(volume);
        original = XfsReserve(mnt);
        ASSERT_GT(original, 0);
    }
    void TearDown() override {
        if (original > 0) XfsReserve(mnt, original);
        qt::HooksTest::TearDown();
    }
    qt::TempDir dir;
    qt::LoopVolume volume{{"xfs", 320}};
    const std::string& image = volume.image();
    const std::string& mnt = volume.mount();
    long long original = -1;
};

// XFS keeps back 5% of its blocks from every write, and the blocks the scrub's own small files
// took come back only when they go: the data of files removed plainly lies there too. The fill
// takes both, and the reserve is back afterwards; the fill's writeback never finds the disk
// full (which each later sync would report).
TEST_F(ScrubXfs, WhatPlainRemovalLeftIsGoneAndTheReserveIsBack) {
    ASSERT_NO_FATAL_FAILURE(RemovePlainly(volume, 30, [](int i) { return 5000 + i * 3000; }));

    Notices events;
    EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
    EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << std::strerror(o.error);
    EXPECT_TRUE(events.noticed.empty()) << events.noticed.size() << " noticed, the first: "
                                        << NoticeName(events.noticed[0].kind) << " " << events.noticed[0].path;
    EXPECT_EQ(original, XfsReserve(mnt));
    EXPECT_EQ(std::vector<std::string>{}, qt::ListDir(mnt));
    ASSERT_TRUE(volume.Unmount());
    EXPECT_EQ(0u, qt::Count(qt::ReadBytes(image), "REMOVED-PLAINLY-"));
}

// A volume filled by writes still holds free blocks on its disk (XFS keeps a share of each
// allocation group back for its own metadata) that its free bytes do not show: the volume's map
// of its disk tells them, as many as its free-space index holds once unmounted.
TEST_F(ScrubXfs, TheFreeBlocksNoWriteTakesAreTold) {
    const std::string path = qt::Join(mnt, "fill");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const std::string zeros(1 << 16, '\0');
    for (size_t piece = zeros.size(); piece >= 4096;) {
        if (write(fd, zeros.data(), piece) <= 0) piece /= 2;
    }
    fsync(fd);
    close(fd);
    Shell("sync");
    plat::FolderHandle folder;
    plat::ObjectInfo info;
    ASSERT_TRUE(plat::OpenFolder(mnt.c_str(), &folder, &info).ok());
    int64_t onDisk = -1, seen = -1;
    ASSERT_TRUE(plat::FreeBytesOnDisk(folder.get(), &onDisk).ok());
    ASSERT_TRUE(plat::FreeBytes(folder.get(), &seen).ok());
    folder.reset();
    EXPECT_GT(onDisk, seen + (64 << 12)) << "XFS keeps more than 64 blocks back on a volume this size";
    ASSERT_TRUE(volume.Unmount());
    // Each allocation group's free blocks, as its header on the disk counts them.
    std::string command = "xfs_db -r";
    for (int ag = 0; ag < 4; ++ag) command += " -c 'agf " + std::to_string(ag) + "' -c 'print freeblks'";
    const std::string listed = dir / "freeblks";
    ASSERT_EQ(0, Shell(command + " '" + image + "' >'" + listed + "'"));
    int64_t blocks = 0;
    std::istringstream in(qt::ReadBytes(listed));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("freeblks = ", 0) == 0) blocks += std::atoll(line.c_str() + 11);
    EXPECT_EQ(blocks * 4096, onDisk);
    ASSERT_TRUE(volume.Mount());
}

// A killed scrub's record gives XFS its reserve back while the volume still reads what a
// scrub leaves it, never more than XFS keeps by itself (5%, at most 8192 blocks).
TEST_F(ScrubXfs, AKilledScrubsReserveIsGivenBackAsFarAsTheSystemKeepsOne) {
    const std::string stateBase = dir / "state";
    qt::MakeDir(stateBase);
    plat::g_answers.stateFolder = [&stateBase] { return stateBase.c_str(); };
    struct stat st;
    ASSERT_EQ(0, stat(mnt.c_str(), &st));
    struct statvfs v;
    ASSERT_EQ(0, statvfs(mnt.c_str(), &v));
    const std::string state = qt::Join(stateBase, "quelmerase");
    struct Case {
        const char* what;
        long long recorded, reads, after;
    };
    const std::vector<Case> cases = {
        {"more than XFS keeps", 40000, 8, original},
        {"less than it keeps", original / 2, 8, original / 2},
        {"no more than the scrub leaves", 5, 8, 8},
        {"set by somebody else now", 40000, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qt::RemoveTree(state);
        qt::MakeDir(state);
        chmod(state.c_str(), 0700);
        const std::string record = qt::Join(state, "scrub-BBBBBBBBBBBBBBBB");
        qt::WriteBytes(record, RecordHeader(st.st_dev, v.f_fsid) + RecordReserve(c.recorded));
        chmod(record.c_str(), 0600);
        ASSERT_EQ(c.reads, XfsReserve(mnt, c.reads));
        Notices events;
        EraseOutcome o = ScrubFreeSpace(mnt.c_str(), &events);
        EXPECT_TRUE(o.ok) << StepName(o.step) << ": " << o.path << ": " << std::strerror(o.error);
        EXPECT_EQ(c.after, XfsReserve(mnt));
    }
    plat::g_answers.stateFolder = nullptr;
}
#endif

}  // namespace
