/*
 * Swaps the program's file name for a fixed one to locate the configuration, then compares one
 * value in it as raw bytes. ReadAgentSwitch runs both steps in order and returns kSwitchNowhere,
 * reading nothing, when the first fails.
 */
#include "agent_switch.h"

#include <cstring>
#include <vector>

#include "platform.h"
#include "switch_source.h"

namespace {
const char kIniName[] = "QuelmAgent.ini";
// The value as the dialog has always read it: 24 bytes and the terminator.
const size_t kSwitchValueSize = 25;
}  // namespace

bool MakeAgentIniPath(const char* program, size_t length, size_t size, std::string* iniPath) {
    iniPath->clear();
    if (!program || length == 0 || length >= size) return false;
    const char* sep = nullptr;
    for (const char* p = program; p < program + length; ++p)
        if (*p == plat::kSep) sep = p;
    if (!sep) return false;
    size_t folder = static_cast<size_t>(sep - program) + 1;
    // sizeof counts the terminator: for a program in /opt/, folder is 5 and 5 + 15 = 20 bytes must
    // fit.
    if (folder + sizeof kIniName > size) return false;
    iniPath->assign(program, folder);
    iniPath->append(kIniName);
    return true;
}

bool IsEraseEnabled(const char* iniPath) {
    char value[kSwitchValueSize];
    std::memset(value, 0, sizeof value);
    plat::ReadProfileString(iniPath, "Erase", "Use", "FALSE", value, sizeof value);
    // Six bytes take in the terminator, so "FALSE1" differs, as does "false".
    return std::memcmp(value, "FALSE", 6) != 0;
}

AgentSwitch ReadAgentSwitch(std::string* iniPath) {
    if (iniPath) iniPath->clear();
    std::vector<char> program(plat::kProgramPathBytes, '\0');
    size_t length = plat::ProgramFilePath(program.data());
    std::string ini;
    if (!MakeAgentIniPath(program.data(), length, program.size(), &ini)) return kSwitchNowhere;
    // The converted text is for the caller alone; the read below uses the unconverted path.
    if (iniPath) *iniPath = plat::ProfilePathText(ini.c_str());
    return IsEraseEnabled(ini.c_str()) ? kSwitchOn : kSwitchOff;
}
