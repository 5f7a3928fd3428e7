// How the program speaks: the name it was started by, names made safe for a terminal, and
// the text it writes to its two streams.
#pragma once

#include <string>

#include "console.h"

namespace cli {

// The name the program was started by, for its messages (ProgramName of its first argument).
extern std::string kProgram;

// The file name of the program's first argument, without its folder and a ".exe".
std::string ProgramName(const std::string& arg0);

// A name or an argument as it may be put on a terminal, control bytes and bytes that are not
// well-formed UTF-8 escaped.
std::string Shown(const std::string& text);

// Writes text to the stream; a failure on standard output is told on standard error.
void Emit(plat::ConsoleStream stream, const std::string& text);

// "program: text" on standard error.
void Error(const std::string& text);

}  // namespace cli
