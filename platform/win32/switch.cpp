// Win32 side of the switch: the system's own ANSI calls, as the dialog has always read it.
#include <windows.h>

#include "switch_source.h"
#include "wtf8.h"

namespace plat {

// MAX_PATH: the ANSI profile functions take no longer path.
const size_t kProgramPathBytes = 260;

size_t ProgramFilePath(char* path) {
    path[0] = 0;
    DWORD n = GetModuleFileNameA(nullptr, path, static_cast<DWORD>(kProgramPathBytes));
    // A cut path is not terminated on every version of Windows.
    if (n >= kProgramPathBytes) {
        path[kProgramPathBytes - 1] = 0;
        return kProgramPathBytes;
    }
    return n;
}

std::string ProfilePathText(const char* path) {
    std::string text;
    int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 1) return text;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], n) != n) return text;
    WideToWtf8(wide.c_str(), static_cast<size_t>(n - 1), &text);
    return text;
}

size_t ReadProfileString(const char* path, const char* section, const char* key,
                         const char* def, char* out, size_t outSize) {
    if (outSize == 0) return 0;
    DWORD size = outSize > 0xFFFF ? 0xFFFF : static_cast<DWORD>(outSize);
    return GetPrivateProfileStringA(section, key, def, out, size, path);
}

}  // namespace plat
