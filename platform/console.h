// The program's own standard output and standard error as a console program sees them: text
// in UTF-8, written so that every character shows where the system can show it, and the
// terminal behind a stream, for a line redrawn in place.
// win32/console.cpp writes a console in UTF-16 and anything else in the ANSI code page;
// posix/console.cpp writes the bytes as they are.
#pragma once

#include <string>

#include "status.h"

namespace plat {

enum ConsoleStream {
    kConsoleOut,  // standard output
    kConsoleErr,  // standard error
};

// True when the stream goes to a terminal (on Windows, a console), where a line can be
// redrawn in place; false for a file, a pipe or a closed stream.
bool IsTerminal(ConsoleStream stream);

// Columns of the terminal behind the stream; 0 when it is no terminal or does not tell.
int TerminalColumns(ConsoleStream stream);

// Writes UTF-8 text whole. On a Windows console it goes out in UTF-16, so every name shows;
// elsewhere on Windows in the ANSI code page, with "\n" as "\r\n" as a text file has it
// there (a character the code page lacks becomes its default character). On POSIX the bytes
// go out as they are. Done, or failed with the system's error number (an errno value) when
// the text could not be written whole.
Status WriteText(ConsoleStream stream, const std::string& text);

// From now on (and forgetting one that came before) an interrupt from the user (Ctrl+C,
// Ctrl+Break, the console's closing; SIGINT, SIGTERM, SIGHUP, SIGQUIT) no longer ends the
// process at once: it is only noted, so that work in progress can stop at its next write,
// undo what it made, say so and end itself. A closing console is held open until then.
void CatchInterrupt();

// True once an interrupt came after CatchInterrupt.
bool Interrupted();

// Says that the program has finished its work or its cleanup and said how it ended: a closing
// console's handler, which holds the process until then (never longer than the system allows),
// may let it be ended now.
void InterruptSettled();

}  // namespace plat
