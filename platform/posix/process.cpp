// POSIX: the program's arguments, the run time's generator, the time, the process id and
// memory.
#include "internal.h"

namespace plat {

using namespace posix;

// ---------------------------------------------------------------- text and process

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void SeedRandom(uint32_t seed) { std::srand(seed); }
int Random() { return std::rand(); }
bool IsAlnumByte(unsigned char c) { return std::isalnum(c) != 0; }
uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }
int64_t TimeNow() { return static_cast<int64_t>(::time(nullptr)); }

void* sys::Alloc(size_t n) {
    return std::malloc(n == 0 ? 1 : n);
}

void Free(void* p) { std::free(p); }

}  // namespace plat
