/*
 * Turns bytes and UTF-16 units into code points and back, and measures or escapes text for a
 * terminal. Decode judges what is well formed; NextChar wraps it so that a walk over damaged text
 * moves on by at least one byte, and the column count of a string relies on that. Escaped calls
 * Decode directly, because it must tell a bad byte from a real character of the same value.
 * Nothing here keeps state between calls.
 */
#include "utf8_text.h"

namespace text {

namespace {

bool Within(uint32_t u, uint32_t from, uint32_t to) { return u >= from && u <= to; }

}  // namespace

size_t Decode(const char* s, size_t n, uint32_t* cp, bool surrogates) {
    if (n == 0) return 0;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    size_t more;
    uint32_t u, least;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        // The lead byte gives the number of bytes to follow, its own payload bits, and the
        // smallest value that needs this length. EA B0 9C starts with 0xA, then becomes 0x2B0 and
        // finally U+AC1C.
        more = 1, u = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2, u = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3, u = c & 0x07, least = 0x10000;
    } else {
        return 0;  // a continuation byte, the lead of an overlong two-byte form, or past U+10FFFF
    }
    // Checked before the loop, so s[k] stays within the n bytes given.
    if (n <= more) return 0;
    for (size_t k = 1; k <= more; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0;
        u = (u << 6) | (b & 0x3F);
    }
    // Refuses what the lead byte alone cannot rule out: E0 80 80 gives 0, below 0x800, and F4 90
    // 80 80 gives 0x110000.
    if (u < least || u > 0x10FFFF) return 0;
    if (!surrogates && Within(u, 0xD800, 0xDFFF)) return 0;
    *cp = u;
    return more + 1;
}

size_t NextChar(const std::string& text, size_t i, uint32_t* cp) {
    // Needs i < text.size(): the fallback below reads text[i].
    const size_t n = Decode(text.data() + i, text.size() - i, cp);
    if (n > 0) return n;
    *cp = static_cast<unsigned char>(text[i]);
    return 1;
}

void Append(uint32_t u, std::string* out) {
    if (u < 0x80) {
        out->push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        // The shift binds tighter than the |, so this is 0xC0 | (u >> 6).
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

void AppendUtf16(const wchar_t* units, size_t n, std::string* out) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = static_cast<uint16_t>(units[i]);
        if (Within(u, 0xD800, 0xDBFF) && i + 1 < n && Within(static_cast<uint16_t>(units[i + 1]), 0xDC00, 0xDFFF)) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // extra ++i skips the low half, which would otherwise be appended again.
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<uint16_t>(units[i + 1]) - 0xDC00);
            ++i;
        }
        Append(u, out);
    }
}

size_t Columns(uint32_t u) {
    if (Within(u, 0x0300, 0x036F) || Within(u, 0x1AB0, 0x1AFF) || Within(u, 0x1DC0, 0x1DFF) ||
        Within(u, 0x20D0, 0x20FF) || Within(u, 0xFE20, 0xFE2F) || Within(u, 0x200B, 0x200F) ||
        Within(u, 0x1160, 0x11FF))  // Hangul medial vowels and final consonants join the initial
        return 0;
    if (Within(u, 0x1100, 0x115F) || Within(u, 0x2E80, 0x303E) || Within(u, 0x3041, 0x33FF) ||
        Within(u, 0x3400, 0x4DBF) || Within(u, 0x4E00, 0x9FFF) || Within(u, 0xA000, 0xA4CF) ||
        Within(u, 0xA960, 0xA97F) || Within(u, 0xAC00, 0xD7A3) || Within(u, 0xF900, 0xFAFF) ||
        Within(u, 0xFE10, 0xFE19) || Within(u, 0xFE30, 0xFE6F) || Within(u, 0xFF00, 0xFF60) ||
        Within(u, 0xFFE0, 0xFFE6) || Within(u, 0x1F300, 0x1F64F) || Within(u, 0x1F900, 0x1F9FF) ||
        Within(u, 0x20000, 0x3FFFD))
        return 2;
    return 1;
}

size_t Columns(const std::string& text) {
    size_t columns = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t u = 0;
        // A malformed byte comes back as a value from 0x80 to 0xFF, which lies in none of the
        // ranges above and so counts as one column.
        i += NextChar(text, i, &u);
        columns += Columns(u);
    }
    return columns;
}

std::string Escaped(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t u = 0;
        const size_t n = Decode(text.data() + i, text.size() - i, &u);
        // Below U+00A0 only the printable ASCII stays: C0, DEL and C1 are controls.
        if (n > 0 && (Within(u, 0x20, 0x7E) || u >= 0xA0)) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
        ++i;
    }
    return out;
}

}  // namespace text
