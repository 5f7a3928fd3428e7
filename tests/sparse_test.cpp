// Sparse files: only the stretches that hold data are overwritten, each pass over each one,
// with the bytes a file without holes gets there; the holes stay holes.
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "support.h"
#include "write_all.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

const int64_t kBlock = 4096;

struct Stretch {
    int64_t offset;
    std::string bytes;
};

// Makes `path` a file of `size` bytes that holds data only in `stretches`, marked sparse where
// the system wants that asked (NTFS); the rest is never written.
void MakeSparse(const std::string& path, int64_t size, const std::vector<Stretch>& stretches) {
#ifdef _WIN32
    std::wstring wide(path.begin(), path.end());
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD got = 0;
    (void)DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr);
    for (const Stretch& s : stretches) {
        LARGE_INTEGER at;
        at.QuadPart = s.offset;
        ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, s.bytes.data(), static_cast<DWORD>(s.bytes.size()), &written, nullptr));
    }
    LARGE_INTEGER end;
    end.QuadPart = size;
    ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
#else
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    for (const Stretch& s : stretches)
        ASSERT_EQ(pwrite(fd, s.bytes.data(), s.bytes.size(), s.offset), static_cast<ssize_t>(s.bytes.size()));
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(fsync(fd), 0);
    close(fd);
#endif
}

std::vector<plat::Range> RangesOf(const std::string& path, int64_t size) {
    std::vector<plat::Range> ranges;
    int fd = qt::OpenForWrite(path);
    EXPECT_GE(fd, 0);
    plat::Status asked = plat::DataRanges(fd, size, &ranges);
    EXPECT_TRUE(asked.ok()) << asked.error();
    (void)plat::Close(fd);
    return ranges;
}

std::string Show(const std::vector<plat::Range>& ranges) {
    std::string out;
    for (const plat::Range& r : ranges) out += "[" + std::to_string(r.offset) + "+" + std::to_string(r.length) + "]";
    return out;
}

size_t NonZero(const std::string& s, int64_t from, int64_t length) {
    size_t n = 0;
    for (int64_t i = from; i < from + length; ++i) n += s[static_cast<size_t>(i)] != '\0';
    return n;
}

class SparseTest : public qt::HooksTest {
protected:
    qt::TempDir dir;
};

// Whether the system tells the holes of a file. Wine 8 does not: FSCTL_QUERY_ALLOCATED_RANGES
// fails with ERROR_ACCESS_DENIED on the erase's write-only handle (Wine checks the control's
// read access) and with ERROR_NOT_SUPPORTED on a reading one, and FSCTL_SET_SPARSE leaves no
// sparse attribute: a volume that cannot tell, where every byte is written as before.
bool HolesTold() { return !qt::UnderWine(); }

// The stretches a file system reports for a file with holes: on ext4 (where /tmp is) the
// written blocks, on NTFS the allocated ranges.
TEST_F(SparseTest, TheStretchesThatHoldDataAreReportedAndNothingElse) {
    std::string path = dir / "sparse";
    const int64_t size = 64 * kBlock;
    MakeSparse(path, size, {{0, qt::Marker(2 * kBlock, "A")}, {20 * kBlock, qt::Marker(kBlock, "B")},
                            {63 * kBlock, qt::Marker(kBlock, "C")}});
    std::vector<plat::Range> got = RangesOf(path, size);
    std::vector<plat::Range> want = {{0, 2 * kBlock}, {20 * kBlock, kBlock}, {63 * kBlock, kBlock}};
    EXPECT_EQ(Show(HolesTold() ? want : std::vector<plat::Range>{{0, size}}), Show(got));
    // Asked for less than the file: nothing past what was asked.
    std::vector<plat::Range> part = {{0, 2 * kBlock}, {20 * kBlock, 100}};
    EXPECT_EQ(Show(HolesTold() ? part : std::vector<plat::Range>{{0, 20 * kBlock + 100}}),
              Show(RangesOf(path, 20 * kBlock + 100)));
    // A file that holds no data at all.
    std::string empty = dir / "holes";
    MakeSparse(empty, size, {});
    EXPECT_EQ(HolesTold() ? "" : Show({{0, size}}), Show(RangesOf(empty, size)));
    // A file without holes: one stretch, the whole of it.
    std::string plain = dir / "plain";
    qt::WriteBytes(plain, qt::Marker(3 * kBlock + 17, "P"));
    EXPECT_EQ(Show({{0, 3 * kBlock + 17}}), Show(RangesOf(plain, 3 * kBlock + 17)));
}

// Every pass writes each stretch with the bytes a file without holes gets at those offsets
// (byte i is byte i % block of the pass's block: Gutmann's three-byte patterns show a shift),
// and leaves the holes unwritten.
TEST_F(SparseTest, EachPassWritesEveryStretchWithTheBytesOfAFileWithoutHoles) {
    const std::string path = dir / "sparse";
    const int64_t size = 300 * kBlock + 123;  // past a 1 MiB write, ending inside a block
    const std::vector<Stretch> data = {{0, qt::Marker(kBlock, "SECRET-")},
                                       {5 * kBlock, qt::Marker(3 * kBlock, "SECRET-")},
                                       {299 * kBlock, qt::Marker(kBlock + 123, "SECRET-")}};
    MakeSparse(path, size, data);
    // What each pass left, read at its flush.
    std::vector<std::string> passes;
    plat::g_hooks.flush = [&](int) {
        passes.push_back(qt::ReadBytes(path));
        return plat::Status();
    };
    int fd = qt::OpenForWrite(path);
    ASSERT_GE(fd, 0);
    CEraser eraser(nullptr);
    EraseTarget t = {fd, "sparse", size, static_cast<uint16_t>(kBlock), 8};
    EXPECT_TRUE(eraser.Overwrite(t).ok());
    (void)plat::Close(fd);
    plat::g_hooks = plat::Hooks();
    ASSERT_EQ(static_cast<size_t>(kSchemes[8].passes), passes.size());
    for (size_t p = 0; p < passes.size(); ++p) {
        SCOPED_TRACE("pass " + std::to_string(p + 1));
        const std::string& now = passes[p];
        ASSERT_EQ(static_cast<size_t>(size), now.size());
        const std::string block = now.substr(0, kBlock);
        for (const Stretch& s : data)
            for (size_t i = 0; i < s.bytes.size(); ++i) {
                size_t at = static_cast<size_t>(s.offset) + i;
                ASSERT_EQ(block[at % kBlock], now[at]) << "at " << at;
            }
        EXPECT_EQ(std::string::npos, now.find("SECRET-"));
        if (HolesTold()) {
            // Holes read as zeros and were never written.
            EXPECT_EQ(0u, NonZero(now, kBlock, 4 * kBlock));
            EXPECT_EQ(0u, NonZero(now, 8 * kBlock, 291 * kBlock));
        } else {
            // Where the holes cannot be told, all of the file gets the pass, as before.
            size_t other = 0;
            for (size_t at = 0; at < now.size(); ++at) other += now[at] != block[at % kBlock];
            EXPECT_EQ(0u, other);
        }
    }
    std::vector<plat::Range> after = RangesOf(path, size);
    std::vector<plat::Range> stretches = {{0, kBlock}, {5 * kBlock, 3 * kBlock}, {299 * kBlock, kBlock + 123}};
    EXPECT_EQ(Show(HolesTold() ? stretches : std::vector<plat::Range>{{0, size}}), Show(after));
}

#ifndef _WIN32
int64_t FreeBlocks(const std::string& mnt) {
    struct statvfs v;
    return statvfs(mnt.c_str(), &v) == 0 ? static_cast<int64_t>(v.f_bfree) : -1;
}

// A 200 MiB file holding a few marked blocks on a 64 MiB volume: writing its holes would fill
// the volume and fail "disk full" with the marks still there. ext4 tells its holes; ntfs-3g
// keeps them but says every byte is data.
struct VolumeCase {
    const char* name;
    qt::LoopSpec spec;  // a 64 MiB volume
    bool scanned;       // its holes are found by reading the file: it hides them from SEEK_HOLE
};
const VolumeCase kVolumes[] = {
    {"ext4", {"ext4", 64, "-b 4096"}, false},
    {"ntfs-3g", {"ntfs", 64, "", "streams_interface=windows"}, true},
};

class SparseOnVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(SparseOnVolume, AFileLargerThanTheVolumeIsErasedWithoutFillingIt) {
    qt::LoopVolume volume(GetParam().spec);
    QT_MOUNT_OR_SKIP(volume);
    const std::string& image = volume.image();
    const std::string& mnt = volume.mount();
    const std::string path = qt::Join(mnt, "sparse");
    const int64_t size = 200ll << 20;
    const std::vector<int64_t> at = {0, 7 * kBlock, 50ll << 20, (128ll << 20) + 3 * kBlock, size - kBlock};
    std::vector<Stretch> data;
    for (int64_t offset : at) data.push_back({offset, qt::Marker(kBlock, "HOLEY-MARK-")});
    MakeSparse(path, size, data);
    const int64_t freeBefore = FreeBlocks(mnt);
    ASSERT_TRUE(volume.Unmount());
    const size_t perBlock = qt::Count(qt::Marker(kBlock, "HOLEY-MARK-"), "HOLEY-MARK-");
    ASSERT_EQ(at.size() * perBlock, qt::Count(qt::ReadBytes(image), "HOLEY-MARK-")) << "the fixture must be on the image";
    ASSERT_TRUE(volume.Mount());

    struct Events : IEraseEvents {
        std::vector<EraseOutcome> failed;
        std::vector<EraseNotice> noticed;
        void Failed(const EraseOutcome& o) override { failed.push_back(o); }
        void Noticed(const EraseNotice& o) override { noticed.push_back(o); }
    } events;
    CEraser eraser(&events);
    int result = eraser.EraseFile(path.c_str(), 2);
    EXPECT_EQ(1, result);
    for (const EraseOutcome& f : events.failed) ADD_FAILURE() << StepName(f.step) << ": " << std::strerror(f.error);
    EXPECT_TRUE(events.noticed.empty());
    EXPECT_FALSE(qt::Exists(path));
    // The file's blocks are free again, and nothing else was taken.
    EXPECT_GE(FreeBlocks(mnt), freeBefore + static_cast<int64_t>(at.size()));
    ASSERT_TRUE(volume.Unmount());
    EXPECT_EQ(0u, qt::Count(qt::ReadBytes(image), "HOLEY-MARK-"));
}

// The scan's read at kFailAt fails once, as a disk that cannot give that stretch back would;
// every other read is the system's own.
const int64_t kFailAt = 8ll << 20;

// A stretch the scan could not read may hold data, and so may everything after it: that the
// scan stopped there says nothing of the file's end. Data lies in the very stretch whose read
// fails and well after it. The file must then be written in full, or the erase must fail with
// the file kept: never reported erased with data left unwritten on the image. ext4 tells its
// holes and is never read this way.
TEST_P(SparseOnVolume, AScanReadThatFailsPartwayLeavesNoDataUnwritten) {
    const VolumeCase& v = GetParam();
    qt::LoopVolume volume(v.spec);
    QT_MOUNT_OR_SKIP(volume);
    const std::string& image = volume.image();
    // Small enough that writing its holes too fits the volume.
    const std::string path = volume / "sparse";
    const int64_t size = 16ll << 20;
    const std::vector<int64_t> at = {0, kFailAt + 5 * kBlock, (15ll << 20) + 2 * kBlock};
    std::vector<Stretch> data;
    for (int64_t offset : at) data.push_back({offset, qt::Marker(kBlock, "SCAN-MARK-")});
    MakeSparse(path, size, data);
    ASSERT_TRUE(volume.Unmount());
    const size_t perBlock = qt::Count(qt::Marker(kBlock, "SCAN-MARK-"), "SCAN-MARK-");
    ASSERT_EQ(at.size() * perBlock, qt::Count(qt::ReadBytes(image), "SCAN-MARK-")) << "the fixture must be on the image";
    ASSERT_TRUE(volume.Mount());

    struct Events : IEraseEvents {
        std::vector<EraseOutcome> failed;
        int64_t passBytes = -1;  // what the last pass over the main data was to write
        void Failed(const EraseOutcome& o) override { failed.push_back(o); }
        void Written(int, int, int64_t, int64_t total) override { passBytes = total; }
    } events;
    int reads = 0, failedReads = 0;
    plat::g_hooks.readAt = [&](int, int64_t offset) {
        ++reads;
        if (offset != kFailAt || failedReads > 0) return 0;
        ++failedReads;
        return EIO;
    };
    CEraser eraser(&events);
    const int result = eraser.EraseFile(path.c_str(), 0);
    plat::ResetHooks();
    if (v.scanned) {
        ASSERT_EQ(1, failedReads) << "the scan never read the stretch at " << kFailAt << " (" << reads << " reads)";
    } else {
        EXPECT_EQ(0, reads) << v.name << " tells its holes: nothing is read to find them";
    }
    if (result == 1) {
        EXPECT_TRUE(events.failed.empty());
        EXPECT_FALSE(qt::Exists(path));
        // After a failed scan nothing tells the holes: all of the file is data.
        if (v.scanned) {
            EXPECT_EQ(size, events.passBytes);
        }
    } else {
        ASSERT_EQ(1u, events.failed.size());
        EXPECT_TRUE(qt::Exists(path)) << "failed at " << StepName(events.failed[0].step) << ", yet the file is gone";
    }
    ASSERT_TRUE(volume.Unmount());
    const size_t left = qt::Count(qt::ReadBytes(image), "SCAN-MARK-");
    if (result == 1) {
        EXPECT_EQ(0u, left) << "reported erased, yet its data is on the image";
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, SparseOnVolume, ::testing::ValuesIn(kVolumes),
                         [](const ::testing::TestParamInfo<VolumeCase>& i) {
                             return std::string(i.param.name) == "ext4" ? std::string("ext4") : std::string("ntfs3g");
                         });
#endif

}  // namespace
