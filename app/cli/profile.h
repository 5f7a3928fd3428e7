// A reader for the agent's QuelmAgent.ini on systems without the Windows profile functions.
// It follows the rules of GetPrivateProfileStringA so that one file means the same thing to
// the dialog on Windows and to the command line on Linux.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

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

// Reads the file at path and looks key up as above; an unreadable or missing file gives
// the default. Returns the number of bytes copied into out.
size_t ReadProfileString(const char* path, const char* section, const char* key,
                         const char* def, char* out, size_t outSize);

}  // namespace cli
