// Conversion between the interface's UTF-8 names and the UTF-16 of the wide Windows calls.
// Windows names are sequences of 16-bit units that need not be valid UTF-16: a lone surrogate
// is kept as its own three-byte sequence (the generalised UTF-8 known as WTF-8), so that every
// name a listing gives can be opened again.
#pragma once

#include <string>

namespace plat {

// Appends the UTF-16 form of the NUL-terminated text to *out. Returns true, or false (with *out
// holding what came before the first bad byte) when the text is not well-formed WTF-8: a stray
// or missing continuation byte, an overlong form, a value past U+10FFFF, or a high and a low
// surrogate written as two sequences instead of one four-byte sequence.
bool Wtf8ToWide(const char* text, std::wstring* out);

// Appends the WTF-8 form of n UTF-16 units to *out. Never fails: a lone surrogate becomes its
// three-byte sequence.
void WideToWtf8(const wchar_t* text, size_t n, std::string* out);

}  // namespace plat
