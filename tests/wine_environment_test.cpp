// The Windows tests run under the Korean code page; several of them compare CP949 bytes
// that would still compare equal under 1252 while meaning something else.
#include <windows.h>

#include "support.h"

TEST(WineEnvironment, AnsiCodePageIsKorean) { EXPECT_EQ(GetACP(), 949u); }

TEST(WineEnvironment, KoreanLiteralsAreCp949Bytes) {
    // "개" is 0xB0 0xB3 in code page 949.
    const std::string text = qt::CountText(3);
    EXPECT_EQ(text, std::string("3\xB0\xB3"));
    wchar_t wide[8] = {};
    ASSERT_GT(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, wide, 8), 0);
    EXPECT_EQ(wide[1], 0xAC1C);
}
