// The nine overwrite schemes and their passes.
#include "eraser.h"

#include <cstring>
#include <vector>

#include "platform.h"
#include "random_name.h"
#include "write_all.h"

namespace {

constexpr PassSpec Fill(uint8_t b) { return {PassKind::kFill, {b, 0, 0}, 1}; }
constexpr PassSpec Pattern(uint8_t b1, uint8_t b2, uint8_t b3) { return {PassKind::kPattern, {b1, b2, b3}, 1}; }
constexpr PassSpec Random(uint8_t count) { return {PassKind::kRandom, {0, 0, 0}, count}; }
constexpr PassSpec Alnum(uint8_t count) { return {PassKind::kAlnum, {0, 0, 0}, count}; }

const PassSpec kSimple[] = {Fill(0x00)};
const PassSpec kGost[] = {Fill(0x13), Alnum(1)};
const PassSpec kDodE[] = {Fill(0x57), Fill(0xA8), Random(1)};
const PassSpec kHmg[] = {Fill(0x00), Fill(0x01), Alnum(1)};
const PassSpec kDodEce[] = {Fill(0x4A), Fill(0xB5), Random(1), Alnum(1), Fill(0x0A), Fill(0xF5), Random(1)};
const PassSpec kRcmp[] = {Fill(0x01), Fill(0x00), Alnum(5)};
const PassSpec kSchneier[] = {Fill(0x00), Fill(0x01), Fill(0x00), Fill(0x01), Fill(0x00), Fill(0x01), Alnum(1)};
// The German VSITR sequence: six alternating passes of zeros and ones, then 0xAA.
const PassSpec kVsitr[] = {Fill(0x00), Fill(0xFF), Fill(0x00), Fill(0xFF), Fill(0x00), Fill(0xFF), Fill(0xAA)};
// Gutmann's 35 passes in their published order, then a closing pass of zeros.
const PassSpec kGutmann[] = {
    Random(4),
    Fill(0x55), Fill(0xAA), Pattern(0x92, 0x49, 0x24), Pattern(0x49, 0x24, 0x92), Pattern(0x24, 0x92, 0x49),
    Fill(0x00), Fill(0x11), Fill(0x22), Fill(0x33), Fill(0x44), Fill(0x55), Fill(0x66), Fill(0x77),
    Fill(0x88), Fill(0x99), Fill(0xAA), Fill(0xBB), Fill(0xCC), Fill(0xDD), Fill(0xEE), Fill(0xFF),
    Pattern(0x92, 0x49, 0x24), Pattern(0x49, 0x24, 0x92), Pattern(0x24, 0x92, 0x49),
    Pattern(0x6D, 0xB6, 0xDB), Pattern(0xB6, 0xDB, 0x6D), Pattern(0xDB, 0x6D, 0xB6),
    Random(4), Fill(0x00),
};

template <size_t N>
constexpr int Passes(const PassSpec (&steps)[N]) {
    int n = 0;
    for (size_t i = 0; i < N; ++i) n += steps[i].count;
    return n;
}

template <size_t N>
constexpr SchemeSpec Scheme(const char* label, const PassSpec (&steps)[N]) {
    return {label, steps, static_cast<int>(N), Passes(steps)};
}

}  // namespace

const SchemeSpec kSchemes[kSchemeCount] = {
    Scheme("Simple (1 pass)", kSimple),
    Scheme("GOST R 50739-95 (2 pass)", kGost),
    Scheme("DoD 5220.22-M(E) (3 pass)", kDodE),
    Scheme("HMG IS5 (3 pass)", kHmg),
    Scheme("DoD 5220.22-M(ECE) (7 pass)", kDodEce),
    Scheme("RCPM TSSIT OPS-II (7 pass)", kRcmp),
    Scheme("Schneier (7 pass)", kSchneier),
    Scheme("VSITR (7 pass)", kVsitr),
    Scheme("Gutmann (35 pass)", kGutmann),
};

namespace {

// A negative size would make the first write of a short target start before its buffer.
bool Usable(const EraseTarget* t) { return t && t->buffer && t->blockSize > 0 && t->size >= 0; }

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

}  // namespace

void FreePassBuffer(EraseTarget* target) {
    plat::Free(target->buffer);
    target->buffer = nullptr;
    target->bufferBlocks = 0;
}

plat::Status WriteAll(int fd, const unsigned char* data, int count) {
    if (fd < 0 || !data) return plat::Status::Failed(0);
    int remaining = count;
    while (remaining > 0) {
        unsigned n = 0;
        plat::Status written = plat::Write(fd, data, static_cast<unsigned>(remaining), &n);
        if (!written.ok()) return written;
        if (n == 0) return plat::Status::Failed(0);  // a write that takes nothing would never end
        remaining -= static_cast<int>(n);
        data += n;
    }
    return {};
}

plat::Status WriteAllAt(int fd, const unsigned char* data, int count, int64_t offset) {
    if (fd < 0 || !data) return plat::Status::Failed(0);
    int remaining = count;
    while (remaining > 0) {
        unsigned n = 0;
        plat::Status written = plat::WriteAt(fd, data, static_cast<unsigned>(remaining), offset, &n);
        if (!written.ok()) return written;
        if (n == 0) return plat::Status::Failed(0);  // a write that takes nothing would never end
        remaining -= static_cast<int>(n);
        data += n;
        offset += n;
    }
    return {};
}

int CEraser::WritePass(EraseTarget* t, int pass) {
    if (!Usable(t)) return -1;
    m_passStep = EraseStep::kWrite;
    m_passError = 0;
    // The user may stop the erase between any two writes; the file then keeps its name, and
    // whether its data was changed is told by m_touched.
    if (Stopped()) return PassStopped();
    const int block = t->blockSize;
    if (t->size < block) {
        // A file shorter than a block still gets one whole block, but its own length goes
        // first: on NTFS a small file lives inside its file record, and one larger write
        // would move it to a cluster and leave the old bytes in the record.
        int head = static_cast<int>(t->size);
        plat::Status written = head > 0 ? WriteAllAt(t->fd, t->buffer, head, 0) : plat::Status();
        if (written.ok()) written = WriteAllAt(t->fd, t->buffer + head, block - head, head);
        if (!written.ok()) return PassFailed(EraseStep::kWrite, written);
        Written(t, pass, t->size, t->size);
    } else {
        // Byte i of the target is byte i % blockSize of the block, wherever a stretch starts,
        // so a file without holes gets the same bytes as one write after another from 0.
        const int chunk = PrepareChunk(t);
        const plat::Range whole = {0, t->size};
        const plat::Range* stretches = t->ranges ? t->ranges->data() : &whole;
        const size_t count = t->ranges ? t->ranges->size() : 1;
        int64_t total = 0, done = 0;
        for (size_t r = 0; r < count; ++r) total += stretches[r].length;
        bool first = true;
        for (size_t r = 0; r < count; ++r) {
            int64_t at = stretches[r].offset;
            const int64_t end = at + stretches[r].length;
            while (at < end) {
                if (!first && Stopped()) return PassStopped();
                first = false;
                const int skip = static_cast<int>(at % block);
                const int64_t left = end - at;
                const int n = left < chunk - skip ? static_cast<int>(left) : chunk - skip;
                plat::Status written = WriteAllAt(t->fd, t->buffer + skip, n, at);
                if (!written.ok()) return PassFailed(EraseStep::kWrite, written);
                m_touched = true;
                at += n;
                done += n;
                Written(t, pass, done, total);
            }
        }
    }
    // A flush that fails for input/output means the pass may never have reached the disk;
    // cutting and removing the file after it would report data as gone that is still there.
    plat::Status flushed = plat::Flush(t->fd);
    if (flushed.outcome() == plat::kFailed || flushed.outcome() == plat::kChanged)
        return PassFailed(EraseStep::kFlush, flushed);
    m_touched = true;
    if (m_pEvents && IsScheme(t->scheme)) m_pEvents->PassDone(pass, kSchemes[t->scheme].passes);
    return 0;
}

void CEraser::Written(const EraseTarget* t, int pass, int64_t done, int64_t size) {
    if (m_pEvents && IsScheme(t->scheme)) m_pEvents->Written(pass, kSchemes[t->scheme].passes, done, size);
}

bool CEraser::Stopped() { return m_pEvents && m_pEvents->Cancelled(); }

int CEraser::PassStopped() {
    m_passStep = EraseStep::kInterrupted;
    m_passError = 0;
    return -1;
}

int CEraser::PassFailed(EraseStep step, const plat::Status& status) {
    m_touched = true;
    // A write or flush refused because the descriptor now reaches another object.
    m_passStep = status.outcome() == plat::kChanged ? EraseStep::kChanged : step;
    m_passError = status.error();
    return -1;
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
        for (unsigned j = 0; j < t->blockSize; ++j) t->buffer[j] = RandomAlnum();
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
    if (!t->buffer) {
        m_passStep = EraseStep::kMemory;
        m_passError = 0;
        return -1;
    }

    if (!IsScheme(t->scheme)) {
        // No sequence; the buffer stays for the caller to release.
        m_passStep = EraseStep::kScheme;
        m_passError = 0;
        return -1;
    }
    // Where the system cannot tell the holes, or the question fails, every byte is written.
    std::vector<plat::Range> ranges;
    if (t->size >= t->blockSize && plat::DataRanges(t->fd, t->size, &ranges).ok()) t->ranges = &ranges;
    const SchemeSpec& scheme = kSchemes[t->scheme];
    int pass = 1;
    bool ok = true;
    for (int i = 0; ok && i < scheme.stepCount; ++i) {
        const PassSpec& step = scheme.steps[i];
        switch (step.kind) {
        case PassKind::kFill: ok = FillPass(t, pass, step.bytes[0]) >= 0; break;
        case PassKind::kPattern: ok = PatternPass(t, pass, step.bytes[0], step.bytes[1], step.bytes[2]) >= 0; break;
        case PassKind::kRandom: ok = RandomPass(t, pass, step.count) >= 0; break;
        case PassKind::kAlnum: ok = AlnumPass(t, pass, step.count) >= 0; break;
        }
        pass += step.count;
    }
    t->ranges = nullptr;
    return ok ? 0 : -1;
}

const char* SchemeLabel(int64_t scheme) { return IsScheme(scheme) ? kSchemes[scheme].label : nullptr; }
