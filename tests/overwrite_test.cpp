// The overwrite schemes: what every pass writes, over which bytes, and how failures end them.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "support.h"
#include "write_all.h"

namespace {

using qt::HooksTest;

struct Target {
    EraseTarget t;
    explicit Target(int fd, int64_t size, int64_t scheme, uint16_t block = 4096)
        : t{fd, "unused", size, block, scheme} {}
};

class OverwriteTest : public HooksTest {
protected:
    // What each pass left in the file at `path`, captured at the pass's flush.
    void CaptureAtFlush(const std::string& path) {
        passes.clear();
        plat::g_hooks.flush = [this, path](int) {
            passes.push_back(qt::ReadBytes(path));
            return plat::Status();
        };
    }
    // Observes the writes of a pass without touching a disk.
    void CountWrites() {
        plat::g_hooks.write = [this](int, const void*, unsigned n) {
            writes.push_back(n);
            written += n;
            return static_cast<int>(n);
        };
    }
    // Writes `size` marker bytes, runs the scheme and returns the file as each pass left it.
    std::vector<std::string> RunScheme(int64_t scheme, size_t size, int* result) {
        std::string path = dir / "target";
        qt::WriteBytes(path, qt::Marker(size, "SECRET-"));
        CaptureAtFlush(path);
        int fd = qt::OpenForWrite(path);
        EXPECT_GE(fd, 0);
        CEraser eraser(nullptr);
        Target target(fd, static_cast<int64_t>(size), scheme);
        *result = eraser.Overwrite(target.t).ok() ? 0 : -1;
        (void)plat::Close(fd);
        return passes;
    }
    qt::TempDir dir;
    std::vector<std::string> passes;
    std::vector<unsigned> writes;
    int64_t written = 0;
};

bool AllBytes(const std::string& s, unsigned char b) {
    for (unsigned char c : s)
        if (c != b) return false;
    return true;
}

bool IsAlnum62(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Every block of the pass carries the same bytes; the tail is the start of the block.
bool RepeatsOneBlock(const std::string& s, size_t block = 4096) {
    for (size_t i = block; i < s.size(); ++i)
        if (s[i] != s[i % block]) return false;
    return true;
}

// A pass described as "F4A" (fill 0x4A), "P924924" (pattern 92 49 24), "R" (random),
// "A" (alphanumeric).
void ExpectPass(const std::string& want, const std::string& bytes, const std::string& previousRandom,
                const std::string& where) {
    SCOPED_TRACE(where + " " + want);
    ASSERT_FALSE(bytes.empty());
    char kind = want[0];
    if (kind == 'F') {
        unsigned b = std::stoul(want.substr(1), nullptr, 16);
        EXPECT_TRUE(AllBytes(bytes, static_cast<unsigned char>(b)));
    } else if (kind == 'P') {
        unsigned char p[3];
        for (int i = 0; i < 3; ++i) p[i] = static_cast<unsigned char>(std::stoul(want.substr(1 + 2 * i, 2), nullptr, 16));
        for (size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(static_cast<unsigned char>(bytes[i]), p[(i % 4096) % 3]) << "offset " << i;
    } else if (kind == 'R') {
        EXPECT_TRUE(RepeatsOneBlock(bytes));
        EXPECT_NE(bytes, previousRandom) << "a random pass repeated the previous one";
        EXPECT_FALSE(AllBytes(bytes, static_cast<unsigned char>(bytes[0])));
    } else if (kind == 'A') {
        EXPECT_TRUE(RepeatsOneBlock(bytes));
        EXPECT_NE(bytes, previousRandom);
        for (unsigned char c : bytes) ASSERT_TRUE(IsAlnum62(c)) << int(c);
    }
}

struct SchemeCase {
    int scheme;
    std::vector<std::string> passes;
};

std::vector<std::string> Gutmann() {
    std::vector<std::string> p = {"R", "R", "R", "R", "F55", "FAA", "P924924", "P492492", "P249249"};
    const char* hex = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) p.push_back(std::string("F") + hex[i] + hex[i]);
    for (const char* s : {"P924924", "P492492", "P249249", "P6DB6DB", "PB6DB6D", "PDB6DB6", "R", "R", "R", "R", "F00"})
        p.push_back(s);
    return p;
}

TEST_F(OverwriteTest, EverySchemeWritesItsPassesInOrder) {
    const std::vector<SchemeCase> cases = {
        {0, {"F00"}},
        {1, {"F13", "A"}},
        {2, {"F57", "FA8", "R"}},
        {3, {"F00", "F01", "A"}},
        {4, {"F4A", "FB5", "R", "A", "F0A", "FF5", "R"}},
        {5, {"F01", "F00", "A", "A", "A", "A", "A"}},
        {6, {"F00", "F01", "F00", "F01", "F00", "F01", "A"}},
        {7, {"F00", "FFF", "F00", "FFF", "F00", "FFF", "FAA"}},
        {8, Gutmann()},
    };
    plat::SeedRandom(12345);
    for (const SchemeCase& c : cases) {
        int result = -2;
        // Three whole blocks and a tail: repeats and tails show in one file.
        std::vector<std::string> passes = RunScheme(c.scheme, 3 * 4096 + 100, &result);
        EXPECT_EQ(result, 0) << "scheme " << c.scheme;
        ASSERT_EQ(passes.size(), c.passes.size()) << "scheme " << c.scheme;
        std::string previous;
        for (size_t i = 0; i < passes.size(); ++i) {
            EXPECT_EQ(passes[i].size(), 3u * 4096 + 100);
            ExpectPass(c.passes[i], passes[i], previous,
                       "scheme " + std::to_string(c.scheme) + " pass " + std::to_string(i + 1));
            if (c.passes[i] == "R" || c.passes[i] == "A") previous = passes[i];
        }
    }
    ASSERT_EQ(Gutmann().size(), 36u);
}

TEST_F(OverwriteTest, LengthAfterAPassFollowsTheSize) {
    // size -> length afterwards: a target shorter than a block grows to one block.
    const std::vector<std::pair<size_t, size_t>> cases = {
        {0, 4096}, {1, 4096}, {700, 4096}, {4095, 4096}, {4096, 4096}, {4097, 4097}, {8192, 8192}};
    for (auto [size, after] : cases) {
        int result = -2;
        std::vector<std::string> passes = RunScheme(0, size, &result);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(passes[0].size(), after) << "size " << size;
        EXPECT_TRUE(AllBytes(passes[0], 0)) << "size " << size;
    }
}

// A negative size is no length at all: the pass refuses it before it writes or reads a byte
// (a short target's first write would otherwise start before the buffer).
TEST_F(OverwriteTest, ANegativeSizeIsRefusedBeforeAnyByteIsWritten) {
    std::string path = dir / "n";
    qt::WriteBytes(path, "keep");
    int fd = qt::OpenForWrite(path);
    CEraser e(nullptr);
    for (int64_t size : {int64_t(-1), int64_t(-4096), INT64_MIN}) {
        Target t(fd, size, 0);
        StepResult r = e.Overwrite(t.t);
        EXPECT_FALSE(r.ok()) << size;
        EXPECT_EQ(r.step, EraseStep::kWrite) << size;
    }
    (void)plat::Close(fd);
    EXPECT_EQ(qt::ReadBytes(path), "keep");
}

TEST_F(OverwriteTest, PatternStartsAgainAtEveryBlockAndTheTailIsTheBlocksStart) {
    for (size_t size : {size_t(4097), size_t(8192)}) {
        int result = -2;
        // Gutmann's seventh pass is the pattern 92 49 24.
        std::vector<std::string> all = RunScheme(8, size, &result);
        EXPECT_EQ(result, 0);
        ASSERT_GE(all.size(), 7u);
        const std::string bytes = all[6];
        ASSERT_EQ(bytes.size(), size);
        EXPECT_EQ(static_cast<unsigned char>(bytes[4095]), 0x92);  // 4096 = 3 * 1365 + 1
        EXPECT_EQ(static_cast<unsigned char>(bytes[4096]), 0x92);  // b1 again, not b2
    }
}

int64_t AnySeek(int, int64_t offset) { return offset; }
plat::Status NoFlush(int) { return plat::Status(); }

TEST_F(OverwriteTest, APassCoversExactlyTheSizeAbove4GiB) {
    CountWrites();
    plat::g_hooks.seek = AnySeek;
    plat::g_hooks.flush = NoFlush;
    // A pipe holds no data stretches to ask for, so the pass covers the whole size; the
    // hooks take every write before it reaches the pipe.
    int fds[2];
#ifdef _WIN32
    ASSERT_EQ(0, _pipe(fds, 4096, _O_BINARY));
#else
    ASSERT_EQ(0, pipe(fds));
#endif
    const int64_t chunk = int64_t(1) << 20;
    for (int64_t size : {int64_t(4) << 30, (int64_t(4) << 30) + 4097, (int64_t(2) << 30) + 1}) {
        writes.clear();
        written = 0;
        CEraser e(nullptr);
        Target t(fds[1], size, 0);
        ASSERT_TRUE(e.Overwrite(t.t).ok());
        EXPECT_EQ(written, size);
        ASSERT_FALSE(writes.empty());
        int64_t tail = size % chunk == 0 ? chunk : size % chunk;
        EXPECT_EQ(writes.back(), tail);
    }
    for (int fd : fds) (void)plat::Close(fd);
}

TEST_F(OverwriteTest, ALargeTargetTakesFewWritesAndTheSameBytes) {
    const size_t size = (2u << 20) + 5000;
    std::string path = dir / "large";
    qt::WriteBytes(path, qt::Marker(size, "LARGE"));
    CaptureAtFlush(path);
    writes.clear();
    plat::g_hooks.write = [this](int f, const void* d, unsigned n) {
        writes.push_back(n);
        return qt::RealWrite(f, d, n);
    };
    int fd = qt::OpenForWrite(path);
    CEraser e(nullptr);
    Target t(fd, static_cast<int64_t>(size), 8);
    EXPECT_TRUE(e.Overwrite(t.t).ok());
    (void)plat::Close(fd);
    ASSERT_EQ(passes.size(), 36u);
    EXPECT_EQ(writes.size(), 36u * 3);  // 1 MiB, 1 MiB and the rest, every pass
    std::vector<std::string> gutmann = Gutmann();
    std::string previous;
    for (size_t i = 0; i < passes.size(); ++i) {
        EXPECT_EQ(passes[i].size(), size);
        ExpectPass(gutmann[i], passes[i], previous, "pass " + std::to_string(i + 1));
        if (gutmann[i] == "R") previous = passes[i];
    }
}

TEST_F(OverwriteTest, ASmallTargetGetsItsOwnLengthFirstThenTheRestOfTheBlock) {
    std::string path = dir / "small";
    qt::WriteBytes(path, qt::Marker(600, "SMALL"));
    int fd = qt::OpenForWrite(path);
    writes.clear();
    written = 0;
    plat::g_hooks.write = [this](int f, const void* d, unsigned n) {
        writes.push_back(n);
        return qt::RealWrite(f, d, n);
    };
    CEraser e(nullptr);
    Target t(fd, 600, 0);
    EXPECT_TRUE(e.Overwrite(t.t).ok());
    (void)plat::Close(fd);
    EXPECT_EQ(writes, (std::vector<unsigned>{600, 3496}));
    std::string bytes = qt::ReadBytes(path);
    EXPECT_EQ(bytes.size(), 4096u);
    EXPECT_TRUE(AllBytes(bytes, 0x00));
}

TEST_F(OverwriteTest, FailuresEndTheSchemeBeforeOrAtTheFailingPass) {
    std::string path = dir / "f";
    qt::WriteBytes(path, qt::Marker(5000, "KEEP"));
    CEraser e(nullptr);

    // Each failure before the first pass names its step, and nothing is written.
    writes.clear();
    CountWrites();
    // Allocation failure: not even the block alone.
    plat::g_hooks.alloc = [](size_t) -> void* { return nullptr; };
    {
        Target t(5, 5000, 4);
        StepResult r = e.Overwrite(t.t);
        EXPECT_EQ(r.step, EraseStep::kMemory) << StepName(r.step);
    }
    plat::g_hooks.alloc = nullptr;
    // No sequence for the scheme.
    for (int64_t scheme : {int64_t(-1), int64_t(9)}) {
        Target t(5, 5000, scheme);
        StepResult r = e.Overwrite(t.t);
        EXPECT_EQ(r.step, EraseStep::kScheme) << scheme;
    }
    // A zero block size refuses every pass.
    {
        Target t(5, 5000, 0, 0);
        EXPECT_FALSE(e.Overwrite(t.t).ok());
    }
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(qt::ReadBytes(path), qt::Marker(5000, "KEEP"));
}

TEST_F(OverwriteTest, AWriteFailingInPassThreeStopsTheRemainingPasses) {
    std::string path = dir / "w";
    qt::WriteBytes(path, qt::Marker(9000, "KEEP"));
    int flushes = 0;
    plat::g_hooks.write = [&](int fd, const void* d, unsigned n) {
        if (flushes == 2) return -1;
        return qt::RealWrite(fd, d, n);
    };
    plat::g_hooks.flush = [&](int) {
        ++flushes;
        return plat::Status();
    };
    int fd = qt::OpenForWrite(path);
    CEraser e(nullptr);
    Target t(fd, 9000, 4);
    EXPECT_EQ(e.Overwrite(t.t).step, EraseStep::kWrite);
    (void)plat::Close(fd);
    EXPECT_EQ(flushes, 2);  // passes 4 to 7 never ran
    EXPECT_TRUE(AllBytes(qt::ReadBytes(path), 0xB5));  // what pass 2 left
}

TEST_F(OverwriteTest, AFailedFlushFailsThePassAnUnsupportedOneDoesNot) {
    std::string path = dir / "flush";
    qt::WriteBytes(path, qt::Marker(100, "KEEP"));
    int fd = qt::OpenForWrite(path);
    CEraser e(nullptr);
    Target t(fd, 100, 2);
    plat::g_hooks.flush = [](int) { return plat::Status::Failed(EIO); };
    StepResult failed = e.Overwrite(t.t);
    EXPECT_EQ(failed.step, EraseStep::kFlush);
    EXPECT_EQ(failed.error, EIO);
    plat::g_hooks.flush = [](int) { return plat::Status::Of(plat::kUnsupported, EINVAL); };
    EXPECT_TRUE(e.Overwrite(t.t).ok());
    (void)plat::Close(fd);
}

#ifndef _WIN32
TEST(Flush, APipeCannotBeFlushedAndThatIsNoFailure) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(plat::Flush(fds[1]).outcome(), plat::kUnsupported);
    plat::Status bad = plat::Flush(-1);
    EXPECT_EQ(bad.outcome(), plat::kFailed);
    EXPECT_EQ(bad.error(), EBADF);
    close(fds[0]);
    close(fds[1]);
}
#endif

int ShortWrite(int fd, const void* d, unsigned n) { return qt::RealWrite(fd, d, n > 100 ? 100 : n); }

TEST_F(OverwriteTest, WriteAllFinishesShortWritesAndReportsFailures) {
    std::string path = dir / "all";
    qt::WriteBytes(path, "");
    int fd = qt::OpenForWrite(path);
    std::string data = qt::Marker(1000, "0123456789");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
    plat::g_hooks.write = ShortWrite;
    EXPECT_TRUE(WriteAll(fd, p, 1000).ok());
    EXPECT_TRUE(WriteAll(fd, p, 0).ok());
    EXPECT_EQ(WriteAll(-1, p, 10).outcome(), plat::kFailed);
    EXPECT_EQ(WriteAll(fd, nullptr, 10).outcome(), plat::kFailed);
    // The failing write's own reason comes back.
    plat::g_hooks.write = [](int, const void*, unsigned) { return errno = ENOSPC, -7; };
    plat::Status failed = WriteAll(fd, p, 10);
    EXPECT_EQ(failed.outcome(), plat::kFailed);
    EXPECT_EQ(failed.error(), ENOSPC);
    (void)plat::Close(fd);
    EXPECT_EQ(qt::ReadBytes(path), data);
}

TEST(SchemeList, NineLabelsInListOrder) {
    const char* expected[] = {"Simple (1 pass)",           "GOST R 50739-95 (2 pass)",
                              "DoD 5220.22-M(E) (3 pass)", "HMG IS5 (3 pass)",
                              "DoD 5220.22-M(ECE) (7 pass)", "RCPM TSSIT OPS-II (7 pass)",
                              "Schneier (7 pass)",         "VSITR (7 pass)",
                              "Gutmann (35 pass)"};
    for (int i = 0; i < kSchemeCount; ++i) EXPECT_STREQ(kSchemes[i].label, expected[i]);
}

}  // namespace

// ------------------------------------------------------------------ stopping at a write

namespace {

// Asks the erase to stop from the n-th time it is asked on (1 the first time); counts the asks.
struct StopAt : IEraseEvents {
    explicit StopAt(int n) : at(n) {}
    bool Cancelled() override { return ++asked >= at; }
    void Failed(const EraseOutcome& o) override { failures.push_back(o); }
    int at;
    int asked = 0;
    std::vector<EraseOutcome> failures;
};

const size_t kMiB = 1u << 20;

}  // namespace

// A stop comes between two writes of a pass: the file keeps its name, what was written is
// written and the rest is whole, and the outcome says whether the data was touched.
TEST_F(OverwriteTest, AStopBetweenWritesLeavesTheFileUnderItsNameAndSaysWhetherItWasWritten) {
    struct Case {
        int stopAt;           // the ask that stops
        bool touched;         // data written before the stop
        size_t overwritten;   // leading bytes no longer the original
    } cases[] = {
        {1, false, 0},        // before the first write of the first pass
        {2, true, kMiB},      // after the first 1 MiB write of the first pass
        {3, true, 2 * kMiB},  // after the second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt);
        std::string path = dir / "big";
        const std::string original = qt::Marker(3 * kMiB, "SECRET-");
        qt::WriteBytes(path, original);
        StopAt events(c.stopAt);
        EraseOutcome o = RunEraseCommand(path.c_str(), 0, 0, &events, false);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(EraseStep::kInterrupted, o.step) << StepName(o.step);
        EXPECT_EQ(path, o.path);
        EXPECT_EQ(c.touched, o.touched);
        ASSERT_EQ(1u, events.failures.size());
        std::string now = qt::ReadBytes(path);
        ASSERT_EQ(original.size(), now.size());
        EXPECT_TRUE(AllBytes(now.substr(0, c.overwritten), 0x00));
        EXPECT_EQ(original.substr(c.overwritten), now.substr(c.overwritten));
    }
}

// A stop between the files of a walk ends it, also one that keeps going, and so does a stop
// inside a file's passes: the files not reached are left whole under their names, and the
// stop is told once.
TEST_F(OverwriteTest, AStopEndsTheWalkThatKeepsGoingToo) {
    struct Case {
        int stopAt;  // the walk asks before each file, a one-block file once before its write
        size_t left;
    } cases[] = {{3, 1}, {2, 2}};
    for (const Case& c : cases) {
        for (bool keepGoing : {false, true}) {
            SCOPED_TRACE(std::to_string(c.stopAt) + (keepGoing ? " keep going" : ""));
            std::string tree = dir / "tree";
            qt::MakeDir(tree);
            qt::WriteBytes(qt::Join(tree, "a"), "AAAA");
            qt::WriteBytes(qt::Join(tree, "b"), "BBBB");
            StopAt events(c.stopAt);
            EraseOutcome o = RunEraseCommand(tree.c_str(), 0, 1, &events, keepGoing);
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(EraseStep::kInterrupted, o.step) << StepName(o.step);
            EXPECT_FALSE(o.touched);
            EXPECT_EQ(1u, events.failures.size());
            std::vector<std::string> left = qt::ListDir(tree);
            ASSERT_EQ(c.left, left.size());
            for (const std::string& name : left)
                EXPECT_EQ(name == "a" ? "AAAA" : "BBBB", qt::ReadBytes(qt::Join(tree, name)));
            EXPECT_NE(left.end(), std::find(left.begin(), left.end(), o.path.substr(tree.size() + 1)));
            qt::RemoveTree(tree);
        }
    }
}
