// Writing helpers of the engine that need no erase of their own (the passes and the scrub).
#pragma once

#include <cstdint>

// Writes count bytes completely: count, the negative result of a failed write, or -1 for a
// negative descriptor or a null pointer.
int WriteAll(int fd, const unsigned char* data, int count);

// The same at the absolute offset, each write placed by itself rather than by the
// descriptor's position.
int WriteAllAt(int fd, const unsigned char* data, int count, int64_t offset);
