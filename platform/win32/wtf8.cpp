#include "wtf8.h"

#include <cstdint>

namespace plat {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

bool Wtf8ToWide(const char* text, std::wstring* out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // A pair split into two sequences would decode to a different name than the one that was
    // listed; only the four-byte form may stand for a pair.
    bool lastWasHigh = false;
    while (*p) {
        unsigned char c = *p;
        uint32_t u;
        int more;
        uint32_t min;
        if (c < 0x80) {
            u = c;
            more = 0;
            min = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            u = c & 0x1F;
            more = 1;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            u = c & 0x0F;
            more = 2;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            u = c & 0x07;
            more = 3;
            min = 0x10000;
        } else {
            return false;
        }
        for (int i = 1; i <= more; ++i) {
            if (!IsContinuation(p[i])) return false;  // also stops at the terminator
            u = u << 6 | (p[i] & 0x3F);
        }
        if (u < min || u > 0x10FFFF) return false;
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
        p += more + 1;
    }
    return true;
}

void WideToWtf8(const wchar_t* text, size_t n, std::string* out) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = static_cast<uint16_t>(text[i]);
        if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(static_cast<uint16_t>(text[i + 1]))) {
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        if (u < 0x80) {
            out->push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out->push_back(static_cast<char>(0xC0 | u >> 6));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | u >> 12));
            out->push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | u >> 18));
            out->push_back(static_cast<char>(0x80 | (u >> 12 & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
}

}  // namespace plat
