// The nine overwrite schemes and their passes.
#include "eraser.h"

#include <cerrno>
#include <cstring>
#include <memory>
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

const uint32_t kChunkBytes = 1u << 20;  // the most one write of a pass covers

}  // namespace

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

// The passes of one target's scheme over the buffer they own: room for as many copies of the
// pass block as the target and 1 MiB allow, or the block alone when memory is short. Each pass
// ends done or with the step that failed and the system's reason.
class PassRun {
public:
    PassRun(const EraseTarget& t, IEraseEvents* events, bool* touched) : m_t(t), m_events(events), m_touched(touched) {}

    StepResult Run() {
        const EraseTarget& t = m_t;
        // A negative size would make the first write of a short target start before its buffer.
        if (t.blockSize == 0 || t.size < 0) return {EraseStep::kWrite, EINVAL};
        uint32_t copies = 1;
        if (t.size > t.blockSize) {
            int64_t needed = (t.size + t.blockSize - 1) / t.blockSize;
            int64_t most = kChunkBytes / t.blockSize;
            copies = static_cast<uint32_t>(needed < most ? needed : most);
        }
        m_buffer = plat::Allocate<unsigned char>(size_t(t.blockSize) * copies);
        if (!m_buffer && copies > 1) {
            copies = 1;
            m_buffer = plat::Allocate<unsigned char>(t.blockSize);
        }
        if (!m_buffer) return {EraseStep::kMemory, ENOMEM};
        m_copies = copies;
        if (!IsScheme(t.scheme)) return {EraseStep::kScheme, 0};
        // Where the system cannot tell the holes, or the question fails, every byte is written.
        if (t.size >= t.blockSize && plat::DataRanges(t.fd, t.size, &m_ranges).ok()) m_useRanges = true;
        const SchemeSpec& scheme = kSchemes[t.scheme];
        int pass = 1;
        for (int i = 0; i < scheme.stepCount; ++i) {
            const PassSpec& step = scheme.steps[i];
            for (int k = 0; k < step.count; ++k, ++pass) {
                Fill(step);
                StepResult r = WritePass(pass);
                if (!r.ok()) return r;
            }
        }
        return {};
    }

private:
    // The pass block: the fill byte, the pattern from its first byte, or bytes drawn anew.
    void Fill(const PassSpec& step) {
        unsigned char* b = m_buffer.get();
        const unsigned n = m_t.blockSize;
        switch (step.kind) {
        case PassKind::kFill: std::memset(b, step.bytes[0], n); break;
        case PassKind::kPattern:
            for (unsigned i = 0; i < n; ++i) b[i] = step.bytes[i % 3];
            break;
        case PassKind::kRandom:
            for (unsigned i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(plat::Random() & 0xFF);
            break;
        case PassKind::kAlnum:
            for (unsigned i = 0; i < n; ++i) b[i] = RandomAlnum();
            break;
        }
    }

    // Repeats the pass block through the buffer, as far as the target needs it. Returns the
    // number of bytes one write may take: a whole number of blocks.
    int PrepareChunk() {
        const int64_t block = m_t.blockSize;
        int64_t blocks = m_copies;
        int64_t needed = (m_t.size + block - 1) / block;
        if (needed < blocks) blocks = needed > 0 ? needed : 1;
        unsigned char* b = m_buffer.get();
        for (int64_t i = 1; i < blocks; ++i) std::memcpy(b + i * block, b, static_cast<size_t>(block));
        return static_cast<int>(blocks * block);
    }

    bool Stopped() { return m_events && m_events->Cancelled(); }

    void Written(int pass, int64_t done, int64_t size) {
        if (m_events) m_events->Written(pass, kSchemes[m_t.scheme].passes, done, size);
    }

    StepResult Failed(EraseStep step, const plat::Status& status) {
        *m_touched = true;
        // A write or flush refused because the descriptor now reaches another object.
        return {status.outcome() == plat::kChanged ? EraseStep::kChanged : step, status.error()};
    }

    // Writes the buffer over the whole target once and flushes it.
    StepResult WritePass(int pass) {
        const EraseTarget& t = m_t;
        const unsigned char* buffer = m_buffer.get();
        // The user may stop the erase between any two writes; the file then keeps its name,
        // and whether its data was changed is told by the eraser's touched mark.
        if (Stopped()) return {EraseStep::kInterrupted, 0};
        const int block = t.blockSize;
        if (t.size < block) {
            // A file shorter than a block still gets one whole block, but its own length goes
            // first: on NTFS a small file lives inside its file record, and one larger write
            // would move it to a cluster and leave the old bytes in the record.
            int head = static_cast<int>(t.size);
            plat::Status written = head > 0 ? WriteAllAt(t.fd, buffer, head, 0) : plat::Status();
            if (written.ok()) written = WriteAllAt(t.fd, buffer + head, block - head, head);
            if (!written.ok()) return Failed(EraseStep::kWrite, written);
            Written(pass, t.size, t.size);
        } else {
            // Byte i of the target is byte i % blockSize of the block, wherever a stretch
            // starts, so a file without holes gets the same bytes as one write after another.
            const int chunk = PrepareChunk();
            const plat::Range whole = {0, t.size};
            const plat::Range* stretches = m_useRanges ? m_ranges.data() : &whole;
            const size_t count = m_useRanges ? m_ranges.size() : 1;
            int64_t total = 0, done = 0;
            for (size_t r = 0; r < count; ++r) total += stretches[r].length;
            bool first = true;
            for (size_t r = 0; r < count; ++r) {
                int64_t at = stretches[r].offset;
                const int64_t end = at + stretches[r].length;
                while (at < end) {
                    if (!first && Stopped()) return {EraseStep::kInterrupted, 0};
                    first = false;
                    const int skip = static_cast<int>(at % block);
                    const int64_t left = end - at;
                    const int n = left < chunk - skip ? static_cast<int>(left) : chunk - skip;
                    plat::Status written = WriteAllAt(t.fd, buffer + skip, n, at);
                    if (!written.ok()) return Failed(EraseStep::kWrite, written);
                    *m_touched = true;
                    at += n;
                    done += n;
                    Written(pass, done, total);
                }
            }
        }
        // A flush that fails for input/output means the pass may never have reached the disk;
        // cutting and removing the file after it would report data as gone that is still there.
        plat::Status flushed = plat::Flush(t.fd);
        if (flushed.outcome() == plat::kFailed || flushed.outcome() == plat::kChanged)
            return Failed(EraseStep::kFlush, flushed);
        *m_touched = true;
        if (m_events) m_events->PassDone(pass, kSchemes[t.scheme].passes);
        return {};
    }

    const EraseTarget& m_t;
    IEraseEvents* m_events;
    bool* m_touched;
    plat::Allocated<unsigned char> m_buffer;
    uint32_t m_copies = 1;
    std::vector<plat::Range> m_ranges;
    bool m_useRanges = false;
};

StepResult CEraser::Overwrite(const EraseTarget& target) {
    return PassRun(target, m_pEvents, &m_touched).Run();
}

const char* SchemeLabel(int64_t scheme) { return IsScheme(scheme) ? kSchemes[scheme].label : nullptr; }
