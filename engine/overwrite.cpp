// The nine overwrite schemes and their passes.
#include "eraser.h"

#include <cstring>

#include "platform.h"

const char* const kSchemeLabels[kSchemeCount] = {
    "Simple (1 pass)",
    "GOST R 50739-95 (2 pass)",
    "DoD 5220.22-M(E) (3 pass)",
    "HMG IS5 (3 pass)",
    "DoD 5220.22-M(ECE) (7 pass)",
    "RCPM TSSIT OPS-II (7 pass)",
    "Schneier (7 pass)",
    "VSITR (7 pass)",
    "Gutmann (35 pass)",
};

namespace {

bool Usable(const EraseTarget* t) { return t && t->buffer && t->blockSize > 0; }

const uint32_t kChunkBytes = 1u << 20;  // the most one write of a pass covers

// Repeats the pass block through the buffer, as far as the target needs it.
// Returns the number of bytes one write may take: a whole number of blocks.
int PrepareChunk(EraseTarget* t) {
    const int64_t block = t->blockSize;
    int64_t blocks = t->bufferBlocks > 1 ? t->bufferBlocks : 1;
    int64_t needed = (t->size + block - 1) / block;
    if (needed < blocks) blocks = needed > 0 ? needed : 1;
    for (int64_t i = 1; i < blocks; ++i) std::memcpy(t->buffer + i * block, t->buffer, static_cast<size_t>(block));
    return static_cast<int>(blocks * block);
}

// Draws until the low byte of a value is one of the 62 letters and digits.
unsigned char DrawAlnum() {
    for (;;) {
        unsigned char c = static_cast<unsigned char>(plat::Random() & 0xFF);
        if (plat::IsAlnumByte(c)) return c;
    }
}

}  // namespace

void FreePassBuffer(EraseTarget* target) {
    plat::Free(target->buffer);
    target->buffer = nullptr;
    target->bufferBlocks = 0;
}

int CEraser::WriteAll(int fd, const unsigned char* data, int count) {
    if (fd < 0 || !data) return -1;
    int remaining = count;
    while (remaining > 0) {
        int n = plat::Write(fd, data, static_cast<unsigned>(remaining));
        if (n < 0) return n;
        if (n == 0) return -1;  // a write that takes nothing would never end
        remaining -= n;
        data += n;
    }
    return count;
}

int CEraser::WritePass(EraseTarget* t, int /*pass*/) {
    if (!Usable(t)) return -1;
    if (plat::Seek(t->fd, 0) != 0) return -1;
    const int block = t->blockSize;
    if (t->size < block) {
        // A file shorter than a block still gets one whole block, but its own length goes
        // first: on NTFS a small file lives inside its file record, and one larger write
        // would move it to a cluster and leave the old bytes in the record.
        int head = static_cast<int>(t->size);
        if (head > 0 && WriteAll(t->fd, t->buffer, head) != head) return -1;
        if (WriteAll(t->fd, t->buffer + head, block - head) != block - head) return -1;
    } else {
        // Every piece starts at a multiple of the block, so byte i of the target is byte
        // i % blockSize of the block, and the last piece ends exactly at size.
        const int chunk = PrepareChunk(t);
        int64_t remaining = t->size;
        while (remaining > 0) {
            int n = remaining < chunk ? static_cast<int>(remaining) : chunk;
            if (WriteAll(t->fd, t->buffer, n) != n) return -1;
            remaining -= n;
        }
    }
    // A flush that fails for input/output means the pass may never have reached the disk;
    // cutting and removing the file after it would report data as gone that is still there.
    if (plat::Flush(t->fd) == plat::kFlushFailed) return -1;
    return plat::Seek(t->fd, 0) == 0 ? 0 : -1;
}

int CEraser::FillPass(EraseTarget* t, int pass, uint8_t byte) {
    if (!Usable(t)) return -1;
    std::memset(t->buffer, byte, t->blockSize);
    return WritePass(t, pass);
}

int CEraser::PatternPass(EraseTarget* t, int pass, uint8_t b1, uint8_t b2, uint8_t b3) {
    if (!Usable(t)) return -1;
    const uint8_t pattern[3] = {b1, b2, b3};
    for (unsigned i = 0; i < t->blockSize; ++i) t->buffer[i] = pattern[i % 3];
    return WritePass(t, pass);
}

int CEraser::RandomPass(EraseTarget* t, int firstPass, int count) {
    if (!Usable(t)) return -1;
    for (int i = 0; i < count; ++i) {
        for (unsigned j = 0; j < t->blockSize; ++j)
            t->buffer[j] = static_cast<unsigned char>(plat::Random() & 0xFF);
        if (WritePass(t, firstPass + i) < 0) return -1;
    }
    return 0;
}

int CEraser::AlnumPass(EraseTarget* t, int firstPass, int count) {
    if (!Usable(t)) return -1;
    for (int i = 0; i < count; ++i) {
        for (unsigned j = 0; j < t->blockSize; ++j) t->buffer[j] = DrawAlnum();
        if (WritePass(t, firstPass + i) < 0) return -1;
    }
    return 0;
}

int CEraser::Overwrite(EraseTarget* t) {
    // Room for as many copies of the block as the target and 1 MiB allow; when memory is
    // short, the block alone.
    uint32_t copies = 1;
    if (t->blockSize > 0 && t->size > t->blockSize) {
        int64_t needed = (t->size + t->blockSize - 1) / t->blockSize;
        int64_t most = kChunkBytes / t->blockSize;
        copies = static_cast<uint32_t>(needed < most ? needed : most);
    }
    t->buffer = static_cast<unsigned char*>(plat::Alloc(size_t(t->blockSize) * copies));
    if (!t->buffer && copies > 1) {
        copies = 1;
        t->buffer = static_cast<unsigned char*>(plat::Alloc(t->blockSize));
    }
    t->bufferBlocks = t->buffer ? copies : 0;
    if (!t->buffer) return -1;

    // Each step is one call; the first negative result ends the scheme.
    auto fill = [&](int pass, uint8_t b) { return FillPass(t, pass, b) >= 0; };
    auto pattern = [&](int pass, uint8_t b1, uint8_t b2, uint8_t b3) {
        return PatternPass(t, pass, b1, b2, b3) >= 0;
    };
    auto random = [&](int first, int count) { return RandomPass(t, first, count) >= 0; };
    auto alnum = [&](int first, int count) { return AlnumPass(t, first, count) >= 0; };

    bool ok;
    switch (t->scheme) {
    case 0:
        ok = fill(1, 0x00);
        break;
    case 1:
        ok = fill(1, 0x13) && alnum(2, 1);
        break;
    case 2:
        ok = fill(1, 0x57) && fill(2, 0xA8) && random(3, 1);
        break;
    case 3:
        ok = fill(1, 0x00) && fill(2, 0x01) && alnum(3, 1);
        break;
    case 4:
        ok = fill(1, 0x4A) && fill(2, 0xB5) && random(3, 1) && alnum(4, 1) && fill(5, 0x0A) &&
             fill(6, 0xF5) && random(7, 1);
        break;
    case 5:
        ok = fill(1, 0x01) && fill(2, 0x00) && alnum(3, 5);
        break;
    case 6:
        ok = fill(1, 0x00) && fill(2, 0x01) && fill(3, 0x00) && fill(4, 0x01) && fill(5, 0x00) &&
             fill(6, 0x01) && alnum(7, 1);
        break;
    case 7:
        // The German VSITR sequence: six alternating passes of zeros and ones, then 0xAA.
        ok = fill(1, 0x00) && fill(2, 0xFF) && fill(3, 0x00) && fill(4, 0xFF) && fill(5, 0x00) &&
             fill(6, 0xFF) && fill(7, 0xAA);
        break;
    case 8: {
        // Gutmann's 35 passes in their published order, then a closing pass of zeros.
        ok = random(1, 4) && fill(5, 0x55) && fill(6, 0xAA) && pattern(7, 0x92, 0x49, 0x24) &&
             pattern(8, 0x49, 0x24, 0x92) && pattern(9, 0x24, 0x92, 0x49);
        for (int i = 0; ok && i < 16; ++i) ok = fill(10 + i, static_cast<uint8_t>(0x11 * i));
        ok = ok && pattern(26, 0x92, 0x49, 0x24) && pattern(27, 0x49, 0x24, 0x92) &&
             pattern(28, 0x24, 0x92, 0x49) && pattern(29, 0x6D, 0xB6, 0xDB) &&
             pattern(30, 0xB6, 0xDB, 0x6D) && pattern(31, 0xDB, 0x6D, 0xB6) && random(32, 4) &&
             fill(36, 0x00);
        break;
    }
    default:
        return -1;  // no sequence; the buffer stays for the caller to release
    }
    return ok ? 0 : -1;
}
