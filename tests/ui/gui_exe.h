// Where the built QuelmErase.exe is: ctest hands its path over in QUELM_GUI_EXE, as a
// Linux path when the tests run under Wine (Wine shows the Linux root as drive Z:).
#pragma once

#include <cstdlib>
#include <string>

#include "support.h"

inline std::string GuiExePath() {
    const char* env = std::getenv("QUELM_GUI_EXE");
    return env && *env ? qt::HostPath(env) : std::string();
}
