// The parts of the live line, by tables: sizes, rates, times, percentages, widths and cuts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "child.h"
#include "folder_walk.h"
#include "progress.h"
#include "support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// True when every byte of the text belongs to a well-formed UTF-8 sequence.
bool WellFormed(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t more;
        if (c < 0x80)
            more = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3;
        else
            return false;
        if (more > 0 && i + more >= text.size()) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

const std::string kHangul = u8"\uAC00\uB098\uB2E4\uB77C\uB9C8\uBC14\uC0AC\uC544\uC790\uCC28";  // 가나다라마바사아자차

TEST(ProgressFormat, Bytes) {
    const struct {
        int64_t bytes;
        const char* shown;
    } rows[] = {
        {-5, "0 B"},
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {10 * 1024 - 1, "9.9 KiB"},  // truncated, never rounded up past what is done
        {99 * 1024 + 1023, "99.9 KiB"},
        {100 * 1024, "100 KiB"},
        {1023 * 1024 + 1023, "1023 KiB"},
        {int64_t(1) << 20, "1.0 MiB"},
        {int64_t(12) * (1 << 20) + 340 * 1024, "12.3 MiB"},
        {int64_t(512) << 20, "512 MiB"},
        {int64_t(1) << 30, "1.0 GiB"},
        {(int64_t(3) << 40) + (int64_t(1) << 39), "3.5 TiB"},
        {INT64_MAX, "7.9 EiB"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.shown, cli::FormatBytes(row.bytes)) << row.bytes;
}

TEST(ProgressFormat, RatesAndDurations) {
    EXPECT_EQ("0 B/s", cli::FormatRate(0));
    EXPECT_EQ("85.3 MiB/s", cli::FormatRate(int64_t(85) * (1 << 20) + 320 * 1024));
    const struct {
        int64_t seconds;
        const char* shown;
    } rows[] = {
        {-1, "0:00"}, {0, "0:00"}, {7, "0:07"}, {59, "0:59"}, {60, "1:00"}, {725, "12:05"},
        {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"}, {100 * 3600 + 1, "100:00:01"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.shown, cli::FormatDuration(row.seconds)) << row.seconds;
}

TEST(ProgressFormat, Percent) {
    const struct {
        int64_t done, total;
        int percent;
    } rows[] = {
        {0, 0, 0}, {5, 0, 0}, {0, 100, 0}, {1, 100, 1}, {50, 100, 50}, {999, 1000, 99}, {1000, 1000, 100},
        {2000, 1000, 100}, {-1, 10, 0},
        // Large totals neither overflow nor show 100 before the end.
        {(int64_t(1) << 62) - 1, int64_t(1) << 62, 99}, {int64_t(1) << 61, int64_t(1) << 62, 50},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.percent, cli::Percent(row.done, row.total)) << row.done << " of " << row.total;
}

TEST(ProgressFormat, ColumnsOfText) {
    const struct {
        std::string text;
        size_t columns;
    } rows[] = {
        {"", 0},
        {"abc", 3},
        {kHangul, 20},                     // a Hangul syllable takes two columns
        {u8"a\u4E2D\uFF21b", 6},          // CJK and full-width forms too
        {u8"e\u0301", 1},                  // a combining accent takes none
        {u8"caf\u00E9", 4},                // a Latin letter beyond ASCII takes one
        {"\\x1B[31m", 8},                  // an escaped control byte is plain text
        {std::string("\xFF") + "a", 2},    // a stray byte counts as a column of its own
    };
    for (const auto& row : rows) EXPECT_EQ(row.columns, cli::Columns(row.text)) << row.text;
}

TEST(ProgressFormat, CutToColumnsKeepsTheEndAndWholeCharacters) {
    const std::string path = "/home/user/documents/" + kHangul + ".txt";  // 21 + 20 + 4 = 45 columns
    ASSERT_EQ(45u, cli::Columns(path));
    const struct {
        std::string text;
        size_t columns;
        std::string cut;
    } rows[] = {
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"/a/long/path/name.bin", 12, ".../name.bin"},
        {"/a/long/path/name.bin", 13, "...h/name.bin"},
        {path, 45, path},
        {path, 44, "...e/user/documents/" + kHangul + ".txt"},
        {path, 27, "..." + kHangul + ".txt"},
        {path, 26, "..." + kHangul.substr(3) + ".txt"},  // 26 - 3 - 4 = 19 columns: 9 syllables, one spare
        {kHangul + ".txt", 23, "..." + kHangul.substr(6) + ".txt"},
        {kHangul + ".txt", 22, "..." + kHangul.substr(9) + ".txt"},  // never half a syllable
        {kHangul + ".txt", 8, "....txt"},
        {path, 3, "..."},
        {path, 2, ".."},
        {path, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text + " in " + std::to_string(row.columns));
        const std::string cut = cli::CutToColumns(row.text, row.columns);
        EXPECT_EQ(row.cut, cut);
        EXPECT_LE(cli::Columns(cut), row.columns);
        EXPECT_TRUE(WellFormed(cut));
    }
    // Every width, on a name of syllables alone: never more columns than given, never a split
    // character, and at most one column left unused (a wide character that would not fit).
    for (size_t columns = 3; columns <= 25; ++columns) {
        const std::string cut = cli::CutToColumns(kHangul, columns);
        EXPECT_TRUE(WellFormed(cut)) << columns;
        EXPECT_LE(cli::Columns(cut), columns);
        EXPECT_GE(cli::Columns(cut) + 1, std::min<size_t>(columns, 20)) << columns;
    }
}

TEST(ProgressFormat, Lines) {
    const int64_t MiB = int64_t(1) << 20;
    const struct {
        std::string line, expected;
    } rows[] = {
        {cli::FileLine(3, 7, 512 * MiB, 1024 * MiB, 85 * MiB, 42, "big.iso", 80),
         "pass 3/7  512 MiB of 1.0 GiB  50%  85.0 MiB/s  0:42 left  big.iso"},
        // Before a rate is known: neither it nor the time left.
        {cli::FileLine(1, 3, 1 * MiB, 3 * MiB, -1, -1, "f", 80), "pass 1/3  1.0 MiB of 3.0 MiB  33%  f"},
        // The name takes what is left, cut from its start; too little room leaves it out.
        {cli::FileLine(1, 3, 1 * MiB, 3 * MiB, -1, -1, "/dir/some/file.bin", 44),
         "pass 1/3  1.0 MiB of 3.0 MiB  33%  ...le.bin"},
        {cli::FileLine(1, 3, 1 * MiB, 3 * MiB, -1, -1, "/dir/some/file.bin", 36), "pass 1/3  1.0 MiB of 3.0 MiB  33%"},
        {cli::WalkLine(12, 345, 4 * MiB + MiB / 2, 1024 * MiB, "dir/name", 80),
         u8"12/345\uAC1C  4.5 MiB of 1.0 GiB  0%  dir/name"},
        {cli::WalkLine(12, -1, 4 * MiB, -1, "dir/name", 80), u8"12\uAC1C  4.0 MiB  dir/name"},
        {cli::WalkLine(1, 1, 0, 0, kHangul, 30), u8"1/1\uAC1C  0 B of 0 B  0%  ...\uC790\uCC28"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.expected, row.line);
}

// The quick count before a folder erase: complete only when it saw all the walk will meet.
int g_listings = 0;
int g_breakAt = 0;

TEST(TreeCount, CompleteOnlyWhenNothingWasLeftUnseen) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "a", "12345");
    qt::MakeDir(dir / "sub");
    qt::WriteBytes(dir / "sub/b", "1234567");
    qt::MakeDir(dir / "sub/deeper");
    qt::WriteBytes(dir / "sub/deeper/c", "");
    const struct {
        const char* what;
        int64_t maxEntries;
        int breakAt;  // the listing breaks off at this entry asked for (0: never)
        bool complete;
    } rows[] = {
        {"everything seen", 100, 0, true},
        {"exactly as many entries as allowed", 5, 0, true},
        {"past the entries allowed", 4, 0, false},
        {"a listing broke off", 100, 4, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        g_listings = 0;
        g_breakAt = row.breakAt;
        plat::g_hooks.listing = [] { return ++g_listings == g_breakAt ? EIO : 0; };
        const cli::TreeCount count = cli::CountTree(dir.path(), row.maxEntries, 60000);
        plat::g_hooks.listing = nullptr;
        EXPECT_EQ(row.complete, count.complete);
        if (row.complete) {
            EXPECT_EQ(3, count.files);
            EXPECT_EQ(12, count.bytes);
        }
    }
    // A folder that is not there is no count at all.
    EXPECT_FALSE(cli::CountTree(dir / "missing", 100, 60000).complete);
}

// Deeper than the folders the walk keeps open: the folders reopened on the way up are listed
// again from their start, and what was counted before is not counted again.
TEST(TreeCount, ADeepTreeIsCountedOnceThroughTheReopenedFolders) {
    qt::TempDir dir;
    const int levels = static_cast<int>(FolderWalk::kOpenFolders) * 2 + 5;  // within a Windows path
    std::string path = dir.path();
    for (int level = 0; level < levels; ++level) {
        qt::WriteBytes(qt::Join(path, "a"), "12");
        qt::MakeDir(path = qt::Join(path, "d"));
        qt::WriteBytes(qt::Join(path, "z"), "3");
    }
    const cli::TreeCount count = cli::CountTree(dir.path(), 100000, 60000);
    EXPECT_TRUE(count.complete);
    EXPECT_EQ(2 * levels, count.files);
    EXPECT_EQ(3 * levels, count.bytes);
}

#ifdef _WIN32
TEST(TreeCount, AFolderThatCannotBeOpenedLeavesTheCountIncomplete) {
    GTEST_SKIP() << "a folder that cannot be opened needs another user than root; Wine has none";
}
#else
// A sub-folder the count cannot open holds what the erase will meet (or fail on): the count
// is not complete, whatever it saw around it.
TEST(TreeCount, AFolderThatCannotBeOpenedLeavesTheCountIncomplete) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    qt::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string top = dir / "top";
    qt::MakeDir(top);
    qt::WriteBytes(qt::Join(top, "a"), "seen");
    qt::MakeDir(qt::Join(top, "open"));
    qt::WriteBytes(qt::Join(top, "open/b"), "seen");
    qt::MakeDir(qt::Join(top, "locked"));
    qt::WriteBytes(qt::Join(top, "locked/c"), "unseen");
    for (const mode_t locked : {mode_t(0755), mode_t(0)}) {
        SCOPED_TRACE(locked == 0 ? "locked" : "open");
        ASSERT_EQ(chmod(qt::Join(top, "locked").c_str(), locked), 0);
        // The count's files, and 100 more when complete.
        const int status = qt::RunAsNobody([&] {
            const cli::TreeCount count = cli::CountTree(top, 100, 60000);
            return static_cast<int>(count.files) + (count.complete ? 100 : 0);
        });
        EXPECT_EQ(locked == 0 ? 2 : 103, status);
    }
}
#endif

}  // namespace
