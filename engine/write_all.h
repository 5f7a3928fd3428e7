// Writing helpers of the engine that need no erase of their own (the passes and the scrub).
#pragma once

// Writes count bytes completely: count, the negative result of a failed write, or -1 for a
// negative descriptor or a null pointer.
int WriteAll(int fd, const unsigned char* data, int count);
