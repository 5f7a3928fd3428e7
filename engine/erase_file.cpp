// The erase of one file: its alternate streams, then its main data, then its name.
//
// The file is opened once, without following a link and without data access, and every
// later step acts on that open object: its kind, size and link count come from the handle,
// its data is written through a descriptor on the same object, and the rename and removal
// refuse anything that took its name meanwhile.
#include <cerrno>
#include <string>
#include <vector>

#include "cloud.h"
#include "eraser.h"
#include "handles.h"
#include "platform.h"
#include "storage.h"
#include "writable.h"
#include "write_all.h"

namespace {

const uint16_t kBlockSize = 4096;

// Whether the open file's data is all on this computer. A cloud placeholder whose data is not
// would be downloaded by the first open of its data, only to be overwritten (and the cloud
// keeps its own copies either way). Done when the erase may go on, the failure of a look
// that failed, or kChanged without a reason when the data is elsewhere.
plat::Status DataElsewhere(plat::Object obj) {
    uint32_t attributes = 0, tag = 0;
    plat::Status looked = plat::LookCloud(obj, &attributes, &tag);
    if (!looked.ok()) return looked;
    return plat::JudgeCloud(attributes, tag) == plat::kDataNotLocal ? plat::Status::Of(plat::kChanged) : plat::Status();
}

}  // namespace

// The erase of a file's alternate streams, one at a time as the platform lists them.
struct StreamPass {
    CEraser* eraser;
    const EraseTarget* file;
    plat::Folder dir;
    plat::Object obj;
    const std::string* shown;  // the file as the user would write it
    EraseStep failed;  // a listed stream that could not be reached; kNone while all could
    int error;
    bool unpacked;     // a stream was compressed and was laid out plainly

    static void EraseOne(const std::string& stream, StreamPass* pass);
    static void RemoveErased(StreamPass* pass, const std::string& stream);
};

namespace {

// The stream's length in *size, counted by reading it through; failed when it cannot be
// opened or read.
plat::Status CountStream(const StreamPass* pass, const std::string& stream, int64_t* size) {
    *size = 0;
    plat::UniqueFd fd;
    plat::Status r = plat::OpenStream(pass->dir, pass->obj, stream, false, &fd);
    if (!r.ok()) return r;
    unsigned char block[kBlockSize];
    for (;;) {
        unsigned n = 0;
        r = plat::Read(fd.get(), block, sizeof block, &n);
        if (!r.ok()) return r;
        if (n == 0) return {};
        *size += n;
    }
}

}  // namespace

// A stream that is listed but cannot be counted or opened for writing fails the file: its
// bytes would stay while the file was reported erased. Once one failed the rest are left
// alone. One whose overwrite, cut or close fails is still cut and closed, and does not change
// the result; it is noticed.
void StreamPass::EraseOne(const std::string& stream, StreamPass* pass) {
    if (pass->failed != EraseStep::kNone) return;
    // A listed stream whose name could not even be made is one more that stays unwritten.
    if (stream.empty()) {
        pass->failed = EraseStep::kMemory;
        pass->error = ENOMEM;
        return;
    }
    int64_t size = 0;
    plat::Status counted = CountStream(pass, stream, &size);
    if (!counted.ok()) {
        pass->failed = EraseStep::kStreams;
        pass->error = counted.error();
        return;
    }
    CEraser& eraser = *pass->eraser;
    if (size == 0) {
        // Nothing to write, but its name would stay in the file's record.
        RemoveErased(pass, stream);
        return;
    }
    EraseTarget target = *pass->file;
    target.size = size;
    target.buffer = nullptr;
    target.bufferBlocks = 0;
    plat::UniqueFd fd;
    plat::Status opened = plat::OpenStream(pass->dir, pass->obj, stream, true, &fd);
    if (!opened.ok()) {
        pass->failed = EraseStep::kOpen;
        pass->error = opened.error();
        return;
    }
    target.fd = fd.get();
    // NTFS compresses each stream on its own: one that stays compressed is never written.
    bool unpacked = false;
    plat::Status plain = plat::UnpackStream(target.fd, &unpacked);
    if (!plain.ok()) {
        pass->failed = EraseStep::kPacked;
        pass->error = plain.error();
        return;
    }
    if (unpacked) pass->unpacked = true;
    int overwritten = eraser.Overwrite(&target);
    FreePassBuffer(&target);
    // The stream's name reaches another file's stream now (ntfs-3g goes by the name for each
    // write): nothing more goes through it, and the file fails as changed.
    if (overwritten != 0 && eraser.m_passStep == EraseStep::kChanged) {
        pass->failed = EraseStep::kChanged;
        pass->error = eraser.m_passError;
        return;
    }
    // An interrupt is told by the main data's pass, which stops there too.
    if (overwritten != 0 && eraser.m_passStep != EraseStep::kInterrupted)
        eraser.Notice(EraseStep::kWrite, *pass->shown,
                      eraser.m_passStep == EraseStep::kMemory ? ENOMEM : eraser.m_passError);
    plat::Status cut = plat::TruncateToZero(target.fd);
    if (cut.outcome() == plat::kChanged) {
        pass->failed = EraseStep::kChanged;
        pass->error = cut.error();
        return;
    }
    if (!cut.ok()) eraser.Notice(EraseStep::kCut, *pass->shown, cut.error());
    plat::Status closed = fd.Close();
    if (!closed.ok()) eraser.Notice(EraseStep::kClose, *pass->shown, closed.error());
    // Only a stream whose every pass and cut went through goes: one that may still hold bytes
    // keeps its name, which the notice above has told.
    if (overwritten == 0 && cut.ok() && closed.ok()) RemoveErased(pass, stream);
}

// The stream's name, cut loose from its data, would outlive the file in its record (a listing
// of freed records shows it): the stream itself goes. Removal reaches only a stream of the
// file this erase opened; a failure leaves the erase standing.
void StreamPass::RemoveErased(StreamPass* pass, const std::string& stream) {
    plat::Status removed = plat::RemoveListedStream(pass->dir, pass->obj, stream);
    if (!removed.ok()) pass->eraser->Notice(EraseStep::kStreamLeft, *pass->shown, removed.error());
}

int CEraser::GetLinkCount(const char* path) {
    int count = -1;
    return plat::LinkCount(path, &count).ok() ? count : -1;
}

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
        Notice(EraseStep::kTailFill, shown, r.error());
        return;
    }
    r = GrowOverTail(fd.get());
    // The first failure tells why; the close runs whatever came before.
    plat::Status closed = fd.Close();
    if (r.ok()) r = closed;
    if (!r.ok()) Notice(EraseStep::kTailFill, shown, r.error());
}

// Extended attributes keep what programs attached to the file (a browser: the address it was
// downloaded from), inside the inode or in a block of their own. A removal alone frees that
// block unwritten, and on ext4 a block zeroed in memory and then freed never reaches the disk
// either: each value is written over with zeros, the volume is synced so that the zeros land
// where the value was, and only then is it removed. Attributes this process may not change
// (another namespace without the privilege) are left; any other failure is noticed, not
// failed: the data is gone already.
void CEraser::EraseAttributes(plat::Folder dir, plat::Object obj, const std::string& shown) {
    std::vector<std::string> names;
    plat::Status listed = plat::ListAttributes(obj, &names);
    if (!listed.ok()) {
        Notice(EraseStep::kAttributes, shown, listed.error());
        return;
    }
    std::vector<std::string> written;
    for (const std::string& attribute : names) {
        plat::Status zeroed = plat::OverwriteAttribute(obj, attribute);
        if (zeroed.ok())
            written.push_back(attribute);
        else if (zeroed.outcome() != plat::kUnsupported)
            Notice(EraseStep::kAttributes, shown, zeroed.error());
    }
    if (written.empty()) return;
    plat::Status synced = plat::SyncFileSystem(dir);
    if (!synced.ok()) Notice(EraseStep::kAttributes, shown, synced.error());
    for (const std::string& attribute : written) {
        plat::Status removed = plat::RemoveAttribute(obj, attribute);
        if (!removed.ok() && removed.outcome() != plat::kUnsupported)
            Notice(EraseStep::kAttributes, shown, removed.error());
    }
}

int CEraser::EraseFile(const char* path, int64_t scheme, const plat::ObjectId* expected) {
    if (!IsScheme(scheme)) return Fail(EraseStep::kScheme, path ? path : "", 0);
    if (m_pEvents) m_pEvents->FileStarted(0, path);
    if (!path) return Fail(EraseStep::kPath, "", 0);
    plat::FolderHandle dir;
    std::string leaf;
    plat::Status opened = OpenParentShown(path, &dir, &leaf);
    if (!opened.ok()) return Fail(EraseStep::kStat, path, opened);
    // What the user's own look at the path showed: anything else found under it is refused.
    const plat::ObjectId nothingSeen = {0, 0};
    int erased = EraseChild(dir.get(), leaf.c_str(), expected ? *expected : nothingSeen, scheme);
    if (erased == 1 && m_pEvents) m_pEvents->FileErased();
    return erased;
}

int CEraser::EraseChild(plat::Folder dir, const char* name, const plat::ObjectId& seen, int64_t scheme) {
    EraseTarget file = {-1, name, 0, nullptr, 0, scheme, 0};
    const std::string shown = Shown(name);
    m_touched = false;

    plat::RaceCheckpoint(plat::kRaceBeforeOpen, name);
    plat::ObjectHandle obj;
    plat::ObjectInfo info;
    plat::Status opened = plat::OpenObject(dir, name, &obj, &info);
    if (opened.outcome() == plat::kOtherVolume) return Fail(EraseStep::kMounted, shown, opened);
    if (!opened.ok()) return Fail(EraseStep::kStat, shown, opened);
    // What the listing showed under this name is gone: whatever replaced it was never chosen.
    if (seen.file != 0 && !plat::SameObject(seen, info.id)) return Fail(EraseStep::kChanged, shown, 0);
    if (m_pEvents) m_pEvents->StepDone();
    file.size = info.size;
    file.blockSize = kBlockSize;

    // Anything but a regular file (a folder, a link that must never be written through, a
    // FIFO or a device node) only gets its random name and is removed.
    if (info.kind != plat::kObjectFile) return RenameAndRemoveObject(dir, obj.get(), name);

    // A read-only file is one its owner meant to keep: the command line touches it only when
    // told to (as shred -f). Hard-linked data is not written, so its mode, which the other
    // names share, stays; removing a name needs no write right on the file itself.
    if (m_readOnly != ReadOnlyFiles::kAsSystem) {
        bool readOnly = false;
        plat::Status looked = plat::IsReadOnly(obj.get(), &readOnly);
        if (!looked.ok()) return Fail(EraseStep::kStat, shown, looked);
        if (readOnly && m_readOnly == ReadOnlyFiles::kRefused) return Fail(EraseStep::kReadOnly, shown, EACCES);
        if (readOnly && info.links < 2) {
            plat::Status writable = plat::MakeWritable(obj.get());
            if (writable.outcome() == plat::kChanged) return Fail(EraseStep::kChanged, shown, writable);
            if (!writable.ok()) return Fail(EraseStep::kOpen, shown, writable);
        }
    }

    // Before anything of it is written, renamed or removed: its data would be downloaded.
    plat::Status elsewhere = DataElsewhere(obj.get());
    if (elsewhere.outcome() == plat::kChanged) return Fail(EraseStep::kCloudOnly, shown, 0);
    if (!elsewhere.ok()) return Fail(EraseStep::kStat, shown, elsewhere);

    // A compressed file keeps its data where no write in place lands (a unit of zeros is
    // stored as a hole, a WOF backing is freed on the first write): it is laid out plainly
    // before anything of it is written, or left alone.
    bool unpackNoticed = false;
    if (info.links < 2 && info.size > 0) {
        plat::PackPlan plan;
        bool unpacked = false;
        plat::Status plain = plat::Unpack(obj.get(), &plan, &unpacked);
        if (!plain.ok()) return Fail(EraseStep::kPacked, shown, plain);
        if (unpacked) Notice(EraseStep::kPacked, shown, 0);
        unpackNoticed = unpacked;
    }

    if (m_pEvents) m_pEvents->StepDone();
    {
        std::vector<std::string> streams;
        plat::Status listed = plat::ListStreams(dir, obj.get(), name, &streams);
        if (m_pEvents) m_pEvents->StepDone();
        // A system without streams answers with an empty list. Any failure (a list too long
        // to be read, a file this user may not read, no way to reach it) may hide streams that
        // this erase cannot reach, and overwriting the rest would report data as gone that is
        // still there.
        if (!listed.ok())
            return Fail(listed.error() == ENOMEM ? EraseStep::kMemory : EraseStep::kStreams, shown, listed);
        StreamPass pass = {this, &file, dir, obj.get(), &shown, EraseStep::kNone, 0, false};
        for (const std::string& stream : streams) StreamPass::EraseOne(stream, &pass);
        if (pass.unpacked && !unpackNoticed) Notice(EraseStep::kPacked, shown, 0);
        if (pass.failed != EraseStep::kNone) return Fail(pass.failed, shown, pass.error);
    }

    // Other names still reach the main data: it is not this erase's to overwrite.
    plat::ObjectInfo now;
    if (plat::Describe(obj.get(), &now).ok() && now.links >= 2) {
        // The outcome's error tells whether this name went (0) or why it could not.
        int error = 0;
        RenameRemove(dir, obj.get(), name, &error);
        return Fail(EraseStep::kHardLinks, shown, error);
    }
    // The random name first, then the fill over the record's tail, then the removal: the fill
    // then takes what the rename left of the old name as well as what the cut left of the data
    // and of the removed streams' names.
    auto renameFillRemove = [&]() -> int {
        int error = 0;
        std::string newName;
        EraseStep step = RandomRename(dir, obj.get(), name, &error, &newName);
        // Whatever bears the name now was never chosen: nothing of it is written.
        if (step == EraseStep::kChanged) return Fail(step, shown, error);
        // A file that keeps its old name still has its tail written over.
        const std::string nameNow = step == EraseStep::kNone ? newName : std::string(name);
        std::string tailStream;
        FillRecordTail(dir, obj.get(), nameNow.c_str(), shown, &tailStream);
        if (step == EraseStep::kNone) step = RemoveRenamed(dir, obj.get(), newName, &error);
        if (step == EraseStep::kNone) return 1;
        // The file stays: the empty stream grown over its record's tail was never its own.
        if (!tailStream.empty() && step != EraseStep::kChanged)
            (void)plat::RemoveStream(dir, obj.get(), nameNow.c_str(), tailStream);
        return Fail(step, shown, error);
    };
    if (file.size == 0) {
        EraseAttributes(dir, obj.get(), shown);
        return renameFillRemove();
    }

    plat::RaceCheckpoint(plat::kRaceBeforeData, name);
    // A sync client may have freed the local copy meanwhile ("free up space").
    elsewhere = DataElsewhere(obj.get());
    if (elsewhere.outcome() == plat::kChanged) return Fail(EraseStep::kCloudOnly, shown, 0);
    if (!elsewhere.ok()) return Fail(EraseStep::kStat, shown, elsewhere);
    plat::UniqueFd data;
    plat::Status dataOpened = plat::OpenData(obj.get(), &data);
    if (dataOpened.outcome() == plat::kChanged) return Fail(EraseStep::kChanged, shown, dataOpened);
    if (!dataOpened.ok()) return Fail(EraseStep::kOpen, shown, dataOpened);
    file.fd = data.get();
    if (m_pEvents) {
        m_pEvents->StepDone();
        m_pEvents->StepDone();
        m_pEvents->StepDone();
    }

    int overwritten = Overwrite(&file);
    FreePassBuffer(&file);
    EraseStep failedStep = m_passStep;
    int failedError = m_passError;
    // Bytes that another process added meanwhile were never overwritten: cutting them loose
    // would leave them on the disk, so the file keeps its length and its name. The passes
    // themselves carry a file shorter than a block to one whole block.
    const int64_t written = file.size < file.blockSize ? file.blockSize : file.size;
    if (overwritten == 0 && (!plat::Describe(obj.get(), &now).ok() || now.size != written)) {
        overwritten = -1;
        failedStep = EraseStep::kGrown;
        failedError = 0;
    }
    if (overwritten < 0) {
        data.reset();
        return Fail(failedStep, shown, failedError);
    }
    if (m_pEvents) m_pEvents->StepDone();
    plat::Status cut = plat::TruncateToZero(file.fd);
    if (!cut.ok()) {
        data.reset();
        return Fail(EraseStep::kCut, shown, cut);
    }
    if (m_pEvents) m_pEvents->StepDone();
    // The data is gone only if the descriptor closes cleanly: a failed close may have lost
    // the last writes.
    plat::Status closed = data.Close();
    file.fd = -1;
    if (!closed.ok()) return Fail(EraseStep::kClose, shown, closed);
    EraseAttributes(dir, obj.get(), shown);
    if (m_pEvents) m_pEvents->DataErased();

    plat::RaceCheckpoint(plat::kRaceBeforeRename, name);
    return renameFillRemove();
}
