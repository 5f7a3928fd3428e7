// The one UTF-8 module, by tables: what it decodes and refuses, the columns a terminal gives,
// the form a name takes on a terminal, and UTF-16 units turned into UTF-8.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "utf8_text.h"

namespace {

// A length of 0 marks a refusal. Hangul EA B0 80 shows how a row is worked out: the payload bits
// 1010, 110000 and 000000 join to 0xAC00. The overlong rows spell a small value in more bytes than
// it needs: C0 80 would be code point 0 in two bytes, which the NUL row accepts as one.
TEST(Utf8Decode, WellFormedSequencesAndWhatIsRefused) {
    const struct {
        const char* what;
        // A std::string carries its own size, so the NUL row really holds one byte; a plain
        // literal would end at the zero and arrive empty.
        std::string bytes;
        // ED A0 80 stands in two rows that differ only here: refused with false, decoded to 0xD800
        // with true.
        bool surrogates;  // the generalised form of Windows names
        size_t length;    // 0: refused
        uint32_t cp;
    } rows[] = {
        {"ASCII", "A", false, 1, 0x41},
        {"NUL", std::string(1, '\0'), false, 1, 0},
        {"two bytes", "\xC3\xA9", false, 2, 0xE9},
        {"three bytes, Hangul", "\xEA\xB0\x80", false, 3, 0xAC00},
        {"four bytes", "\xF0\x9F\x98\x80", false, 4, 0x1F600},
        {"the last code point", "\xF4\x8F\xBF\xBF", false, 4, 0x10FFFF},
        {"only the first sequence", "\xC3\xA9z", false, 2, 0xE9},
        {"overlong two bytes", "\xC0\x80", false, 0, 0},
        {"overlong two bytes, C1", "\xC1\xBF", false, 0, 0},
        {"overlong three bytes", "\xE0\x80\xAF", false, 0, 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false, 0, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, 0, 0},
        {"a lead past F4", "\xF5\x80\x80\x80", false, 0, 0},
        {"a stray continuation byte", "\x80", false, 0, 0},
        {"a byte that is never UTF-8", "\xFF", false, 0, 0},
        {"truncated two bytes", "\xC3", false, 0, 0},
        {"truncated three bytes", "\xEA\xB0", false, 0, 0},
        {"truncated four bytes", "\xF0\x9F\x98", false, 0, 0},
        {"a missing continuation byte", "\xEA\x41\x80", false, 0, 0},
        {"a high surrogate", "\xED\xA0\x80", false, 0, 0},
        {"a low surrogate", "\xED\xBF\xBF", false, 0, 0},
        {"a high surrogate, generalised", "\xED\xA0\x80", true, 3, 0xD800},
        {"a low surrogate, generalised", "\xED\xBF\xBF", true, 3, 0xDFFF},
        {"overlong stays refused, generalised", "\xE0\x80\xAF", true, 0, 0},
        {"the last before the surrogates", "\xED\x9F\xBF", false, 3, 0xD7FF},
        {"the first after them", "\xEE\x80\x80", false, 3, 0xE000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // No code point has this value, so a Decode that reports a length but stores nothing fails
        // the comparison below.
        uint32_t cp = 0xFFFFFFFF;
        EXPECT_EQ(row.length, text::Decode(row.bytes.data(), row.bytes.size(), &cp, row.surrogates));
        // For a refused row only the length is checked: there is no code point to compare or
        // encode again.
        if (row.length > 0) {
            EXPECT_EQ(row.cp, cp);
            // Encoded again, the same bytes.
            std::string again;
            text::Append(cp, &again);
            // The row may hold more than its first sequence: of C3 A9 'z' only the two bytes
            // decoded are compared.
            EXPECT_EQ(row.bytes.substr(0, row.length), again);
        }
    }
    uint32_t cp = 0;
    // With no bytes at all the answer is the same 0 as for a refusal, so a caller that loops over
    // text has to test for the end itself.
    EXPECT_EQ(0u, text::Decode("", 0, &cp));
}

// The widths add up per character: in the CJK row 1 + 2 + 2 + 1 gives 6. In the jamo row the
// initial takes 2 and the joined vowel 0.
TEST(Utf8Columns, WideNarrowAndNone) {
    const struct {
        const char* what;
        // Some literals are split in two because a hex escape takes in every hex digit that
        // follows: "\xA1b" would be one escape, not a byte and the letter b.
        std::string text;
        size_t columns;
    } rows[] = {
        {"nothing", "", 0},
        {"ASCII", "abc", 3},
        {"Hangul syllables", "\xEA\xB0\x80\xEB\x82\x98", 4},                   // 가나
        {"CJK and full width", "a\xE4\xB8\xAD\xEF\xBC\xA1" "b", 6},            // a中Ａb
        {"a combining accent", "e\xCC\x81", 1},                                 // e + U+0301
        {"Hangul jamo: an initial and the vowel it joins", "\xE1\x84\x80\xE1\x85\xA1", 2},
        {"a zero-width space", "a\xE2\x80\x8B" "b", 2},
        {"Latin beyond ASCII", "caf\xC3\xA9", 4},
        {"an emoji", "\xF0\x9F\x98\x80", 2},
        {"a stray byte takes one", "\xFF" "a", 2},
        {"a cut-off sequence, a column a byte", "\xEA\xB0", 2},
    };
    for (const auto& row : rows) EXPECT_EQ(row.columns, text::Columns(row.text)) << row.what;
}

// Broken or control sequences are escaped byte by byte, so C2 9B becomes two escapes while C2 A0,
// just past the C1 range, is kept. A backslash is not doubled, so the shown text is for reading
// and cannot be turned back into the name with certainty.
TEST(Utf8Escaped, ControlsAndBrokenBytesBecomeEscapes) {
    const struct {
        const char* what;
        std::string text, shown;
    } rows[] = {
        {"plain", "report.txt", "report.txt"},
        {"Hangul stays", "\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C", "\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C"},
        {"a line break", "a\nb", "a\\nb"},
        {"a tab and a return", "\t\r", "\\t\\r"},
        {"an escape sequence", "\x1B[31m", "\\x1B[31m"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
        {"a C1 control, encoded", "\xC2\x9B" "2J", "\\xC2\\x9B2J"},
        {"the first printable past C1", "\xC2\xA0", "\xC2\xA0"},
        {"a stray byte", "a\xFF", "a\\xFF"},
        {"overlong", "\xC0\xAF", "\\xC0\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"truncated at the end", "ok\xEA\xB0", "ok\\xEA\\xB0"},
        {"a backslash stays", "a\\b", "a\\b"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.shown, text::Escaped(row.text)) << row.what;
}

// The pair D83D DE00 joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes of UTF-8.
// Alone, D83D becomes the three bytes ED A0 BD, the generalised form that Decode takes only with
// its surrogates flag.
TEST(Utf16ToUtf8, PairsJoinAndLoneSurrogatesKeepTheirOwnSequence) {
    const struct {
        const char* what;
        std::u16string units;
        std::string utf8;
    } rows[] = {
        {"ASCII", u"ab", "ab"},
        {"Hangul", u"\xAC00", "\xEA\xB0\x80"},
        {"a pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"a lone high surrogate", u"a\xD83D" "b", "a\xED\xA0\xBD" "b"},
        {"a lone low surrogate", u"\xDE00", "\xED\xB8\x80"},
        {"low before high is no pair", u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
        {"a high surrogate at the end", u"x\xD800", "x\xED\xA0\x80"},
    };
    for (const auto& row : rows) {
        // One wchar_t for each UTF-16 unit, even where wchar_t is 32 bits wide, so a pair still
        // arrives as two elements.
        std::wstring wide(row.units.begin(), row.units.end());
        // The text already there must survive: the function appends and does not overwrite.
        std::string out = "kept:";
        text::AppendUtf16(wide.data(), wide.size(), &out);
        EXPECT_EQ("kept:" + row.utf8, out) << row.what;
    }
}

}  // namespace
