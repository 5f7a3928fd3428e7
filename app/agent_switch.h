// The administrator's switch in the agent's QuelmAgent.ini beside the program file.
#pragma once

#include <windows.h>

enum { kProgramPathSize = 260, kSwitchValueSize = 25 };

// Turns the program file's path in path (read with GetModuleFileNameA, which gave length)
// into the path of QuelmAgent.ini in the same folder. FALSE, with nothing written past the
// buffer, when the program's path could not be read whole, holds no backslash, or the
// configuration path would not fit: the caller must then refuse to start rather than read
// some other file.
BOOL MakeAgentIniPath(char (&path)[kProgramPathSize], DWORD length);

// TRUE unless the switch (section "Erase", key "Use") reads exactly "FALSE"; a missing
// file, section or key reads as "FALSE".
BOOL IsEraseEnabled(const char* iniPath);
