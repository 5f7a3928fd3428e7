/*
 * Turns bytes of the seeded generator into letters and digits, one at a time, and strings them
 * into names.
 */
#include "random_name.h"

#include <cstdint>

#include "platform.h"

void SeedRandomNames() {
    uint32_t now = static_cast<uint32_t>(plat::TimeNow());
    plat::SeedRandom(plat::ProcessId() ^ now);
}

unsigned char RandomAlnum() {
    for (;;) {
        unsigned char c = static_cast<unsigned char>(plat::Random() & 0xFF);
        // Redrawing keeps the 62 characters equally likely; a remainder would not, as 256 is no
        // multiple of 62.
        if (plat::IsAlnumByte(c)) return c;
    }
}

void DrawRandomName(char* name, int length) {
    for (int i = 0; i < length; ++i) name[i] = static_cast<char>(RandomAlnum());
    // The buffer needs length + 1 bytes: 15 for a 14-letter name.
    name[length] = 0;
}

std::string RandomName(int length) {
    std::string name;
    while (static_cast<int>(name.size()) < length) name += static_cast<char>(RandomAlnum());
    return name;
}
