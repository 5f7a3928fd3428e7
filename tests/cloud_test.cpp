// Cloud Files placeholders: the decision from what a handle reports, fed the values Microsoft
// documents for placeholders (FILE_ATTRIBUTE_*, IO_REPARSE_TAG_CLOUD*), and the process's
// placeholder setting at start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Attribute values as winnt.h defines them.
const uint32_t kArchive = 0x20, kSparse = 0x200, kReparse = 0x400, kOffline = 0x1000, kPinned = 0x80000,
               kUnpinned = 0x100000, kRecallOnOpen = 0x40000, kRecallOnData = 0x400000, kDirectory = 0x10;

// The loop variable lands in the provider's nibble because the shift binds tighter than the OR: n
// = 6 gives 0x9000601A.
TEST(Cloud, EveryProvidersCloudTagIsAPlaceholdersAndNoOtherIs) {
    // IO_REPARSE_TAG_CLOUD and _CLOUD_1 to _CLOUD_F differ only in bits 12-15.
    for (uint32_t n = 0; n <= 0xF; ++n) EXPECT_TRUE(plat::IsCloudTag(0x9000001Au | n << 12)) << n;
    // The first three differ from 0x9000001A by a single bit each, so the check must ignore bits
    // 12-15 and compare all the others. A mask of 0xFFFF0FFF does it: 0x9000601A becomes
    // 0x9000001A and matches, while 0x9001001A keeps bit 16 and does not.
    const uint32_t others[] = {
        0,
        0x9000001Bu,  // the next tag number
        0x9001001Au,  // a bit outside the provider's nibble
        0x8000001Au,  // the same number without the directory bit
        0xA000000Cu,  // IO_REPARSE_TAG_SYMLINK
        0xA0000003u,  // IO_REPARSE_TAG_MOUNT_POINT
        0x80000013u,  // IO_REPARSE_TAG_DEDUP
        0x80000017u,  // IO_REPARSE_TAG_WOF
    };
    for (uint32_t tag : others) EXPECT_FALSE(plat::IsCloudTag(tag)) << std::hex << tag;
}

// The rows fix an order of precedence. An offline or recall attribute means the data is not here,
// whatever the tag; without one, the reparse attribute together with a cloud tag means a local
// placeholder; everything else is plain local data. The sparse and pinned bits do not change the
// answer.
TEST(Cloud, OnlyAFileWhoseDataIsAllHereIsErased) {
    struct Row {
        const char* what;
        uint32_t attributes;
        uint32_t tag;
        plat::CloudState state;
    } rows[] = {
        {"an ordinary file", kArchive, 0, plat::kDataLocal},
        {"a file with no attributes", 0, 0, plat::kDataLocal},
        {"deduplicated: not a placeholder, data here", kArchive | kReparse, 0x80000013u, plat::kDataLocal},
        {"a cloud tag without the reparse attribute names no placeholder", kArchive, 0x9000001Au, plat::kDataLocal},
        {"online only (OneDrive's files-on-demand)", kArchive | kSparse | kReparse | kOffline | kUnpinned | kRecallOnData,
         0x9000601Au, plat::kDataNotLocal},
        {"partly downloaded", kArchive | kSparse | kReparse | kRecallOnData, 0x9000001Au, plat::kDataNotLocal},
        {"recalled on open", kArchive | kReparse | kRecallOnOpen, 0x9000301Au, plat::kDataNotLocal},
        {"offline only", kArchive | kReparse | kOffline, 0x9000F01Au, plat::kDataNotLocal},
        {"disguised, recall attribute still shown", kArchive | kRecallOnData, 0, plat::kDataNotLocal},
        {"offline, a storage manager's and no placeholder", kArchive | kOffline, 0, plat::kDataNotLocal},
        {"downloaded, kept on this device (pinned)", kArchive | kReparse | kPinned, 0x9000601Au,
         plat::kPlaceholderLocal},
        {"downloaded, may be freed again", kArchive | kReparse, 0x9000001Au, plat::kPlaceholderLocal},
        {"downloaded, sparse bit left", kArchive | kSparse | kReparse, 0x9000A01Au, plat::kPlaceholderLocal},
        {"a placeholder folder, listed already", kDirectory | kReparse, 0x9000001Au, plat::kPlaceholderLocal},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.state, plat::JudgeCloud(row.attributes, row.tag))
            << row.what << ": attributes " << std::hex << row.attributes << " tag " << row.tag;
}

// A drive's root keeps its backslash, since "C:" alone means the current folder of that drive. A
// trailing separator names no further level, so "C:\Users\" and "C:\Users" have the same parent.
// For a network path, server and share together are the root.
TEST(Cloud, TheFolderAboveAWindowsPathStopsAtItsRoot) {
    struct Row {
        const char* path;
        const char* parent;  // nullptr: a root, nothing above
    } rows[] = {
        {"C:\\Users\\me\\OneDrive\\a.doc", "C:\\Users\\me\\OneDrive"},
        {"C:\\Users", "C:\\"},
        {"C:\\Users\\", "C:\\"},
        {"C:/Users/me", "C:/Users"},
        {"C:\\", nullptr},
        {"\\\\server\\share\\docs\\a.doc", "\\\\server\\share\\docs"},
        {"\\\\server\\share\\docs", "\\\\server\\share\\"},
        {"\\\\server\\share\\", nullptr},
        {"\\\\server\\share", nullptr},
        {"relative\\a.doc", nullptr},
    };
    for (const Row& row : rows) {
        std::string parent = "unchanged";
        bool has = plat::ParentOfWindowsPath(row.path, &parent);
        EXPECT_EQ(row.parent != nullptr, has) << row.path;
        // For a root only the false return is checked; what is left in the string is not.
        if (row.parent) {
            EXPECT_EQ(row.parent, parent) << row.path;
        }
    }
}

// CfGetSyncRootInfoByPath as documented: any path in a sync root, the root itself included,
// answers with the root's file id; a path outside fails.
struct FakeRoot {
    // Stored without a trailing backslash: FakeLookup expects the separator right after this
    // prefix.
    std::string path;
    int64_t id;
};
// The id is written only on success, and ctx must point to a vector of FakeRoot, since the cast
// checks nothing.
bool FakeLookup(const std::string& path, int64_t* id, void* ctx) {
    const std::vector<FakeRoot>& roots = *static_cast<std::vector<FakeRoot>*>(ctx);
    // The innermost root that holds the path answers.
    const FakeRoot* found = nullptr;
    // The prefix must end at the path's end or at a backslash, so "C:\Users\me\OneDrive2" is not
    // taken for a path in "C:\Users\me\OneDrive". Once the prefix matches and the lengths differ,
    // the path is the longer one and the index is in range.
    for (const FakeRoot& r : roots)
        if (path.compare(0, r.path.size(), r.path) == 0 && (path.size() == r.path.size() || path[r.path.size()] == '\\') &&
            (!found || r.path.size() > found->path.size()))
            found = &r;
    if (!found) return false;
    *id = found->id;
    return true;
}

// From a.doc with id 7, the lookup answers 7 for 2024, docs and OneDrive and fails for
// "C:\Users\me", so OneDrive is the root. From plan.doc with id 9, Team still answers 9 but
// OneDrive answers 7: a changed id ends the root just as a failure does.
TEST(Cloud, ASyncRootIsTheLastFolderUpThatAnswersForIt) {
    // The outer root stands before the one nested in it, so a lookup that took the first match
    // would give 7 for plan.doc.
    std::vector<FakeRoot> roots = {{"C:\\Users\\me\\OneDrive", 7}, {"C:\\Users\\me\\OneDrive\\Team", 9},
                                   {"\\\\server\\share\\Sync", 11}};
    struct Row {
        const char* path;
        int64_t id;
        const char* root;
    } rows[] = {
        {"C:\\Users\\me\\OneDrive\\docs\\2024\\a.doc", 7, "C:\\Users\\me\\OneDrive"},
        {"C:\\Users\\me\\OneDrive", 7, "C:\\Users\\me\\OneDrive"},
        {"C:\\Users\\me\\OneDrive\\Team\\plan.doc", 9, "C:\\Users\\me\\OneDrive\\Team"},
        {"\\\\server\\share\\Sync\\a.doc", 11, "\\\\server\\share\\Sync"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.root, plat::SyncRootPath(row.path, row.id, FakeLookup, &roots)) << row.path;
}

TEST(Cloud, StartUpAsksToSeePlaceholdersWhereTheSystemHasTheSetting) {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(nullptr, ntdll);
    // Looked up at run time, so that the same test knows which of the two results to expect on the
    // system it runs on.
    const bool hasSetting = GetProcAddress(ntdll, "RtlSetProcessPlaceholderCompatibilityMode") != nullptr;
    // The setting belongs to the whole process and is not put back afterwards.
    plat::ExposeResult r = plat::ExposePlaceholders();
    if (!hasSetting) {
        EXPECT_EQ(plat::kNoPlaceholders, r);
        GTEST_SKIP() << "this system (Wine) has no placeholder setting; only its absence was checked";
    }
    ASSERT_EQ(plat::kExposed, r);
    // The calling convention has to match the export's, or a 32-bit call would upset the stack.
    typedef CHAR(NTAPI * QueryFn)();
    QueryFn query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlQueryProcessPlaceholderCompatibilityMode")));
    ASSERT_NE(nullptr, query);
    // Read back from the system, so the result does not rest on ExposePlaceholders' own word.
    EXPECT_EQ(2, query());  // PHCM_EXPOSE_PLACEHOLDERS
#else
    EXPECT_EQ(plat::kNoPlaceholders, plat::ExposePlaceholders());
    plat::SyncRoot root;
    // Starts as true so that the check below shows FindSyncRoot cleared it: finding no sync root
    // is a success, not an error.
    bool found = true;
    EXPECT_TRUE(plat::FindSyncRoot("/", &root, &found).ok());
    EXPECT_FALSE(found);
#endif
}

}  // namespace
