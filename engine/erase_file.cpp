// The erase of one file: its alternate streams, then its main data, then its name.
//
// The file is opened once, without following a link and without data access, and every
// later step acts on that open object: its kind, size and link count come from the handle,
// its data is written through a descriptor on the same object, and the rename and removal
// refuse anything that took its name meanwhile.
#include <cerrno>
#include <algorithm>
#include <string>
#include <vector>

#include "cloud.h"
#include "erase_streams.h"
#include "eraser.h"
#include "handles.h"
#include "platform.h"
#include "storage.h"
#include "writable.h"
#include "write_all.h"

namespace {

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

EraseStep CEraser::CheckJournalled(plat::ObjectState* obj, const plat::ObjectInfo& info, const std::string& shown,
                                  int* error) {
    if (m_journalled == JournalledFiles::kNotLooked) return EraseStep::kNone;
    bool may = false;
    auto known = std::find_if(m_journalVolumes.begin(), m_journalVolumes.end(),
                              [&](const std::pair<uint64_t, bool>& v) { return v.first == info.id.volume; });
    if (known != m_journalVolumes.end()) {
        may = known->second;
    } else {
        plat::Status asked = plat::MayJournalFileData(obj, &may);
        if (!asked.ok()) {
            *error = asked.error();
            return EraseStep::kStat;
        }
        m_journalVolumes.emplace_back(info.id.volume, may);
    }
    if (!may) return EraseStep::kNone;
    bool journalled = false;
    plat::Status asked = plat::JournalsFileData(obj, &journalled);
    // Not knowing is no reason to write: the copies may be there all the same.
    if (!asked.ok()) {
        *error = asked.error();
        return EraseStep::kStat;
    }
    if (!journalled) return EraseStep::kNone;
    if (m_journalled == JournalledFiles::kRefused) return EraseStep::kJournalled;
    if (m_journalled == JournalledFiles::kConsented) Notice(NoticeKind::kJournalled, shown, 0);
    return EraseStep::kNone;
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
    m_recordTails = false;
    int erased = EraseChild(dir.get(), leaf.c_str(), expected ? *expected : nothingSeen, scheme);
    if (erased != 1) return erased;
    // The folder stays, and its own record kept the name that left its index.
    if (m_recordTails) FillHoldingFolder(dir.get());
    if (m_pEvents) m_pEvents->FileErased();
    return erased;
}

int CEraser::EraseChild(plat::Folder dir, const char* name, const plat::ObjectId& seen, int64_t scheme) {
    EraseTarget file = {-1, name, 0, 0, scheme};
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

    {
        int error = 0;
        const EraseStep journalled = CheckJournalled(obj.get(), info, shown, &error);
        if (journalled != EraseStep::kNone) return Fail(journalled, shown, error);
    }

    // A compressed file keeps its data where no write in place lands (a unit of zeros is
    // stored as a hole, a WOF backing is freed on the first write): it is laid out plainly
    // before anything of it is written, or left alone.
    bool unpackNoticed = false;
    if (info.links < 2 && info.size > 0) {
        plat::PackPlan plan;
        bool unpacked = false;
        plat::Status plain = plat::Unpack(obj.get(), &plan, &unpacked);
        if (!plain.ok()) return Fail(EraseStep::kPacked, shown, plain);
        if (unpacked) Notice(NoticeKind::kPacked, shown, 0);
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
        if (pass.unpacked && !unpackNoticed) Notice(NoticeKind::kPacked, shown, 0);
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

    StepResult overwritten = Overwrite(file);
    // Bytes that another process added meanwhile were never overwritten: cutting them loose
    // would leave them on the disk, so the file keeps its length and its name. The passes
    // themselves carry a file shorter than a block to one whole block.
    const int64_t written = file.size < file.blockSize ? file.blockSize : file.size;
    if (overwritten.ok() && (!plat::Describe(obj.get(), &now).ok() || now.size != written))
        overwritten = {EraseStep::kGrown, 0};
    if (!overwritten.ok()) {
        data.reset();
        return Fail(overwritten.step, shown, overwritten.error);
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
