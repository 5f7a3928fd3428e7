// Text is UTF-8 throughout; the platform's console turns it into what the system shows.
#include "shown.h"

#include <string>

#include "console.h"
#include "messages.h"
#include "utf8_text.h"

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

// A name or an argument as it may be put on a terminal (utf8_text.h tells the escapes).
std::string Shown(const std::string& text) { return text::Escaped(text); }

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
