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
    m_recordTails = true;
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

// A folder's record keeps, past the bytes it uses, the entries its index root held before the
// root shrank (its entries moved to an index block, or were removed): the names of the files
// erased from it, which no write to a file reaches. A stream grown on the folder until it fills
// a record writes over that record's tail, as a file's fill does. The first fills the base
// record; the next can only be placed in another record of the folder with room left, which is
// where the index root went when the base ran out of room (or a new record of zeros).
void CEraser::FillFolderTail(plat::Folder parent, plat::Object obj, const char* name, const std::string& shown,
                             std::string made[], int fills) {
    for (int k = 0; k < fills && k < kFolderFills; ++k) {
        FillRecordTail(parent, obj, name, shown, &made[k]);
        if (made[k].empty()) return;
    }
}

void CEraser::DropFills(plat::Folder parent, plat::Object obj, const char* name, const std::string& shown,
                        const std::string made[]) {
    for (int k = kFolderFills - 1; k >= 0; --k) {
        if (made[k].empty()) continue;
        const plat::Status removed = plat::RemoveStream(parent, obj, name, made[k]);
        if (!removed.ok()) Notice(NoticeKind::kTailFill, shown, removed.error());
    }
}

void CEraser::FillKeptFolder(const std::string& path, const plat::ObjectId& id, const std::string& shown,
                             NoticeKind changed, int fills) {
    plat::FolderHandle parent;
    std::string leaf;
    // A folder named "." or "..", or a volume's root: no name in a folder above leads to its
    // record, and it is left as it is.
    if (!plat::OpenParent(path.c_str(), &parent, &leaf).ok()) return;
    plat::RaceCheckpoint(plat::kRaceBeforeOpen, leaf.c_str());
    plat::ObjectHandle obj;
    plat::ObjectInfo info;
    const plat::Status opened = plat::OpenObject(parent.get(), leaf.c_str(), &obj, &info);
    if (opened.outcome() == plat::kOtherVolume) return;
    if (!opened.ok()) {
        Notice(NoticeKind::kTailFill, shown, opened.error());
        return;
    }
    // Another object took the folder's name meanwhile: nothing is grown on it.
    if (info.kind != plat::kObjectFolder || !plat::SameObject(id, info.id)) {
        Notice(changed, shown, 0);
        return;
    }
    std::string made[kFolderFills];
    FillFolderTail(parent.get(), obj.get(), leaf.c_str(), shown, made, fills);
    DropFills(parent.get(), obj.get(), leaf.c_str(), shown, made);
}

// The folder that held an erased file stays, and its index root lost the file's entry: the
// name stays in its record's tail as in the tail of a folder the walk empties. The folder is
// reached again by its name from the folder above, the one it was known as when the file was
// opened in it; where the file's own record took no fill, the volume keeps no such tails.
// One stream only: a second finds the base record full, and ntfs-3g then gives the folder an
// attribute list and moves its attributes out into another record (measured), a lasting change
// to a folder that stays, for a tail the first stream already covers.
void CEraser::FillHoldingFolder(plat::Folder dir) {
    std::string shown = m_shownFolder;
    while (shown.size() > 1 && (shown.back() == plat::kSep || shown.back() == '/') && shown[shown.size() - 2] != ':')
        shown.pop_back();
    if (shown.empty()) shown = ".";
    plat::ObjectInfo held;
    std::string path;
    plat::Status r = plat::DescribeFolder(dir, &held);
    if (r.ok()) r = plat::FolderPath(dir, &path);
    if (!r.ok()) {
        Notice(NoticeKind::kTailFill, shown, r.error());
        return;
    }
    FillKeptFolder(path, held.id, shown, NoticeKind::kTailFill, 1);
}
