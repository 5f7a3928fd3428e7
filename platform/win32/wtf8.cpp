#include "wtf8.h"

#include <cstdint>
#include <cstring>

#include "utf8_text.h"

namespace plat {
namespace {

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

bool Wtf8ToWide(const char* text, std::wstring* out) {
    const size_t size = std::strlen(text);
    // A pair split into two sequences would decode to a different name than the one that was
    // listed; only the four-byte form may stand for a pair.
    bool lastWasHigh = false;
    for (size_t i = 0; i < size;) {
        uint32_t u = 0;
        const size_t n = text::Decode(text + i, size - i, &u, true);
        if (n == 0) return false;
        if (lastWasHigh && IsLowSurrogate(u)) return false;
        if (u >= 0x10000) {
            u -= 0x10000;
            out->push_back(static_cast<wchar_t>(0xD800 + (u >> 10)));
            out->push_back(static_cast<wchar_t>(0xDC00 + (u & 0x3FF)));
            lastWasHigh = false;
        } else {
            out->push_back(static_cast<wchar_t>(u));
            lastWasHigh = IsHighSurrogate(u);
        }
        i += n;
    }
    return true;
}

void WideToWtf8(const wchar_t* text, size_t n, std::string* out) { text::AppendUtf16(text, n, out); }

}  // namespace plat
