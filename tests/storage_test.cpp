// Compressed, WOF-backed and sparse files, and the shadow copies: the decisions on what real
// Windows reports (its documented attributes, reparse tags and status codes), and the erase of
// real files with the look and the controls standing in for a volume that compresses.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storage.h"
#include "support.h"

namespace {

using plat::PackLook;
using plat::PackPlan;

// FILE_ATTRIBUTE_ARCHIVE, which nearly every file carries and which changes nothing here.
const uint32_t kArchive = 0x20;
const uint32_t kTagDedup = 0x80000013u;      // IO_REPARSE_TAG_DEDUP
const uint32_t kTagCloud = 0x9000001Au;      // IO_REPARSE_TAG_CLOUD
const uint32_t kTagSymlink = 0xA000000Cu;    // IO_REPARSE_TAG_SYMLINK

// Linux's mountinfo: the super options are the last field, after the optional fields and the
// " - type source" that follows them; the device is the third field. Only "data=journal" as a
// whole option journals file data.
TEST(MountInfo, TheSuperOptionsOfTheDeviceDecideWhetherDataIsJournalled) {
    const std::string info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "95 22 7:3 / /mnt/j rw,relatime shared:50 master:2 - ext4 /dev/loop3 rw,data=journal\n"
        "96 22 7:4 / /mnt/o rw,relatime - ext4 /dev/loop4 rw,nodata=journal,data=ordered\n"
        "97 22 7:40 / /mnt/x rw - xfs /dev/loop40 rw,attr2,inode64\n"
        "98 22 0:61 / /mnt/s rw,nosuid - fuse.sshfs kim@host:/home rw,user_id=0";
    struct Row {
        unsigned major, minor;
        bool found;
        const char* options;
        bool journals;
        const char* type;
    } rows[] = {
        {8, 1, true, "rw,errors=remount-ro", false, "ext4"},
        {7, 3, true, "rw,data=journal", true, "ext4"},
        {7, 4, true, "rw,nodata=journal,data=ordered", false, "ext4"},
        {7, 40, true, "rw,attr2,inode64", false, "xfs"},
        {0, 61, true, "rw,user_id=0", false, "fuse.sshfs"},
        {7, 30, false, "", false, ""},  // 7:3 and 7:40 are other devices
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.major) + ":" + std::to_string(row.minor));
        std::string options, type;
        EXPECT_EQ(row.found, plat::MountSuperOptions(info, row.major, row.minor, &options, &type));
        if (row.found) {
            EXPECT_EQ(row.options, options);
            EXPECT_EQ(row.type, type);
        }
        EXPECT_EQ(row.journals, row.found && plat::JournalsData(options));
    }
    EXPECT_FALSE(plat::MountSuperOptions("", 7, 3, nullptr));
    EXPECT_FALSE(plat::MountSuperOptions("95 22 7:3 / /mnt/j rw,relatime no-separator", 7, 3, nullptr));
}

// A network file system is known by statfs's type, or for FUSE by the mount's type: the local
// FUSE volumes (ntfs-3g, exFAT, FAT) are not network ones.
TEST(NetworkFileSystems, TheTypeAndTheMountTypeTellANetworkVolume) {
    const uint64_t kFuse = 0x65735546u;
    struct Row {
        uint64_t magic;
        const char* mountType;
        const char* name;  // null: a local volume
    } rows[] = {
        {0x6969u, "nfs4", "nfs"},
        {0xFF534D42u, "cifs", "cifs"},
        {0xFE534D42u, "smb3", "smb3"},
        {0x01021997u, "9p", "9p"},
        {0x00C36400u, "ceph", "ceph"},
        {kFuse, "fuse.sshfs", "sshfs"},
        {kFuse, "fuse.rclone", "rclone"},
        {kFuse, "fuseblk", nullptr},
        {kFuse, "fuse.exfat-fuse", nullptr},
        {kFuse, "fuse.fusefat", nullptr},
        {kFuse, "fuse.sshfs-like", nullptr},
        {0xEF53u, "ext4", nullptr},
        {0x58465342u, "xfs", nullptr},
        {0x9123683Eu, "btrfs", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mountType);
        const char* name = plat::NetworkFileSystem(row.magic, row.mountType);
        if (row.name) {
            ASSERT_NE(nullptr, name);
            EXPECT_STREQ(row.name, name);
        } else {
            EXPECT_EQ(nullptr, name) << name;
        }
    }
}

// FAT and exFAT are told by their boot sector's own names (a FUSE mount of a block device does
// not name its driver), and on Windows by the file system's name; NTFS is neither.
TEST(FatVolumes, TheBootSectorOrTheNameTellsFatAndExfat) {
    auto sector = [](std::initializer_list<std::pair<size_t, std::string>> parts) {
        std::vector<unsigned char> s(512, 0);
        for (const auto& part : parts) std::copy(part.second.begin(), part.second.end(), s.begin() + part.first);
        return s;
    };
    struct Row {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* kind;
    } rows[] = {
        {"exFAT", sector({{3, "EXFAT   "}}), "exfat"},
        {"FAT32", sector({{3, "mkfs.fat"}, {66, "\x29"}, {82, "FAT32   "}}), "vfat"},
        {"FAT16", sector({{3, "MSDOS5.0"}, {38, "\x29"}, {54, "FAT16   "}}), "vfat"},
        {"FAT12", sector({{3, "mkfs.fat"}, {38, "\x29"}, {54, "FAT12   "}}), "vfat"},
        {"NTFS", sector({{3, "NTFS    "}}), nullptr},
        {"FAT32 name without its signature", sector({{82, "FAT32   "}}), nullptr},
        {"zeros", sector({}), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const char* kind = plat::FatVolumeKind(row.bytes.data(), row.bytes.size());
        if (row.kind) {
            ASSERT_NE(nullptr, kind);
            EXPECT_STREQ(row.kind, kind);
        } else {
            EXPECT_EQ(nullptr, kind) << kind;
        }
    }
    EXPECT_EQ(nullptr, plat::FatVolumeKind(rows[0].bytes.data(), 40));
    for (const char* name : {"FAT", "FAT32", "exFAT", "EXFAT", "fat16"}) EXPECT_TRUE(plat::WindowsNamesStay(name)) << name;
    for (const char* name : {"NTFS", "ReFS", "", "FAT32X", "UDF"}) EXPECT_FALSE(plat::WindowsNamesStay(name)) << name;
}

TEST(PackPlanTable, WhatTheHandleShowsDecidesWhatIsDoneBeforeTheOverwrite) {
    struct Row {
        const char* what;
        PackLook look;
        bool dropBacking, decompress, sparse;
    } rows[] = {
        {"a plain file", {kArchive, 0, plat::kBackingNone}, false, false, false},
        {"NTFS-compressed (compact /c)", {kArchive | plat::kAttrCompressed, 0, plat::kBackingNone}, false, true, false},
        {"sparse", {kArchive | plat::kAttrSparse, 0, plat::kBackingNone}, false, false, true},
        {"compressed and sparse", {plat::kAttrCompressed | plat::kAttrSparse, 0, plat::kBackingNone}, false, true, true},
        // compact /exe: a reparse point with the overlay filter's tag over a sparse main stream.
        {"WOF-compressed", {kArchive | plat::kAttrReparse | plat::kAttrSparse, plat::kTagWof, plat::kBackingPresent},
         true, false, true},
        {"WOF tag, backing query unanswered", {plat::kAttrReparse, plat::kTagWof, plat::kBackingUnknown}, true, false,
         false},
        {"backing reported, tag unread", {kArchive, 0, plat::kBackingPresent}, true, false, false},
        {"WOF-backed and NTFS-compressed", {plat::kAttrReparse | plat::kAttrCompressed, plat::kTagWof,
                                            plat::kBackingPresent},
         true, true, false},
        {"a tag without the reparse attribute", {kArchive, plat::kTagWof, plat::kBackingNone}, false, false, false},
        {"deduplicated", {plat::kAttrReparse | plat::kAttrSparse, kTagDedup, plat::kBackingNone}, false, false, true},
        {"a cloud placeholder", {plat::kAttrReparse, kTagCloud, plat::kBackingNone}, false, false, false},
        {"a symbolic link's tag", {plat::kAttrReparse, kTagSymlink, plat::kBackingUnknown}, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        PackPlan p = plat::PlanPacking(r.look);
        EXPECT_EQ(r.dropBacking, p.dropBacking);
        EXPECT_EQ(r.decompress, p.decompress);
        EXPECT_EQ(r.sparse, p.sparse);
        EXPECT_EQ(r.dropBacking || r.decompress, p.Packed());
    }
}

TEST(PackPlanTable, TheBackingQuerysStatusCodes) {
    struct Row {
        uint32_t status;
        plat::Backing backing;
    } rows[] = {
        {0x00000000u, plat::kBackingPresent},  // STATUS_SUCCESS
        {0xC000046Du, plat::kBackingNone},     // STATUS_OBJECT_NOT_EXTERNALLY_BACKED
        {0xC0000010u, plat::kBackingNone},     // STATUS_INVALID_DEVICE_REQUEST: no backing service
        {0xC0000002u, plat::kBackingUnknown},  // STATUS_NOT_IMPLEMENTED (Wine)
        {0xC00000BBu, plat::kBackingUnknown},  // STATUS_NOT_SUPPORTED
        {0xC0000022u, plat::kBackingUnknown},  // STATUS_ACCESS_DENIED
    };
    for (const Row& r : rows) EXPECT_EQ(r.backing, plat::BackingOfStatus(r.status)) << std::hex << r.status;
}

// FSCTL_GET_COMPRESSION on a named stream's own handle: NTFS compresses each stream on its
// own, and a file system that compresses nothing does not know the control (MS-FSA 2.1.5.10.9).
TEST(PackPlanTable, TheStreamCompressionQuerysAnswers) {
    struct Row {
        uint32_t status;
        uint16_t format;
        plat::StreamPacking packing;
    } rows[] = {
        {0x00000000u, 0, plat::kStreamPlain},       // COMPRESSION_FORMAT_NONE
        {0x00000000u, 2, plat::kStreamCompressed},  // COMPRESSION_FORMAT_LZNT1
        {0x00000000u, 3, plat::kStreamCompressed},  // any other format is compressed too
        {0xC0000010u, 0, plat::kStreamPlain},       // STATUS_INVALID_DEVICE_REQUEST: FAT, exFAT, ReFS
        {0xC00000BBu, 0, plat::kStreamPlain},       // STATUS_NOT_SUPPORTED
        {0xC0000002u, 0, plat::kStreamPlain},       // STATUS_NOT_IMPLEMENTED
        {0xC0000022u, 0, plat::kStreamUnknown},     // STATUS_ACCESS_DENIED
        {0xC000000Du, 0, plat::kStreamUnknown},     // STATUS_INVALID_PARAMETER
        {0xC0000185u, 2, plat::kStreamUnknown},     // STATUS_IO_DEVICE_ERROR
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.packing, plat::StreamPackingOf(r.status, r.format)) << std::hex << r.status << " " << r.format;
}

// The statfs magic numbers of linux/magic.h (and of ZFS and bcachefs, which keep theirs out of
// the kernel's tree): those that write each change to new blocks, and the in-place ones beside.
TEST(CopyOnWrite, TheFileSystemMagicsThatWriteElsewhere) {
    struct Row {
        uint64_t magic;
        const char* cow;  // nullptr: overwrites in place
    } rows[] = {
        {0x9123683Eu, "btrfs"},    {0xCA451A4Eu, "bcachefs"}, {0x2FC12FC1u, "zfs"},
        {0xF2F52010u, "f2fs"},     {0x3434u, "nilfs2"},       {0xEF53u, nullptr},  // ext2/3/4
        {0x58465342u, nullptr},  // XFS
        {0x5346544Eu, nullptr},  // NTFS (ntfs3)
        {0x65735546u, nullptr},  // FUSE (ntfs-3g)
        {0x01021994u, nullptr},  // tmpfs
        {0x4D44u, nullptr},      // FAT
        {0x2011BAB0u, nullptr},  // exFAT
        {0x6969u, nullptr},      // NFS
        {0x794C7630u, nullptr},  // overlayfs
        {0u, nullptr},
        // Sign-extended as a 32-bit f_type would be if it were widened carelessly: not btrfs.
        {0xFFFFFFFF9123683Eull, nullptr},
    };
    for (const Row& r : rows) {
        const char* got = plat::CopyOnWriteFileSystem(r.magic);
        EXPECT_STREQ(r.cow, got) << std::hex << r.magic;
    }
}

// Windows: ReFS with integrity streams writes elsewhere (MS-FSCC 2.3.20: ChecksumAlgorithm
// CHECKSUM_TYPE_NONE 0, CRC32 1, CRC64 2, others reserved); ReFS without them and every other
// volume overwrite in place. The name comes as the volume gives it.
TEST(CopyOnWrite, ReFSWithIntegrityStreamsWritesElsewhere) {
    const uint32_t kInvalidFunction = 1, kAccessDenied = 5, kNotSupported = 50;
    struct Row {
        const char* fileSystem;
        uint32_t error;
        uint16_t checksum;
        bool inPlace;
    } rows[] = {
        {"NTFS", 0, 0, true},
        {"NTFS", kInvalidFunction, 0, true},  // NTFS knows no integrity control
        {"FAT32", 0, 0, true},
        {"exFAT", 0, 0, true},
        {"ReFS", 0, 0, true},       // integrity streams off
        {"ReFS", 0, 1, false},      // CRC32
        {"ReFS", 0, 2, false},      // CRC64
        {"ReFS", 0, 7, false},      // a value of a later version: still some checksum
        {"REFS", 0, 2, false},
        {"refs", 0, 0, true},
        {"ReFS", kAccessDenied, 0, false},  // cannot be told: not claimed as in place
        {"ReFS", kNotSupported, 0, false},
        {"ReFSx", 0, 2, true},
        {"", 0, 2, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.inPlace, plat::WindowsWritesInPlace(r.fileSystem, r.error, r.checksum))
            << r.fileSystem << " error " << r.error << " checksum " << r.checksum;
}

// The real look at the test's own folder, and at a path that names nothing.
TEST(CopyOnWrite, TheRealLookAnswersForATempFolder) {
    qt::TempDir dir;
    bool inPlace = false;
    std::string fileSystem = "stale";
    ASSERT_TRUE(plat::WritesInPlace(dir.path().c_str(), &inPlace, &fileSystem).ok());
    if (plat::kSep == '/') {
        // On Linux the name comes with a copy-on-write answer only.
        EXPECT_EQ(inPlace, fileSystem.empty()) << fileSystem;
    } else {
        EXPECT_FALSE(fileSystem.empty());
        EXPECT_TRUE(inPlace) << fileSystem << ": Wine shows no ReFS";
    }
    EXPECT_FALSE(plat::WritesInPlace((dir / "missing").c_str(), &inPlace, &fileSystem).ok());
}

TEST(ShadowCopies, OnlyTheSnapshotDevicesOfTheObjectDirectoryCount) {
    struct Row {
        const char* name;
        bool shadow;
    } rows[] = {
        {"HarddiskVolumeShadowCopy1", true},   {"HarddiskVolumeShadowCopy27", true},
        {"HarddiskVolumeShadowCopy", false},   {"HarddiskVolume3", false},
        {"HarddiskVolumeShadowCopy1x", false}, {"harddiskvolumeshadowcopy1", false},
        {"VolumeShadowCopy1", false},          {"", false},
    };
    for (const Row& r : rows) EXPECT_EQ(r.shadow, plat::IsShadowCopyName(r.name)) << r.name;
}

#ifdef _WIN32
// Wine keeps no shadow copies: the real listing of \Device finds none, or may not be read.
TEST(ShadowCopies, TheRealObjectDirectoryIsListed) {
    int n = -2;
    plat::Status r = plat::CountShadowCopies(&n);
    EXPECT_TRUE(n == 0 || n == -1) << n;
    EXPECT_EQ(r.ok(), n == 0);
    if (qt::UnderWine()) {
        EXPECT_EQ(0, n) << "Wine lists \\Device for everyone";
    }
}
#endif

// ---------------------------------------------------------------- the erase of a packed file

struct Volume {
    PackLook before, after;  // what the look reports before and after the controls
    int controlError;        // what every control answers
    int lookError;
    std::vector<plat::PackControl> controls;
    int looks = 0;
    int writes = 0;
};
struct Events : IEraseEvents {
    void Failed(const EraseOutcome& o) override { failed.push_back(o); }
    void Noticed(const EraseNotice& o) override { noticed.push_back(o); }
    std::vector<EraseOutcome> failed;
    std::vector<EraseNotice> noticed;
};

class PackedErase : public qt::HooksTest {
protected:
    void SetUp() override {
        qt::HooksTest::SetUp();
        volume = Volume();
        plat::g_answers.packLook = [this](PackLook* look) {
            if (volume.lookError) return volume.lookError;
            *look = volume.looks++ == 0 ? volume.before : volume.after;
            return 0;
        };
        plat::g_answers.packControl = [this](plat::PackControl what) {
            volume.controls.push_back(what);
            return volume.controlError;
        };
        plat::g_hooks.write = [this](int fd, const void* data, unsigned n) {
            ++volume.writes;
            return qt::RealWrite(fd, data, n);
        };
    }
    // What the volume answers, and what was asked of it.
    Volume volume = Volume();
};

TEST_F(PackedErase, APackedFileIsLaidOutPlainlyFirstOrLeftUnwritten) {
    const PackLook plain = {kArchive, 0, plat::kBackingNone};
    const PackLook compressed = {kArchive | plat::kAttrCompressed, 0, plat::kBackingNone};
    const PackLook wof = {plat::kAttrReparse | plat::kAttrSparse, plat::kTagWof, plat::kBackingPresent};
    const PackLook both = {plat::kAttrReparse | plat::kAttrCompressed, plat::kTagWof, plat::kBackingPresent};
    const PackLook sparse = {kArchive | plat::kAttrSparse, 0, plat::kBackingNone};
    using C = std::vector<plat::PackControl>;
    struct Row {
        const char* what;
        PackLook before, after;
        int controlError, lookError;
        bool erased, noticed;
        C controls;
        int error;  // the failure's reason
    } rows[] = {
        {"plain", plain, plain, 0, 0, true, false, C{}, 0},
        {"sparse: nothing to do", sparse, sparse, 0, 0, true, false, C{}, 0},
        {"compressed, decompressed", compressed, plain, 0, 0, true, true, C{plat::kDecompress}, 0},
        // Wine and file systems without compression answer the control with a failure.
        {"compressed, the control fails", compressed, compressed, ENOTSUP, 0, false, false, C{plat::kDecompress},
         ENOTSUP},
        {"compressed, the control succeeds but it stays so", compressed, compressed, 0, 0, false, false,
         C{plat::kDecompress}, EIO},
        {"compressed, the control fails but another program decompressed it", compressed, plain, EACCES, 0, true, true,
         C{plat::kDecompress}, 0},
        {"WOF-backed, backing dropped", wof, plain, 0, 0, true, true, C{plat::kDropBacking}, 0},
        {"WOF-backed, the backing stays", wof, wof, EACCES, 0, false, false, C{plat::kDropBacking}, EACCES},
        {"WOF-backed and compressed", both, plain, 0, 0, true, true, C{plat::kDropBacking, plat::kDecompress}, 0},
        {"the look fails", plain, plain, 0, EACCES, false, false, C{}, EACCES},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        qt::TempDir dir;
        const std::string path = dir / "doc.txt", content = qt::Marker(10000, "PACKED-");
        qt::WriteBytes(path, content);
        SetUp();
        volume.before = r.before;
        volume.after = r.after;
        volume.controlError = r.controlError;
        volume.lookError = r.lookError;
        Events events;
        CEraser eraser(&events);
        int result = eraser.EraseFile(path.c_str(), 0);
        EXPECT_EQ(r.erased ? 1 : 0, result);
        EXPECT_EQ(r.controls, volume.controls);
        EXPECT_EQ(r.noticed ? 1u : 0u, events.noticed.size());
        if (r.noticed && !events.noticed.empty()) {
            EXPECT_EQ(NoticeKind::kPacked, events.noticed[0].kind);
        }
        if (r.erased) {
            EXPECT_FALSE(qt::Exists(path));
            EXPECT_GT(volume.writes, 0);
        } else {
            ASSERT_EQ(1u, events.failed.size());
            EXPECT_EQ(EraseStep::kPacked, events.failed[0].step) << StepName(events.failed[0].step);
            EXPECT_EQ(r.error, events.failed[0].error);
            EXPECT_FALSE(events.failed[0].touched);
            EXPECT_EQ(0, volume.writes) << "nothing may be written while the data stays packed";
            EXPECT_EQ(content, qt::ReadBytes(path));
        }
    }
}

#ifdef _WIN32
// Wine reopens the path a handle was opened by, not its object: the handle the controls go
// through must be the file that was opened and checked, never what took its name since.
TEST_F(PackedErase, TheControlsNeverReachWhatTookTheFilesName) {
    qt::TempDir dir;
    const std::string swapPath = dir / "doc.txt";
    qt::WriteBytes(swapPath, "CHOSEN");
    plat::g_answers.packControl = nullptr;  // the real controls
    plat::g_answers.packLook = [&](PackLook* look) {
        if (volume.looks++ == 0) {
            std::error_code ec;
            std::filesystem::rename(qt::Fs(swapPath), qt::Fs(swapPath + ".moved"), ec);
            EXPECT_FALSE(ec) << ec.message();
            qt::WriteBytes(swapPath, "NEWCOMER");
        }
        *look = {plat::kAttrCompressed, 0, plat::kBackingNone};
        return 0;
    };
    Events events;
    CEraser eraser(&events);
    EXPECT_EQ(0, eraser.EraseFile(swapPath.c_str(), 0));
    ASSERT_EQ(1u, events.failed.size());
    EXPECT_EQ(EraseStep::kPacked, events.failed[0].step) << StepName(events.failed[0].step);
    EXPECT_EQ(ENOENT, events.failed[0].error) << "the control went through a handle on another object";
    EXPECT_EQ("NEWCOMER", qt::ReadBytes(swapPath));
    EXPECT_EQ("CHOSEN", qt::ReadBytes(swapPath + ".moved"));
    EXPECT_EQ(0, volume.writes);
}
#endif

// The real look on a real file: Wine and Linux store it plainly, and the erase goes on.
TEST(PackedLook, ARealFileIsPlain) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "doc", "plain data");
    plat::Folder f;
    plat::ObjectInfo info;
    ASSERT_TRUE(plat::OpenFolder(dir.path().c_str(), &f, &info).ok());
    plat::Object o;
    ASSERT_TRUE(plat::OpenObject(f, "doc", &o, &info).ok());
    PackLook look = {};
    EXPECT_TRUE(plat::LookPacking(o, &look).ok());
    EXPECT_FALSE(plat::PlanPacking(look).Packed()) << std::hex << look.attributes << " " << look.reparseTag;
    PackPlan plan;
    bool unpacked = true;
    plat::Status r = plat::Unpack(o, &plan, &unpacked);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(0, r.error());
    EXPECT_FALSE(unpacked);
    plat::CloseObject(o);
    plat::CloseFolder(f);
}

// The real stream look on a real file's data: Wine and Linux compress nothing, and a volume
// that does not know the query is taken as one that compresses nothing.
TEST(PackedLook, ARealStreamIsPlain) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "doc", "plain data");
    int fd;
    ASSERT_TRUE(plat::OpenWrite((dir / "doc").c_str(), &fd).ok());
    plat::StreamPacking packing = plat::kStreamUnknown;
    EXPECT_TRUE(plat::LookStreamPacking(fd, &packing).ok());
    EXPECT_EQ(plat::kStreamPlain, packing);
    bool unpacked = true;
    plat::Status r = plat::UnpackStream(fd, &unpacked);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(0, r.error());
    EXPECT_FALSE(unpacked);
    EXPECT_TRUE(plat::Close(fd).ok());
}

}  // namespace
