// Extended attributes (Linux): every value is written over where it lies, in the inode or in
// a block of its own, and removed before the file's name goes.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "support.h"

namespace {

using qt::Shell;

struct Events : IEraseEvents {
    std::vector<EraseOutcome> failed;
    std::vector<EraseNotice> noticed;
    void Failed(const EraseOutcome& o) override { failed.push_back(o); }
    void Noticed(const EraseNotice& o) override { noticed.push_back(o); }
};

// An ext4 volume with 4 KiB blocks (a ~3 KiB value fits one attribute block) and 256-byte
// inodes (a small value fits inside the inode). Without a journal: the journal keeps copies
// of the blocks the values were first written in, which no erase of a file reaches (only the
// free-space scrub, which wraps it), and this counts what the erase itself leaves.
class AttributeVolume : public qt::HooksTest {
protected:
    void SetUp() override {
        qt::HooksTest::SetUp();
        QT_MOUNT_OR_SKIP(volume);
    }
    void Remount() {
        ASSERT_TRUE(volume.Unmount());
        ASSERT_TRUE(volume.Mount());
    }
    qt::LoopVolume volume{{"ext4", 64, "-b 4096 -I 256 -O ^has_journal"}};
    const std::string& image = volume.image();
    const std::string& mnt = volume.mount();
};

struct Attribute {
    std::string name;
    std::string marker;
    size_t size;
};

struct Case {
    const char* file;
    size_t dataSize;  // 0: the erase goes by the way of an empty file
    std::vector<Attribute> attributes;
    const char* where;  // where ext4 keeps the values, checked with debugfs
};

TEST_F(AttributeVolume, NoValueIsLeftInTheInodeOrInAnAttributeBlock) {
    const std::vector<Case> cases = {
        {"download", 5000, {{"user.xdg.origin.url", "INODE-URL-", 40}}, "inode"},
        {"privileged", 0, {{"trusted.n", "INODE-TRUSTED-", 20}, {"security.n", "INODE-SECURITY-", 20}}, "inode"},
        {"annotated", 0, {{"user.comment", "BLOCK-COMMENT-", 3000}}, "block"},
        {"both", 9000, {{"user.small", "BOTH-SMALL-", 40}, {"user.large", "BOTH-LARGE-", 2500}}, "both"},
    };
    for (const Case& c : cases) {
        std::string path = qt::Join(mnt, c.file);
        qt::WriteBytes(path, qt::Marker(c.dataSize, "DATA-"));
        for (const Attribute& a : c.attributes) {
            std::string value = qt::Marker(a.size, a.marker);
            ASSERT_EQ(0, setxattr(path.c_str(), a.name.c_str(), value.data(), value.size(), 0))
                << c.file << " " << a.name << ": " << std::strerror(errno);
        }
    }
    ASSERT_TRUE(volume.Unmount());
    // The fixture puts its values where each case says.
    for (const Case& c : cases) {
        std::string acl = qt::ShellFirstLine("debugfs -R 'stat " + std::string(c.file) + "' " + image +
                                             " 2>/dev/null | grep -o 'File ACL: [0-9]*'");
        bool inBlock = acl != "File ACL: 0" && !acl.empty();
        EXPECT_EQ(std::string(c.where) != "inode", inBlock) << c.file << ": " << acl;
    }
    std::string before = qt::ReadBytes(image);
    for (const Case& c : cases)
        for (const Attribute& a : c.attributes) ASSERT_GT(qt::Count(before, a.marker), 0u) << a.name;
    ASSERT_TRUE(volume.Mount());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Events events;
        CEraser eraser(&events);
        EXPECT_EQ(1, eraser.EraseFile(qt::Join(mnt, c.file).c_str(), 0));
        for (const EraseOutcome& o : events.failed) ADD_FAILURE() << StepName(o.step) << ": " << std::strerror(o.error);
        for (const EraseNotice& o : events.noticed) ADD_FAILURE() << NoticeName(o.kind) << ": " << std::strerror(o.error);
    }
    EXPECT_EQ(std::vector<std::string>{"lost+found"}, qt::ListDir(mnt));
    ASSERT_TRUE(volume.Unmount());
    std::string after = qt::ReadBytes(image);
    for (const Case& c : cases)
        for (const Attribute& a : c.attributes) EXPECT_EQ(0u, qt::Count(after, a.marker)) << c.file << " " << a.name;
    EXPECT_EQ(0u, qt::Count(after, "DATA-"));
}

// A file whose flag keeps it from every change (chattr +i or +a) keeps its values too, and
// root as well gets EPERM. A user.* value is this process's own to change: that it stays is
// told. A trusted.* one refused alike is taken as beyond this process and passed over without
// a word. An empty file reaches the values before anything else; one with data is refused at
// its open for writing and never gets there.
TEST_F(AttributeVolume, AValueTheFilesFlagKeepsIsNoticedOnlyInTheUserNamespace) {
    struct Flagged {
        const char* file;
        const char* flag;
        size_t dataSize;
        EraseStep failed;                   // where the erase stops
        std::vector<NoticeKind> noticed;    // what the user is told before that
    };
    const std::vector<Flagged> cases = {
        {"immutable-empty", "+i", 0, EraseStep::kRename, {NoticeKind::kAttributes}},
        {"append-only-empty", "+a", 0, EraseStep::kRename, {NoticeKind::kAttributes}},
        {"immutable-data", "+i", 5000, EraseStep::kOpen, {}},
    };
    if (Shell("command -v chattr >/dev/null") != 0) GTEST_SKIP() << "chattr (e2fsprogs) is missing";
    const std::string userValue = qt::Marker(40, "FLAG-USER-"), trustedValue = qt::Marker(30, "FLAG-TRUSTED-");
    for (const Flagged& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = qt::Join(mnt, c.file);
        const std::string data = qt::Marker(c.dataSize, "FLAG-DATA-");
        qt::WriteBytes(path, data);
        ASSERT_EQ(0, setxattr(path.c_str(), "user.x", userValue.data(), userValue.size(), 0)) << std::strerror(errno);
        ASSERT_EQ(0, setxattr(path.c_str(), "trusted.x", trustedValue.data(), trustedValue.size(), 0))
            << std::strerror(errno);
        ASSERT_EQ(0, Shell("chattr " + std::string(c.flag) + " " + path));
        // The fixture: the flag refuses a change of the value to root too.
        ASSERT_EQ(-1, setxattr(path.c_str(), "user.x", "", 0, XATTR_REPLACE));
        ASSERT_EQ(EPERM, errno);

        Events events;
        CEraser eraser(&events);
        EXPECT_EQ(0, eraser.EraseFile(path.c_str(), 0));
        ASSERT_EQ(1u, events.failed.size());
        EXPECT_EQ(StepName(c.failed), StepName(events.failed[0].step));
        EXPECT_EQ(EPERM, events.failed[0].error) << std::strerror(events.failed[0].error);
        std::vector<std::string> noticed;
        for (const EraseNotice& o : events.noticed) {
            noticed.push_back(NoticeName(o.kind));
            EXPECT_EQ(EPERM, o.error) << NoticeName(o.kind) << ": " << std::strerror(o.error);
            EXPECT_EQ(path, o.path);
        }
        std::vector<std::string> want;
        for (NoticeKind kind : c.noticed) want.push_back(NoticeName(kind));
        EXPECT_EQ(want, noticed);
        // Nothing of it changed: its name, its data and both values are as they were.
        EXPECT_EQ(data, qt::ReadBytes(path));
        char value[64];
        ssize_t n = getxattr(path.c_str(), "user.x", value, sizeof value);
        EXPECT_EQ(userValue, std::string(value, n > 0 ? static_cast<size_t>(n) : 0));
        n = getxattr(path.c_str(), "trusted.x", value, sizeof value);
        EXPECT_EQ(trustedValue, std::string(value, n > 0 ? static_cast<size_t>(n) : 0));
    }
}

// Only the namespaces that hold what users and programs attached are listed; an access list
// (system.*) is the system's, and goes with the inode.
TEST_F(AttributeVolume, TheListHoldsUserTrustedAndSecurityNamesButNoAccessList) {
    std::string path = qt::Join(mnt, "listed");
    qt::WriteBytes(path, "x");
    ASSERT_EQ(0, setxattr(path.c_str(), "user.a", "1", 1, 0));
    ASSERT_EQ(0, setxattr(path.c_str(), "trusted.b", "2", 1, 0));
    ASSERT_EQ(0, setxattr(path.c_str(), "security.c", "3", 1, 0));
    // An access list giving nobody read access, in the kernel's own form: a version, then
    // (tag, permissions, id) for the owner, nobody, the group, the mask and the others.
    struct AclEntry {
        uint16_t tag, perm;
        uint32_t id;
    };
    struct {
        uint32_t version = 2;
        AclEntry entries[5] = {{0x01, 6, ~0u}, {0x02, 4, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u}};
    } acl;
    ASSERT_EQ(0, setxattr(path.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0)) << std::strerror(errno);
    char raw[1024];
    ssize_t n = listxattr(path.c_str(), raw, sizeof raw);
    ASSERT_GT(n, 0);
    ASSERT_NE(nullptr, memmem(raw, static_cast<size_t>(n), "system.posix_acl_access", 23)) << "the fixture needs an ACL";

    plat::Folder folder = nullptr;
    plat::ObjectInfo info;
    ASSERT_TRUE(plat::OpenFolder(mnt.c_str(), &folder, &info).ok());
    plat::Object obj = nullptr;
    ASSERT_TRUE(plat::OpenObject(folder, "listed", &obj, &info).ok());
    std::vector<std::string> names;
    EXPECT_TRUE(plat::ListAttributes(obj, &names).ok());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"security.c", "trusted.b", "user.a"}), names);
    plat::CloseObject(obj);
    plat::CloseFolder(folder);
}

}  // namespace
