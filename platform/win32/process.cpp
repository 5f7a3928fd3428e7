// Win32: the program's arguments from the wide command line, the run time's generator, the
// time, the process id and memory.
#include "internal.h"

namespace plat {

using namespace win32;

// ---------------------------------------------------------------- text

std::vector<std::string> Arguments(int, char**) {
    // Only the wide command line: the run time's argv went through the ANSI code page, where
    // a name outside it became a look-alike that may name another existing file.
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> args;
    if (!wide) return args;
    try {
        for (int i = 0; i < n; ++i) {
            std::string a;
            WideToWtf8(wide[i], wcslen(wide[i]), &a);
            args.push_back(a);
        }
    } catch (const std::bad_alloc&) {
        args.clear();
    }
    LocalFree(wide);
    return args;
}

// ---------------------------------------------------------------- process

void SeedRandom(uint32_t seed) { srand(seed); }
int Random() { return rand(); }
bool IsAlnumByte(unsigned char c) { return isalnum(c) != 0; }
uint32_t ProcessId() { return GetCurrentProcessId(); }
int64_t TimeNow() { return _time64(nullptr); }

void* sys::Alloc(size_t n) {
    return malloc(n == 0 ? 1 : n);
}

void Free(void* p) { free(p); }

}  // namespace plat
