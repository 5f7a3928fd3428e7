// The POSIX ini reader against a table of files. In the Windows tree every row is also read
// by GetPrivateProfileStringA itself, so the table cannot drift from the rules it copies.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support.h"
#include "switch_source.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Checks how one ini setting is read, from text in memory and from a file on disk. Each row of a
// read-only table becomes a test of its own: its content goes through plat::ProfileString, then
// into a temporary file and through plat::ReadProfileString, and both must give the expected text.
// Separate tests cover what rows of content cannot express: an absent file, a buffer too small for
// the value, and other kinds of object standing at the file's path.
struct ProfileCase {
    const char* name;
    const char* content;
    const char* expected;  // the value read for Erase/Use with the default "FALSE", 25 bytes
};

// An expected text can hold at most 24 characters, since the tests read into 25 bytes and the last
// is the NUL. Names must stay distinct after their punctuation is replaced, because they become
// test names.
const ProfileCase kCases[] = {
    {"plain", "[Erase]\nUse=TRUE\n", "TRUE"},
    {"off", "[Erase]\nUse=FALSE\n", "FALSE"},
    {"empty file", "", "FALSE"},
    {"no section", "Use=TRUE\n", "FALSE"},
    {"key only in another section", "[Other]\nUse=TRUE\n[Erase]\nKeep=1\n", "FALSE"},
    {"key in a later section only", "[Erase]\nOther=1\n[Next]\nUse=TRUE\n", "FALSE"},
    {"names ignore case", "[eRASE]\nuSE=TRUE\n", "TRUE"},
    {"blanks around names and value", "  [Erase]  \n \t Use \t=\t TRUE \t\n", "TRUE"},
    {"CRLF lines", "[Erase]\r\nUse=TRUE\r\n", "TRUE"},
    {"no final newline", "[Erase]\nUse=TRUE", "TRUE"},
    {"empty value is not the default", "[Erase]\nUse=\n", ""},
    {"key without equals gives the default", "[Erase]\nUse\n", "FALSE"},
    {"first key wins", "[Erase]\nUse=TRUE\nUse=FALSE\n", "TRUE"},
    {"first key wins, off", "[Erase]\nUse=FALSE\nUse=TRUE\n", "FALSE"},
    {"first section wins", "[Erase]\nA=1\n[Erase]\nUse=TRUE\n", "FALSE"},
    {"double quotes dropped", "[Erase]\nUse=\"FALSE\"\n", "FALSE"},
    {"single quotes dropped", "[Erase]\nUse='TRUE'\n", "TRUE"},
    {"unmatched quote kept", "[Erase]\nUse=\"FALSE\n", "\"FALSE"},
    {"inner blanks kept", "[Erase]\nUse=FAL SE\n", "FAL SE"},
    {"comment is part of the value", "[Erase]\nUse=FALSE ; off\n", "FALSE ; off"},
    {"commented key is another key", "[Erase]\n;Use=TRUE\n", "FALSE"},
    {"value cut to 24 bytes", "[Erase]\nUse=abcdefghijklmnopqrstuvwxyz\n", "abcdefghijklmnopqrstuvwx"},
    {"equals in the value", "[Erase]\nUse==FALSE\n", "=FALSE"},
    {"text after the bracket", "[Erase] trailing\nUse=TRUE\n", "TRUE"},
    {"header without closing bracket", "[Erase\nUse=TRUE\n", "FALSE"},
    {"UTF-8 byte-order mark", "\xEF\xBB\xBF[Erase]\nUse=TRUE\n", "TRUE"},
    {"blank lines and other keys", "\n\n[Erase]\n\nA=B\n\nUse=0\n", "0"},
};

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTest, ReadsTheSwitchAsTheProfileFunctionsDo) {
    const ProfileCase& c = GetParam();
    char value[25];
    // Filled with a non-zero byte so that the terminator the comparison relies on has to come from
    // the reader.
    std::memset(value, 'x', sizeof value);
    size_t n = plat::ProfileString(c.content, "Erase", "Use", "FALSE", value, sizeof value);
    EXPECT_STREQ(c.expected, value);
    // The result counts the characters stored, without the NUL and not the value's full length:
    // the 26 letters of the cut row give 24.
    EXPECT_EQ(std::strlen(c.expected), n);

    // The same bytes read from a file, as the program reads them.
    qt::TempDir dir;
    std::string path = dir / "QuelmAgent.ini";
    qt::WriteBytes(path, c.content);
    char fromFile[25] = {0};
    plat::ReadProfileString(path.c_str(), "Erase", "Use", "FALSE", fromFile, sizeof fromFile);
    EXPECT_STREQ(c.expected, fromFile);
#ifdef _WIN32
    char system[25] = {0};
    // The path is a full one because Windows looks for a bare file name in its own directory.
    GetPrivateProfileStringA("Erase", "Use", "FALSE", system, sizeof system, path.c_str());
    EXPECT_STREQ(system, value) << "GetPrivateProfileStringA reads this file otherwise";
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, ProfileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) {
                             std::string n;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "CRLF lines" becomes CRLF_lines. The cast keeps a negative char out
                             // of isalnum, where it would be undefined.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(ProfileReader, MissingFileGivesTheDefault) {
    qt::TempDir dir;
    char value[25] = {0};
    plat::ReadProfileString((dir / "absent.ini").c_str(), "Erase", "Use", "FALSE", value, sizeof value);
    EXPECT_STREQ("FALSE", value);
}

TEST(ProfileReader, NeverWritesPastTheBuffer) {
    char value[8];
    std::memset(value, 'x', sizeof value);
    // The reader is told 5 of the 8 bytes: "0123" and its NUL fill indexes 0 to 4, so index 5 must
    // keep its 'x'.
    size_t n = plat::ProfileString("[Erase]\nUse=0123456789\n", "Erase", "Use", "FALSE", value, 5);
    EXPECT_EQ(4u, n);
    EXPECT_STREQ("0123", value);
    EXPECT_EQ('x', value[5]);
    // With size 0 there is no room even for a NUL, so the '0' left by the call before must
    // survive.
    EXPECT_EQ(0u, plat::ProfileString("[Erase]\nUse=1\n", "Erase", "Use", "FALSE", value, 0));
    EXPECT_EQ('0', value[0]);
}

// The POSIX reader takes a small regular file and nothing else: whatever is put in the
// configuration's place, it neither blocks nor reads without end, and it gives the default.
TEST(ProfileReader, TakesOnlyASmallRegularFile) {
    if (qt::UnderWine())
        GTEST_SKIP() << "on Windows GetPrivateProfileStringA reads the file, whatever its size and kind; "
                        "the Linux tree runs this test";
    qt::TempDir dir;
    // Reads as TRUE whenever it is accepted, so a FALSE below can only be the default.
    const std::string allowing = "[Erase]\nUse=TRUE\n";
    std::string real = dir / "real.ini";
    qt::WriteBytes(real, allowing);
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* expected;
    } cases[] = {
        {"exactly as long as the reader takes",
         [&](const std::string& p) {
             // Newlines pad the text to exactly kProfileBytes without changing the value.
             qt::WriteBytes(p, allowing + std::string(plat::kProfileBytes - allowing.size(), '\n'));
             return true;
         },
         "TRUE"},
        {"one byte longer",
         [&](const std::string& p) {
             // The first kProfileBytes bytes alone would give TRUE, so FALSE shows that the whole
             // file is refused, not cut.
             qt::WriteBytes(p, allowing + std::string(plat::kProfileBytes + 1 - allowing.size(), '\n'));
             return true;
         },
         "FALSE"},
        {"a link to an allowing file", [&](const std::string& p) { return qt::MakeSymlink(real, p, false); }, "FALSE"},
        {"a FIFO", [](const std::string& p) { return qt::MakeFifo(p); }, "FALSE"},
        {"a link to /dev/zero", [](const std::string& p) { return qt::MakeSymlink("/dev/zero", p, false); }, "FALSE"},
        {"a folder", [](const std::string& p) { return std::filesystem::create_directory(qt::Fs(p)); }, "FALSE"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new number for each case, as a link, FIFO or folder cannot be created over an existing
        // name.
        std::string path = dir / ("QuelmAgent" + std::to_string(++n) + ".ini");
        // Stops here if the object was not made: an absent file also gives the default, and the
        // case would pass without testing anything.
        ASSERT_TRUE(c.make(path));
        char value[25] = {0};
        plat::ReadProfileString(path.c_str(), "Erase", "Use", "FALSE", value, sizeof value);
        EXPECT_STREQ(c.expected, value);
    }
}

}  // namespace
