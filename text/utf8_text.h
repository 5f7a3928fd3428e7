// UTF-8 text: the one decoder of the program, the columns a terminal gives a character, and
// the form of a name that may be put on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace text {

// The well-formed sequence that starts at s[0], with n bytes there to read: returns its length
// (1 to 4) and puts its code point in *cp; returns 0 when the bytes start none: a stray or
// missing continuation byte, a sequence cut off by the end, an overlong form, a value past
// U+10FFFF, or a surrogate. With `surrogates` a lone surrogate's three-byte sequence is taken
// too (the generalised form in which a Windows name keeps a unit that is no valid UTF-16).
size_t Decode(const char* s, size_t n, uint32_t* cp, bool surrogates = false);

// The character at text[i] and its length; a byte that starts no well-formed sequence is taken
// alone, as its own value.
size_t NextChar(const std::string& text, size_t i, uint32_t* cp);

// Appends the sequence of a code point up to U+10FFFF (a surrogate gets its three bytes).
void Append(uint32_t cp, std::string* out);

// Appends n UTF-16 units (one to a wchar_t) as UTF-8: a pair as its four-byte sequence, a lone
// surrogate as its own three-byte sequence. Never fails, so that every name comes back whole.
void AppendUtf16(const wchar_t* units, size_t n, std::string* out);

// The columns a terminal gives a character: two for the East Asian wide and full-width ones
// (Hangul, CJK), none for combining marks and zero-width characters, one for the rest.
size_t Columns(uint32_t cp);
// The columns of a text; a byte that starts no well-formed sequence takes one.
size_t Columns(const std::string& text);

// The text as it may be put on a terminal: control bytes (C0, DEL, and the C1 characters a
// terminal may take as the start of a command) and bytes that are not well-formed UTF-8 become
// escapes ("\n", "\t", "\r", "\x1B"), so that a name can neither break a line nor send the
// terminal a command. Every other character stays as it is.
std::string Escaped(const std::string& text);

}  // namespace text
