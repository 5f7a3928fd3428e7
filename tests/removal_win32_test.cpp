// How an object is removed on the Windows systems and volumes this program may meet, and
// what their refusals are called. Wine shows only one of these systems (no
// FileDispositionInformationEx, read-only files refused for deletion): the others answer here
// as Microsoft documents them, through the set-information seam.
#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform.h"
#include "win32/removal.h"

namespace {

const LONG kNotImplemented = static_cast<LONG>(0xC0000002L);
const LONG kInvalidInfoClass = static_cast<LONG>(0xC0000003L);
const LONG kInvalidParameter = static_cast<LONG>(0xC000000DL);
const LONG kCannotDelete = static_cast<LONG>(0xC0000121L);
const LONG kDirectoryNotEmpty = static_cast<LONG>(0xC0000101L);

// One system and volume, as the removal sees it through the set-information call.
struct System {
    const char* what;
    LONG exAnswer;       // the answer to the extended disposition class when it is unknown; 0: known
    bool ignoreReadOnly;  // the extended class knows the flag that passes over read-only
    bool posix;           // the volume deletes with POSIX semantics
    bool probeOnly;       // takes the read-only flag when nothing is deleted, refuses it in a removal
};

struct World {
    const System* system;
    DWORD attributes;
    LONG refusal = 0;  // the volume's answer to any removal (a folder not empty); 0: none
    bool marked = false;
    bool posixMarked = false;
    int attributeWrites = 0;
    std::vector<std::string> calls;
};
World* g_world;

LONG Fake(HANDLE, void* info, ULONG length, ULONG infoClass) {
    World& w = *g_world;
    const System& s = *w.system;
    const bool readOnly = (w.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (infoClass == plat::kBasicInformationClass) {
        EXPECT_GE(length, 36u);
        ULONG attrs = *reinterpret_cast<ULONG*>(static_cast<char*>(info) + 32);
        EXPECT_NE(attrs, 0u) << "zero leaves the attributes as they are";
        w.attributes = attrs == FILE_ATTRIBUTE_NORMAL ? 0 : attrs;
        ++w.attributeWrites;
        w.calls.push_back("attributes " + std::to_string(attrs));
        return 0;
    }
    if (infoClass == plat::kDispositionClass) {
        EXPECT_EQ(length, 1u);
        w.calls.push_back("classic");
        if (w.refusal) return w.refusal;
        if (readOnly) return kCannotDelete;
        w.marked = true;
        return 0;
    }
    EXPECT_EQ(infoClass, plat::kDispositionExClass);
    ULONG flags = *static_cast<ULONG*>(info);
    w.calls.push_back("ex " + std::to_string(flags));
    if (s.exAnswer) return s.exAnswer;
    const bool ignore = (flags & plat::kDispositionIgnoreReadOnly) != 0;
    if (ignore && !s.ignoreReadOnly) return kInvalidParameter;
    if ((flags & plat::kDispositionPosix) && !s.posix) return kInvalidParameter;
    if (!(flags & plat::kDispositionDelete)) return 0;
    if (w.refusal) return w.refusal;
    if (readOnly && (!ignore || s.probeOnly)) return kCannotDelete;
    w.marked = true;
    w.posixMarked = (flags & plat::kDispositionPosix) != 0;
    return 0;
}

const System kSystems[] = {
    // FILE_DISPOSITION_INFORMATION_EX with FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE.
    {"Windows 10 1809 and later, NTFS", 0, true, true, false},
    // The extended class and POSIX semantics came with 1607, the read-only flag with 1809.
    {"Windows 10 1607 to 1803, NTFS", 0, false, true, false},
    {"Windows 8.1 and older: no extended class", kInvalidInfoClass, false, false, false},
    {"Wine 8 (measured): not implemented", kNotImplemented, false, false, false},
    {"a volume without POSIX deletion (FAT)", 0, true, false, false},
    {"a file system taking the flag only when nothing is deleted", 0, true, false, true},
};

TEST(Removal, EachSystemRemovesReadOnlyAndWritableObjectsAlike) {
    for (const System& s : kSystems) {
        for (DWORD attrs : {DWORD(0), DWORD(FILE_ATTRIBUTE_READONLY), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                            DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)}) {
            SCOPED_TRACE(std::string(s.what) + ", attributes " + std::to_string(attrs));
            World w;
            w.system = &s;
            w.attributes = attrs;
            g_world = &w;
            bool cleared = true;
            ASSERT_EQ(plat::PrepareRemoval(nullptr, attrs, Fake, &cleared), 0);
            EXPECT_FALSE(w.marked) << "readying marks nothing";
            const bool readOnly = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
            // The attribute goes before the rename only where the removal cannot pass over it.
            EXPECT_EQ(cleared, readOnly && !s.ignoreReadOnly);
            EXPECT_EQ(w.attributeWrites, cleared ? 1 : 0);
            if (cleared) {
                EXPECT_EQ(w.attributes, attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
            }
            ASSERT_EQ(plat::MarkForRemoval(nullptr, w.attributes, Fake), 0)
                << testing::PrintToString(w.calls);
            EXPECT_TRUE(w.marked);
            EXPECT_EQ(w.posixMarked, s.posix && s.exAnswer == 0) << "POSIX deletion wherever the volume has it";
            if (!readOnly) {
                EXPECT_EQ(w.attributeWrites, 0) << "a writable object's attributes are never touched";
            }
        }
    }
}

// A refusal that is no unknown request (a folder that is not empty) is the answer: no other
// way is tried, and a cleared attribute comes back.
TEST(Removal, ARefusalIsTheAnswerAndLeavesTheAttributes) {
    for (const System& s : kSystems) {
        SCOPED_TRACE(s.what);
        World w;
        w.system = &s;
        w.attributes = FILE_ATTRIBUTE_DIRECTORY;
        w.refusal = kDirectoryNotEmpty;
        g_world = &w;
        EXPECT_EQ(plat::MarkForRemoval(nullptr, w.attributes, Fake), kDirectoryNotEmpty);
        EXPECT_FALSE(w.marked);
        EXPECT_EQ(w.calls.size(), s.exAnswer ? 4u : !s.ignoreReadOnly ? 3u : s.posix ? 1u : 2u) << testing::PrintToString(w.calls);
        EXPECT_EQ(w.attributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    }
}

TEST(Removal, EachReasonOfTheSystemHasItsOwnWords) {
    struct Row {
        const char* what;
        bool nt;  // an NT status, else a Win32 code
        ULONG code;
        int expected;
    } rows[] = {
        {"sharing violation", false, ERROR_SHARING_VIOLATION, EBUSY},
        {"lock violation", false, ERROR_LOCK_VIOLATION, EBUSY},
        {"user-mapped file", false, ERROR_USER_MAPPED_FILE, EBUSY},
        {"delete pending", false, ERROR_DELETE_PENDING, plat::kErrorDeletePending},
        {"cloud provider not running", false, 362, plat::kErrorCloudProvider},
        {"cloud file in use", false, 391, EBUSY},
        {"cloud access denied", false, 395, plat::kErrorCloudProvider},
        {"access denied", false, ERROR_ACCESS_DENIED, EACCES},
        {"device error", false, ERROR_IO_DEVICE, EIO},
        {"STATUS_SHARING_VIOLATION", true, 0xC0000043, EBUSY},
        {"STATUS_FILE_LOCK_CONFLICT", true, 0xC0000054, EBUSY},
        {"STATUS_LOCK_NOT_GRANTED", true, 0xC0000055, EBUSY},
        {"STATUS_DELETE_PENDING", true, 0xC0000056, plat::kErrorDeletePending},
        {"STATUS_USER_MAPPED_FILE", true, 0xC0000243, EBUSY},
        {"STATUS_CLOUD_FILE_PROVIDER_UNKNOWN", true, 0xC000CF00, plat::kErrorCloudProvider},
        {"STATUS_CLOUD_FILE_PROVIDER_NOT_RUNNING", true, 0xC000CF01, plat::kErrorCloudProvider},
        {"STATUS_CLOUD_FILE_ACCESS_DENIED", true, 0xC000CF18, plat::kErrorCloudProvider},
        {"STATUS_ACCESS_DENIED", true, 0xC0000022, EACCES},
        {"STATUS_CANNOT_DELETE", true, 0xC0000121, EACCES},
        {"STATUS_OBJECT_NAME_NOT_FOUND", true, 0xC0000034, ENOENT},
        {"success", true, 0, 0},
    };
    for (const Row& r : rows) {
        int got = r.nt ? plat::ErrnoFromStatus(static_cast<LONG>(r.code)) : plat::ErrnoFromWin32(r.code);
        EXPECT_EQ(got, r.expected) << r.what;
    }
}

}  // namespace
