#include "agent_switch.h"

#include <cstdio>
#include <cstring>

BOOL MakeAgentIniPath(char (&path)[kProgramPathSize], DWORD length) {
    // A full buffer means the path was cut short; its last backslash could then belong to
    // a parent folder, and the switch would be read from another file.
    if (length == 0 || length >= kProgramPathSize) return FALSE;
    char* slash = std::strrchr(path, '\\');
    if (!slash) return FALSE;
    *slash = 0;
    size_t dir = static_cast<size_t>(slash - path);
    static const char kName[] = "\\QuelmAgent.ini";
    // sprintf_s ends the process on overflow, so the length is settled first.
    if (dir + sizeof kName > kProgramPathSize) return FALSE;
    char folder[kProgramPathSize];
    std::memcpy(folder, path, dir + 1);
    return sprintf_s(path, kProgramPathSize, "%s\\QuelmAgent.ini", folder) > 0;
}

BOOL IsEraseEnabled(const char* iniPath) {
    char value[kSwitchValueSize];
    std::memset(value, 0, sizeof value);
    ::GetPrivateProfileStringA("Erase", "Use", "FALSE", value, kSwitchValueSize, iniPath);
    return std::memcmp(value, "FALSE", 6) != 0;
}
