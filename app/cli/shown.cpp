// Text is UTF-8 throughout; the platform's console turns it into what the system shows.
#include "shown.h"

#include <cstdint>
#include <string>

#include "console.h"
#include "messages.h"

namespace cli {

// The name the program was started by, for its messages: the console program is
// "quelmerase" on Linux and "qerase.exe" in the Windows package.
std::string kProgram = "quelmerase";

// The file name of the program's first argument, without its folder and a ".exe".
std::string ProgramName(const std::string& arg0) {
    size_t start = arg0.find_last_of("/\\");
    std::string name = arg0.substr(start == std::string::npos ? 0 : start + 1);
    if (name.size() > 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == ".exe") name.resize(name.size() - 4);
    }
    return name.empty() ? std::string("quelmerase") : name;
}

// ---------------------------------------------------------------- names as they are shown

namespace {

// The length of the well-formed UTF-8 sequence at text[i] when it encodes a character beyond
// ASCII that a terminal shows as a character; 0 for a C1 control (a terminal may take it as
// the start of a command) and for anything that is not well-formed UTF-8.
size_t PrintableSequence(const std::string& text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t more;
    uint32_t u, least;
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1, u = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2, u = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3, u = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i <= more) return 0;
    for (size_t k = 1; k <= more; ++k) {
        unsigned char b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        u = (u << 6) | (b & 0x3F);
    }
    if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || u <= 0x9F) return 0;
    return more + 1;
}


}  // namespace

// A name or an argument as it may be put on a terminal: control bytes and bytes that are not
// well-formed UTF-8 become escapes ("\n", "\t", "\r", "\x1B"), so that a name can neither
// break a line nor send the terminal a command. Every other character stays as it is.
std::string Shown(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t n = c >= 0x80 ? PrintableSequence(text, i) : 0;
        if (n > 0) {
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

// Writes text to the stream. A failure on standard output is reported on standard error; one
// on standard error has nowhere left to go.
void Emit(plat::ConsoleStream stream, const std::string& text) {
    plat::Status written = plat::WriteText(stream, text);
    if (!written.ok() && stream == plat::kConsoleOut)
        (void)plat::WriteText(plat::kConsoleErr,
                              std::string(kProgram) + ": " + With("standard output", written.error()) + "\n");
}

void Error(const std::string& text) { Emit(plat::kConsoleErr, std::string(kProgram) + ": " + text + "\n"); }

}  // namespace cli
