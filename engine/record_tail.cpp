// The unused tail of a file's record, written over by a stream grown inside it.
#include <cerrno>
#include <string>
#include <vector>

#include "eraser.h"
#include "handles.h"
#include "platform.h"
#include "storage.h"
#include "write_all.h"

namespace {

// The old way, where the system cannot tell where a stream's bytes live: 16 bytes at a time,
// each step written over the record, until the stream has moved out.
plat::Status GrowInSteps(int fd) {
    const int kStep = 16, kSteps = 72;  // about 1.1 KiB: past what a record can hold
    static const unsigned char kZeros[kStep] = {};
    plat::Status r;
    for (int i = 0; r.ok() && i < kSteps; ++i) r = WriteAll(fd, kZeros, kStep);
    // The first failure tells why; the cut runs whatever came before.
    plat::Status cut = plat::TruncateToZero(fd);
    return r.ok() ? cut : r;
}

plat::Status Fits(int fd, int64_t length, bool* fits) {
    plat::Status r = plat::SetLength(fd, length);
    return r.ok() ? plat::InRecord(fd, fits) : r;
}

// A value grown by its length alone is filled with zeros inside the record as long as it fits
// there: the stream is grown to the longest length that still fits, found by asking after each
// step. Values take 8-byte steps in a record. The first guesses are what a 1 KiB record holding
// the standard information, a 14-letter name, the empty main data and this one-letter stream
// leaves through ntfs-3g, with its permissions and without them (a security descriptor of the
// file's own, 80 bytes more); a stream that moved out comes back into the record only when cut
// to zero length.
plat::Status GrowOverTail(int fd) {
    const int64_t kGrain = 8, kGuess = 688, kSecondGuess = 608, kLimit = 1 << 16;
    bool fits = false;
    plat::Status r = plat::InRecord(fd, &fits);
    if (r.outcome() == plat::kUnsupported) return GrowInSteps(fd);
    if (!r.ok()) return r;
    int64_t lo = 0, hi = 0;  // the longest length known to fit; the shortest known not to (0: none yet)
    int64_t probe = kGuess;
    for (;;) {
        if (!(r = Fits(fd, probe, &fits)).ok()) return r;
        if (fits)
            lo = probe;
        else
            hi = probe;
        if (hi != 0 && hi - lo <= kGrain) break;
        if (!fits && !(r = plat::TruncateToZero(fd)).ok()) return r;
        if (hi == 0)
            probe = lo == kGuess ? lo + kGrain : lo * 2;
        else if (hi == kGuess && lo == 0)
            probe = kSecondGuess;
        else if (lo == kSecondGuess && hi == kGuess)
            probe = lo + kGrain;
        else
            probe = lo + (hi - lo) / 2 / kGrain * kGrain;
        // A record larger than any NTFS makes: the stream never left it, and all of it is zeros.
        if (probe > kLimit) return {};
    }
    if (fits) return {};
    r = plat::TruncateToZero(fd);
    return r.ok() ? plat::SetLength(fd, lo) : r;
}

}  // namespace

// On NTFS a file that began small kept its data inside its file record, and a cut leaves
// those bytes in the record's unused tail, where no write to the file's data reaches; the
// random rename leaves the end of the old name there too. A new stream grown inside the record
// until it fills it writes over that tail. The data itself is gone already, so a failure here
// is noticed, not failed. The stream stays on the file (it goes with the file's removal).
void CEraser::FillRecordTail(plat::Folder dir, plat::Object obj, const char* name, const std::string& shown,
                             std::string* made) {
    made->clear();
    if (!plat::HasNamedStreams(dir, obj)) return;
    plat::UniqueFd fd;
    plat::Status r = plat::CreateStream(dir, obj, name, &fd, made);
    if (!r.ok()) {
        Notice(NoticeKind::kTailFill, shown, r.error());
        return;
    }
    r = GrowOverTail(fd.get());
    // The first failure tells why; the close runs whatever came before.
    plat::Status closed = fd.Close();
    if (r.ok()) r = closed;
    if (!r.ok()) Notice(NoticeKind::kTailFill, shown, r.error());
}
