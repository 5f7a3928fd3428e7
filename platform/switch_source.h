// What the administrator's switch is read from: the program file's own path and the profile
// reader. The switch itself (which file, which key, what the value means) is app/agent_switch's;
// this is only the part that differs between the systems. win32/switch.cpp uses the system's
// ANSI calls, as the dialog always has; posix/switch.cpp reads the file itself, following the
// rules of GetPrivateProfileStringA so that one QuelmAgent.ini means the same thing to both.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// The size of the buffer the program file's path is read into: MAX_PATH on Windows, whose
// ANSI profile functions take no longer path; PATH_MAX on POSIX.
extern const size_t kProgramPathBytes;

// Reads the running program file's path into path (kProgramPathBytes bytes), in the form
// the profile reader below takes: the ANSI code page on Windows, the bytes on POSIX.
// Returns the number of bytes given: 0 when the system gave none, kProgramPathBytes when the
// path did not fit (what is in the buffer is then cut short and names some other file).
// The path is always terminated.
size_t ProgramFilePath(char* path);

// A path in the form ProgramFilePath gives, as UTF-8 text for a message: on Windows from the
// ANSI code page, on POSIX the bytes as they are.
std::string ProfilePathText(const char* path);

// Looks key up in section of an ini file's bytes, the way GetPrivateProfileStringA does:
// - lines end at '\n'; blanks (and '\r') around a line, around a key name and around a
//   value are dropped; a leading UTF-8 byte-order mark is skipped;
// - "[name]" opens a section; the name runs to the line's last ']' and keeps inner blanks;
// - section and key names compare without regard to ASCII case; the first section of that
//   name is the only one searched, and the first key of that name in it wins;
// - a key line without '=' has no value: the default is given, as for a missing key;
// - a value enclosed in a matching pair of ' or " loses the pair.
// Copies at most outSize - 1 bytes of the value (or of the default) into out, always
// terminated when outSize > 0, and returns the number of bytes copied.
size_t ProfileString(const std::string& content, const char* section, const char* key,
                     const char* def, char* out, size_t outSize);

// The most bytes of an ini file the POSIX reader takes.
enum { kProfileBytes = 64 * 1024 };

// Looks key up in section of the ini file at path (in the form ProgramFilePath gives) and
// copies the value or the default into out as above; returns the number of bytes copied.
// Windows: GetPrivateProfileStringA itself. POSIX: only a regular file is read, opened without
// following a link and without blocking; anything else gives the default, so that nothing
// put in the file's place can hang the reader or make it read without end: a missing file, a
// link, a FIFO, a device, a folder, a file larger than kProfileBytes (a cut could fall inside
// the very line that switches the tool off) and a file that cannot be read.
size_t ReadProfileString(const char* path, const char* section, const char* key,
                         const char* def, char* out, size_t outSize);

}  // namespace plat
