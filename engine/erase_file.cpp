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
#include "platform.h"
#include "storage.h"

namespace {

const uint16_t kBlockSize = 4096;

// Whether the open file's data is all on this computer. A cloud placeholder whose data is not
// would be downloaded by the first open of its data, only to be overwritten (and the cloud
// keeps its own copies either way). Returns 0 when the erase may go on, or the error number
// of a look that failed (-1 when the data is elsewhere).
int DataElsewhere(plat::Object obj) {
    uint32_t attributes = 0, tag = 0;
    int err = plat::LookCloud(obj, &attributes, &tag);
    if (err != 0) return err;
    return plat::JudgeCloud(attributes, tag) == plat::kDataNotLocal ? -1 : 0;
}

// Closes the open object on every way out of the erase.
class ObjectGuard {
public:
    ObjectGuard() : obj(nullptr) {}
    ~ObjectGuard() { plat::CloseObject(obj); }
    plat::Object obj;
};

struct StreamPass {
    CEraser* eraser;
    const EraseTarget* file;
    plat::Folder dir;
    plat::Object obj;
    EraseStep failed;  // a listed stream that could not be reached; kNone while all could
    int error;
    bool unpacked;     // a stream was compressed and was laid out plainly
};

// The stream's length, counted by reading it through; -1 when it cannot be opened or read.
int64_t CountStream(const StreamPass* pass, const std::string& stream) {
    int fd;
    if (plat::OpenStream(pass->dir, pass->obj, stream, false, &fd) != 0) return -1;
    unsigned char block[kBlockSize];
    int64_t size = 0;
    for (;;) {
        int n = plat::Read(fd, block, sizeof block);
        if (n == 0) break;
        if (n < 0) {
            size = -1;
            break;
        }
        size += n;
    }
    plat::Close(fd);
    return size;
}

// A stream that is listed but cannot be counted or opened for writing fails the file: its
// bytes would stay while the file was reported erased. Once one failed the rest are left
// alone. One whose overwrite fails is still cut and closed, and does not change the result.
void EraseOneStream(const std::string& stream, StreamPass* pass) {
    if (pass->failed != EraseStep::kNone) return;
    // A listed stream whose name could not even be made is one more that stays unwritten.
    if (stream.empty()) {
        pass->failed = EraseStep::kMemory;
        pass->error = ENOMEM;
        return;
    }
    int64_t size = CountStream(pass, stream);
    if (size < 0) {
        pass->failed = EraseStep::kStreams;
        pass->error = plat::LastError();
        return;
    }
    if (size == 0) return;
    EraseTarget target = *pass->file;
    target.size = size;
    target.buffer = nullptr;
    target.bufferBlocks = 0;
    if (plat::OpenStream(pass->dir, pass->obj, stream, true, &target.fd) != 0) {
        pass->failed = EraseStep::kOpen;
        pass->error = plat::LastError();
        return;
    }
    // NTFS compresses each stream on its own: one that stays compressed is never written.
    int packError = 0;
    int unpacked = plat::UnpackStream(target.fd, &packError);
    if (unpacked == plat::kFailed) {
        plat::Close(target.fd);
        pass->failed = EraseStep::kPacked;
        pass->error = packError;
        return;
    }
    if (unpacked == 1) pass->unpacked = true;
    pass->eraser->Overwrite(&target);
    FreePassBuffer(&target);
    plat::TruncateToZero(target.fd);
    plat::Close(target.fd);
}

}  // namespace

const char* StepName(EraseStep step) {
    switch (step) {
    case EraseStep::kNone: return "none";
    case EraseStep::kScheme: return "scheme";
    case EraseStep::kPath: return "path";
    case EraseStep::kFolder: return "folder";
    case EraseStep::kList: return "list";
    case EraseStep::kChanged: return "changed";
    case EraseStep::kMounted: return "mounted";
    case EraseStep::kStat: return "stat";
    case EraseStep::kStreams: return "streams";
    case EraseStep::kOpen: return "open";
    case EraseStep::kMemory: return "memory";
    case EraseStep::kWrite: return "write";
    case EraseStep::kFlush: return "flush";
    case EraseStep::kGrown: return "grown";
    case EraseStep::kCut: return "cut";
    case EraseStep::kClose: return "close";
    case EraseStep::kRename: return "rename";
    case EraseStep::kRemove: return "remove";
    case EraseStep::kHardLinks: return "hard links";
    case EraseStep::kTailFill: return "record tail";
    case EraseStep::kScrub: return "scrub";
    case EraseStep::kPacked: return "packed";
    case EraseStep::kOverfill: return "overfill";
    case EraseStep::kCloudOnly: return "cloud only";
    case EraseStep::kInterrupted: return "interrupted";
    }
    return "?";
}

int CEraser::Fail(EraseStep step, const std::string& path, int error) {
    m_outcome.ok = false;
    m_outcome.step = step;
    m_outcome.path = path;
    m_outcome.error = error < 0 ? plat::LastError() : error;
    m_outcome.touched = m_touched;
    if (m_pEvents) m_pEvents->Failed(m_outcome);
    return 0;
}

std::string ShownPath(const std::string& folder, const std::string& name) {
    std::string out = folder;
    if (!out.empty() && out.back() != plat::kSep && out.back() != '/') out += plat::kSep;
    return out + name;
}

int CEraser::OpenParentShown(const char* path, plat::Folder* dir, std::string* leaf) {
    if (plat::OpenParent(path, dir, leaf) != 0) return -1;
    // The folder as typed, up to its last separator. The system may name the last part
    // otherwise than the user typed it (a short 8.3 name comes back long), so the folder
    // is never cut at the length of the system's name: that would join half a folder to it.
    std::string given = path;
    size_t cut = given.find_last_of(plat::kSep == '/' ? "/" : "\\/");
    cut = cut == std::string::npos ? 0 : cut + 1;
    std::string typedLeaf = given.substr(cut);
    if (typedLeaf != *leaf && (typedLeaf == "." || typedLeaf == "..")) {
        // The typed last part only leads somewhere; the object is one up from it.
        m_shownFolder = given + plat::kSep + "..";
    } else {
        m_shownFolder = given.substr(0, cut);
    }
    return 0;
}

int CEraser::GetLinkCount(const char* path) { return plat::LinkCount(path); }

// On NTFS a file that began small kept its data inside its file record, and a cut leaves
// those bytes in the record's unused tail, where no write to the file's data reaches. A new
// stream grown a little at a time stays inside the record and writes over that tail step by
// step until the record is full and the stream moves out. The data itself is gone already, so
// a failure here is noticed, not failed.
void CEraser::FillRecordTail(plat::Folder dir, plat::Object obj, const char* name, const std::string& shown,
                             std::string* made) {
    made->clear();
    if (!plat::HasNamedStreams(dir, obj)) return;
    const int kStep = 16, kSteps = 72;  // about 1.1 KiB: past what a record can hold
    static const unsigned char kZeros[kStep] = {};
    int fd;
    if (plat::CreateStream(dir, obj, name, &fd, made) != 0) {
        Notice(EraseStep::kTailFill, shown, plat::LastError());
        return;
    }
    bool ok = true;
    for (int i = 0; ok && i < kSteps; ++i) ok = WriteAll(fd, kZeros, kStep) == kStep;
    int err = ok ? 0 : plat::LastError();
    ok = plat::TruncateToZero(fd) == 0 && ok;
    if (!ok && err == 0) err = plat::LastError();
    if (plat::Close(fd) != 0 && ok) {
        ok = false;
        err = plat::LastError();
    }
    if (!ok) Notice(EraseStep::kTailFill, shown, err);
}

void CEraser::Notice(EraseStep step, const std::string& path, int error) {
    if (!m_pEvents) return;
    EraseOutcome notice;
    notice.step = step;
    notice.path = path;
    notice.error = error;
    notice.touched = true;
    m_pEvents->Noticed(notice);
}

int CEraser::EraseFile(const char* path, int64_t scheme, const plat::ObjectId* expected) {
    if (!IsScheme(scheme)) return Fail(EraseStep::kScheme, path ? path : "", 0);
    if (m_pEvents) m_pEvents->FileStarted(0, path);
    if (!path) return Fail(EraseStep::kPath, "", 0);
    plat::Folder dir;
    std::string leaf;
    if (OpenParentShown(path, &dir, &leaf) != 0) return Fail(EraseStep::kStat, path);
    // What the user's own look at the path showed: anything else found under it is refused.
    const plat::ObjectId nothingSeen = {0, 0};
    int result = EraseChild(dir, leaf.c_str(), expected ? *expected : nothingSeen, scheme);
    plat::CloseFolder(dir);
    return result;
}

int CEraser::EraseChild(plat::Folder dir, const char* name, const plat::ObjectId& seen, int64_t scheme) {
    EraseTarget file = {-1, name, 0, nullptr, 0, scheme, 0};
    const std::string shown = Shown(name);
    m_touched = false;

    plat::RaceCheckpoint(plat::kRaceBeforeOpen, name);
    ObjectGuard guard;
    plat::ObjectInfo info;
    int opened = plat::OpenObject(dir, name, &guard.obj, &info);
    if (opened == plat::kOtherVolume) return Fail(EraseStep::kMounted, shown);
    if (opened != 0) return Fail(EraseStep::kStat, shown);
    // What the listing showed under this name is gone: whatever replaced it was never chosen.
    if (seen.file != 0 && !plat::SameObject(seen, info.id)) return Fail(EraseStep::kChanged, shown, 0);
    if (m_pEvents) m_pEvents->StepDone();
    file.size = info.size;
    file.blockSize = kBlockSize;

    // Anything but a regular file (a folder, a link that must never be written through, a
    // FIFO or a device node) only gets its random name and is removed.
    if (info.kind != plat::kObjectFile) return RenameAndRemoveObject(dir, guard.obj, name);

    // Before anything of it is written, renamed or removed: its data would be downloaded.
    int elsewhere = DataElsewhere(guard.obj);
    if (elsewhere < 0) return Fail(EraseStep::kCloudOnly, shown, 0);
    if (elsewhere > 0) return Fail(EraseStep::kStat, shown, elsewhere);

    // A compressed file keeps its data where no write in place lands (a unit of zeros is
    // stored as a hole, a WOF backing is freed on the first write): it is laid out plainly
    // before anything of it is written, or left alone.
    bool unpackNoticed = false;
    if (info.links < 2 && info.size > 0) {
        plat::PackPlan plan;
        int packError = 0;
        int unpacked = plat::Unpack(guard.obj, &plan, &packError);
        if (unpacked == plat::kFailed) return Fail(EraseStep::kPacked, shown, packError);
        if (unpacked == 1) Notice(EraseStep::kPacked, shown, 0);
        unpackNoticed = unpacked == 1;
    }

    if (m_pEvents) m_pEvents->StepDone();
    {
        std::vector<std::string> streams;
        int listed = plat::ListStreams(dir, guard.obj, name, &streams);
        int listError = plat::LastError();
        if (m_pEvents) m_pEvents->StepDone();
        // A system without streams answers with an empty list. Any failure (a list too long
        // to be read, a file this user may not read, no way to reach it) may hide streams that
        // this erase cannot reach, and overwriting the rest would report data as gone that is
        // still there.
        if (listed != 0) return Fail(listError == ENOMEM ? EraseStep::kMemory : EraseStep::kStreams, shown, listError);
        StreamPass pass = {this, &file, dir, guard.obj, EraseStep::kNone, 0, false};
        for (const std::string& stream : streams) EraseOneStream(stream, &pass);
        if (pass.unpacked && !unpackNoticed) Notice(EraseStep::kPacked, shown, 0);
        if (pass.failed != EraseStep::kNone) return Fail(pass.failed, shown, pass.error);
    }

    // Other names still reach the main data: it is not this erase's to overwrite.
    plat::ObjectInfo now;
    if (plat::Describe(guard.obj, &now) == 0 && now.links >= 2) {
        // The outcome's error tells whether this name went (0) or why it could not.
        int error = 0;
        RenameRemove(dir, guard.obj, name, &error);
        return Fail(EraseStep::kHardLinks, shown, error);
    }
    if (file.size == 0) return RenameAndRemoveObject(dir, guard.obj, name);

    plat::RaceCheckpoint(plat::kRaceBeforeData, name);
    // A sync client may have freed the local copy meanwhile ("free up space").
    elsewhere = DataElsewhere(guard.obj);
    if (elsewhere < 0) return Fail(EraseStep::kCloudOnly, shown, 0);
    if (elsewhere > 0) return Fail(EraseStep::kStat, shown, elsewhere);
    int dataOpened = plat::OpenData(guard.obj, &file.fd);
    if (dataOpened == plat::kChanged) return Fail(EraseStep::kChanged, shown);
    if (dataOpened != 0) return Fail(EraseStep::kOpen, shown);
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
    if (overwritten == 0 && (plat::Describe(guard.obj, &now) != 0 || now.size != written)) {
        overwritten = -1;
        failedStep = EraseStep::kGrown;
        failedError = 0;
    }
    if (overwritten < 0) {
        plat::Close(file.fd);
        return Fail(failedStep, shown, failedError);
    }
    if (m_pEvents) m_pEvents->StepDone();
    if (plat::TruncateToZero(file.fd) != 0) {
        int err = plat::LastError();
        plat::Close(file.fd);
        return Fail(EraseStep::kCut, shown, err);
    }
    if (m_pEvents) m_pEvents->StepDone();
    // The data is gone only if the descriptor closes cleanly: a failed close may have lost
    // the last writes.
    int closed = plat::Close(file.fd);
    file.fd = -1;
    if (closed != 0) return Fail(EraseStep::kClose, shown);
    std::string tailStream;
    FillRecordTail(dir, guard.obj, name, shown, &tailStream);
    if (m_pEvents) m_pEvents->DataErased();

    plat::RaceCheckpoint(plat::kRaceBeforeRename, name);
    int error = 0;
    std::string nameNow;
    EraseStep step = RenameRemove(dir, guard.obj, name, &error, &nameNow);
    if (step == EraseStep::kNone) return 1;
    // The file stays: the empty stream grown over its record's tail was never its own.
    if (!tailStream.empty() && !nameNow.empty()) plat::RemoveStream(dir, guard.obj, nameNow.c_str(), tailStream);
    return Fail(step, shown, error);
}
