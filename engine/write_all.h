// Writing helpers of the engine that need no erase of their own (the passes and the scrub).
#pragma once

#include <cstdint>

#include "status.h"

// Writes count bytes completely. Done, the failure of the write that failed, or kFailed
// without a reason (0) for a negative descriptor, a null pointer or a write that took nothing.
plat::Status WriteAll(int fd, const unsigned char* data, int count);

// The same at the absolute offset, each write placed by itself rather than by the
// descriptor's position.
plat::Status WriteAllAt(int fd, const unsigned char* data, int count, int64_t offset);
