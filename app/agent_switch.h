// The administrator's switch: key Use of section Erase in QuelmAgent.ini beside the program
// file, which the endpoint agent writes. The dialog and the command line both ask here, so
// that one file means the same thing to both.
#pragma once

#include <cstddef>
#include <string>

enum AgentSwitch {
    kSwitchOff = 0,  // the value is exactly "FALSE", or the file, the section or the key is
                     // missing, or (POSIX) the file is no small regular file
    kSwitchOn = 1,   // any other value, an empty one included
    // The program's own path cannot give the configuration's path. The caller refuses as for
    // kSwitchOff: the tool runs only where the agent's switch can be read.
    kSwitchNowhere = -1,
};

// Reads the switch beside the running program file. *iniPath (when given) is the path of the
// file it read, as UTF-8 text for a message; empty with kSwitchNowhere.
AgentSwitch ReadAgentSwitch(std::string* iniPath = nullptr);

// The two steps of ReadAgentSwitch.

// Turns the program file's path, `length` bytes as the system gave them in a buffer of `size`
// bytes, into the path of QuelmAgent.ini in the same folder. Returns true, or false with
// *iniPath empty when the path was not given whole (a full buffer means it was cut short, and
// its last separator could then belong to a parent folder), holds no separator, or the
// configuration's path would not fit in `size` bytes with its terminator.
bool MakeAgentIniPath(const char* program, size_t length, size_t size, std::string* iniPath);

// True unless the switch in the file at iniPath reads exactly "FALSE"; a missing file,
// section or key reads as "FALSE".
bool IsEraseEnabled(const char* iniPath);
