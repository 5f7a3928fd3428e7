// The free-space scrub: what an erase through the file system cannot reach by itself.
//
// Removing a file frees its blocks, its file record and its entry in the folder, and each
// may still hold what was there: data in clusters no file owns now, the tail of a record,
// old names in a folder's blocks, copies of folder blocks in the journal. Nothing names
// those places any more, so the scrub writes over them the only way a program can: it takes
// them all. Small files with long names take the free records and grow a folder's index,
// synchronous creations push the journal round, and one file of zeros takes every free
// block. Its own files are removed again at the end and on every way out.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "eraser.h"
#include "handles.h"
#include "platform.h"
#include "scrub_record.h"
#include "storage.h"
#include "write_all.h"

namespace {

const int kNameLength = 200;      // long names grow the folder's index over its old space
const int kNameFiles = 300;       // in the folder that stays: its index outgrows its old slack
const int kRecordFiles = 2000;    // enough synchronous creations to wrap a 16 MiB journal
const int kFolderStreams = 20;    // small streams that fill the folder's own records
const int kRecordBytes = 480;     // small enough to stay inside an NTFS file record
// Files made between two syncs of the volume, where the system has the call: one commit of the
// journal then carries a batch instead of a single file, and costs the same.
const int kSyncBatch = 16;
// An emptied folder below the one given keeps the names it held in its own index blocks (NTFS
// keeps them allocated, unused): entries made in it take them again. At least this many,
// more for a folder whose index the system tells is larger.
const int kEmptyFolderFiles = 40;
const int kEmptyFolderMost = 20000;
const int64_t kIndexBytesPerFile = 256;  // about half of a long name's entry in an index block
// Folders deeper than this below the one given are not looked into (and that is told).
const int kEmptyFolderDepth = 128;
const uint32_t kFillChunk = 1u << 20;

// Zeros past the free space seen at the start, plus this much, take no room where they land
// (a compressed or deduplicating folder, a file system that drops zeros): the fill would never
// end. The margin covers what other programs free meanwhile.
int64_t FillBound(int64_t total) { return total + total / 8 + (int64_t(256) << 20); }

// Every name the scrub gives in the folder it was given starts so: its folder ("qe-scrub-" and
// 12 letters and digits) and its long-named files there. The name only tells the user whose
// they are: what a scrub killed before its cleanup left is known by the record in the user's
// own state folder (scrub_record.h), never by a name anyone who may write the folder can give.
const char kPrefix[] = "qe-scrub-";
const size_t kPrefixLength = sizeof kPrefix - 1;
// The records in the state folder: "scrub-" and 16 letters and digits.
const char kRecordPrefix[] = "scrub-";
const size_t kRecordPrefixLength = sizeof kRecordPrefix - 1;
// A record is read whole; none the scrub writes comes near this.
const size_t kRecordMost = size_t(64) << 20;

bool BearsPrefix(const std::string& name) { return name.compare(0, kPrefixLength, kPrefix) == 0; }

// A name of letters and digits from the command's generator.
std::string RandomName(int length) {
    std::string name;
    while (static_cast<int>(name.size()) < length) {
        unsigned char c = static_cast<unsigned char>(plat::Random() & 0xFF);
        if (plat::IsAlnumByte(c)) name += static_cast<char>(c);
    }
    return name;
}

class Scrub {
public:
    explicit Scrub(IEraseEvents* events) : m_events(events) {}
    ~Scrub() { Clean(); }

    EraseOutcome Run(const char* folder) {
        plat::ObjectInfo info;
        if (!folder || !folder[0]) return Failure(EraseStep::kPath, "", 0);
        plat::Status r = plat::OpenFolder(folder, &m_parent, &info);
        if (!r.ok()) return Failure(EraseStep::kFolder, folder, r.error());
        m_shown = folder;
        (void)plat::FreeBytes(m_parent.get(), &m_free);
        Prepared();
        // The record comes first: nothing is made and no reserve let go that a kill would
        // leave with nobody to know it.
        if (EraseOutcome opened = OpenRecords(info.id); !opened.ok) return opened;
        // What scrubs of this volume killed before their cleanup left: each one's reserve comes
        // back and its files go, as far as they are still what it made.
        FinishKilledScrubs();
        if (EraseOutcome begun = BeginRecord(); !begun.ok) return begun;
        NoticeOthersNamedAsOurs();
        // A name nobody has, drawn again while taken.
        bool taken = false;
        do {
            m_name = kPrefix + RandomName(12);
        } while (plat::NameExists(m_parent.get(), m_name.c_str(), &taken).ok() && taken);
        r = plat::MakeSubFolder(m_parent.get(), m_name.c_str(), &m_own);
        if (!r.ok()) return Failure(EraseStep::kScrub, Shown(m_name), r.error());
        plat::ObjectInfo own;
        uint64_t born = 0;
        r = plat::DescribeFolder(m_own.get(), &own);
        if (r.ok()) r = plat::FolderBorn(m_own.get(), &born);
        if (r.ok()) r = Append(RecordMade(0, own.id, born, m_name, true));
        if (!r.ok()) {
            // Made but not in the record: it goes now, or stays for the user to see.
            m_own.reset();
            if (!Remove(m_parent.get(), m_name, true)) Notice(m_name);
            return Failure(EraseStep::kRecord, m_recordShown, r.error() ? r.error() : EIO);
        }
        // In a compressed folder the zeros and the small files would take no clusters. The
        // fill file is made plain on its own; a folder that stays compressed does not fail.
        (void)plat::StorePlainly(m_own.get());
        // The fill file before the many small files: on a volume without a free file record
        // the scrub fails here instead of writing no zeros at all.
        m_fillName = RandomName(14);
        // Gone with its last handle on Windows, so that an ending that gives no time for the
        // cleanup (a logoff, a shutdown, a closed console) does not leave the disk full.
        r = plat::CreateScratchFile(m_own.get(), m_fillName.c_str(), &m_fill);
        if (!r.ok()) return Failure(EraseStep::kScrub, Shown(m_name), r.error());
        m_files.push_back(m_fillName);

        // What the file system still holds in memory (the blocks of folders just emptied and
        // removed among it) goes to the disk first, so that the fill finds it there. A system
        // that cannot write out a volume at once gets each small file flushed on its own.
        m_volumeSyncs = Sync(m_parent.get(), m_shown) != ENOSYS;
        // The folder that stays keeps the names it held in the slack of its index and in the
        // tails of its own records: long names written into it, and streams grown on it a
        // little at a time (NTFS), take that space.
        MakeFiles(m_parent.get(), m_shown, kNameFiles, &m_parentFiles, kRecordBytes, 0);
        FillFolderRecords(folder);
        ChurnEmptyFolders(folder, info.id);
        MakeFiles(m_own.get(), Shown(m_name), kRecordFiles, &m_files, kRecordBytes, -1);
        if (Cancelled()) return Failure(EraseStep::kInterrupted, m_shown, 0);
        EraseOutcome fill = FillWithZeros();
        if (!fill.ok) return fill;
        // The zeros and the records must be on the disk before they are let go again.
        Sync(m_own.get(), Shown(m_name));
        if (!Clean()) return Failure(EraseStep::kRemove, Shown(m_name), m_cleanError);
        return EraseOutcome();
    }

private:
    std::string Shown(const std::string& name) const { return ShownPath(m_shown, name); }

    bool Cancelled() { return m_events && m_events->Cancelled(); }
    void Prepared() {
        if (m_events) m_events->Preparing(m_made, kNameFiles + kRecordFiles, m_free);
    }

    EraseOutcome Failure(EraseStep step, const std::string& path, int error) {
        Clean();
        EraseOutcome o;
        o.ok = false;
        o.step = step;
        o.path = path;
        o.error = error;
        if (m_events) m_events->Failed(o);
        return o;
    }

    // Small files with long names, each written (`bytes` of zeros, none for 0) and on the disk
    // before the batch after it is made. A full disk ends the creations early; whatever was made
    // still took records. On Windows each stays open, delete-on-close, in *hold until the cleanup:
    // an ending that gives no time for it takes them. A failure for any other reason than a full
    // disk (which the files took, as far as they went) leaves records and index space untaken:
    // it is noticed, and the scrub goes on. Each file goes into the record as the record's
    // `place` (the scrub's own folder, -1, is there as a whole); one that cannot is removed
    // again at once, and no more are made.
    void MakeFiles(plat::Folder in, const std::string& shownIn, int count, std::vector<std::string>* made, int bytes,
                   int place, plat::ScratchHold* hold = nullptr) {
        if (!hold) hold = &m_hold;
        std::vector<unsigned char> body(static_cast<size_t>(bytes), 0);
        int error = 0, syncError = 0, unsynced = 0;
        for (int i = 0; i < count && !Cancelled(); ++i) {
            std::string name = kPrefix + RandomName(kNameLength - static_cast<int>(kPrefixLength));
            plat::ScratchFd fd;
            plat::Status r = plat::CreateScratchFile(in, name.c_str(), &fd);
            if (!r.ok()) {
                if (r.error() == EEXIST) continue;
                error = r.error();
                break;
            }
            if (place >= 0) {
                plat::ObjectId id;
                uint64_t born = 0;
                plat::Status recorded = plat::DescribeFd(fd.get(), &id, &born);
                if (recorded.ok()) recorded = Append(RecordMade(static_cast<size_t>(place), id, born, name, false));
                if (!recorded.ok()) {
                    fd.reset();
                    RemoveNoticed(in, shownIn, name);
                    NoticeStep(EraseStep::kRecord, m_recordShown, recorded.error() ? recorded.error() : EIO);
                    break;
                }
            }
            made->push_back(name);
            if (bytes > 0) {
                // The live line counts the files that take records, not a folder's churn.
                ++m_made;
                Prepared();
                r = WriteAll(fd.get(), body.data(), static_cast<unsigned>(bytes));
                if (r.ok() && !m_volumeSyncs) {
                    r = plat::Flush(fd.get());
                    if (r.outcome() == plat::kUnsupported) r = plat::Status();
                }
            }
            plat::Status kept = plat::KeepScratch(hold, std::move(fd));
            if (r.ok()) r = kept;
            if (!r.ok()) {
                error = r.error();
                break;
            }
            if (bytes > 0 && m_volumeSyncs && ++unsynced == kSyncBatch) {
                unsynced = 0;
                SyncBatch(in, &syncError);
            }
        }
        if (unsynced > 0) SyncBatch(in, &syncError);
        if (error != 0 && error != ENOSPC) NoticeStep(EraseStep::kScrub, shownIn, error);
        if (syncError != 0) NoticeStep(EraseStep::kFlush, shownIn, syncError);
    }

    // One sync for a batch of small files; the first failure's reason is kept for one notice.
    void SyncBatch(plat::Folder in, int* firstError) {
        plat::Status synced = plat::SyncFileSystem(in);
        if (!synced.ok() && *firstError == 0) *firstError = synced.error() ? synced.error() : EIO;
    }

    // Gives entries to every empty folder below the one given, and removes them again: an
    // emptied folder's index keeps the names it held (NTFS keeps its index blocks allocated,
    // their old entries readable), and only entries made in that folder take them. Folders
    // are reached as the erase reaches them, never through a link nor into another volume;
    // one the scrub cannot look into is told.
    void ChurnEmptyFolders(const char* folder, const plat::ObjectId& given) {
        // The folder is listed anew through a handle of its own, checked to be the one given.
        plat::FolderHandle top;
        plat::ObjectInfo info;
        plat::Status opened = plat::OpenFolder(folder, &top, &info);
        if (opened.ok() && !plat::SameObject(info.id, given)) opened = plat::Status::Of(plat::kChanged, ENOENT);
        if (!opened.ok()) {
            NoticeStep(EraseStep::kList, m_shown, opened.error() ? opened.error() : EIO);
            return;
        }
        ChurnBelow(top.get(), m_shown, 0, nullptr, std::string());
    }

    // `dir` is `leaf` in `parent` (below the folder given).
    void ChurnBelow(plat::Folder dir, const std::string& shown, int depth, plat::Folder parent, const std::string& leaf) {
        std::vector<plat::Entry> subs;
        bool others = false;
        plat::Entry e;
        bool end = false;
        plat::Status r;
        while ((r = plat::ReadFolder(dir, &e, &end)).ok() && !end) {
            // The scrub's own folder is not the user's.
            if (depth == 0 && e.name == m_name) continue;
            if (e.kind == plat::kObjectFolder)
                subs.push_back(e);
            else
                others = true;
        }
        if (!r.ok()) {
            NoticeStep(EraseStep::kList, shown, r.error());
            return;
        }
        if (depth > 0 && !others && subs.empty()) {
            ChurnIn(dir, shown, parent, leaf);
            return;
        }
        for (const plat::Entry& sub : subs) {
            if (Cancelled()) return;
            const std::string below = ShownPath(shown, sub.name);
            if (depth + 1 > kEmptyFolderDepth) {
                NoticeStep(EraseStep::kList, below, ELOOP);
                return;
            }
            plat::FolderHandle opened;
            plat::Status o = plat::OpenSubFolder(dir, sub.name.c_str(), sub.id, &opened);
            // Another volume mounted there is not this one's; a name that changed meanwhile
            // holds nothing that was erased there.
            if (o.outcome() == plat::kOtherVolume || o.outcome() == plat::kChanged) continue;
            if (!o.ok()) {
                NoticeStep(EraseStep::kList, below, o.error());
                continue;
            }
            ChurnBelow(opened.get(), below, depth + 1, dir, sub.name);
        }
    }

    // Makes entries in the empty folder `dir` (`leaf` in `parent`), enough to take its index
    // again, and removes them. A folder the record cannot name gets none: a kill would leave
    // them where no later scrub could know them.
    void ChurnIn(plat::Folder dir, const std::string& shown, plat::Folder parent, const std::string& leaf) {
        int place = -1;
        plat::Status recorded = AddPlace(dir, &place);
        if (!recorded.ok()) {
            NoticeStep(EraseStep::kRecord, m_recordShown, recorded.error() ? recorded.error() : EIO);
            return;
        }
        plat::ObjectInfo info;
        int64_t count = kEmptyFolderFiles;
        if (plat::DescribeFolder(dir, &info).ok() && info.size > 0)
            count += std::min<int64_t>(info.size / kIndexBytesPerFile, kEmptyFolderMost);
        std::vector<std::string> made;
        plat::ScratchHold hold;
        MakeFiles(dir, shown, static_cast<int>(count), &made, 0, place, &hold);
        // The entries took the folder's index out of its record (NTFS); the old entries left in
        // the record's tail are reached by what the folder grows there while they stand, as
        // for the folder given. Only the folder just churned is grown, looked at anew.
        if (plat::DescribeFolder(dir, &info).ok()) FillRecordsOf(parent, leaf, &info.id);
        (void)plat::ReleaseScratch(&hold);
        for (const std::string& name : made) RemoveNoticed(dir, shown, name);
    }

    // Removes one of the scrub's files from a folder that stays; one that stays is told.
    void RemoveNoticed(plat::Folder dir, const std::string& shown, const std::string& name) {
        plat::Status removed = plat::RemoveName(dir, name.c_str(), false);
        if (!removed.ok() && removed.error() != ENOENT) m_kept = true;
        if (!removed.ok() && removed.error() != ENOENT)
            NoticeStep(EraseStep::kRemove, ShownPath(shown, name), removed.error() ? removed.error() : EIO);
    }

    // Writes what the folder's file system holds in memory to its disk. A system without the
    // call has nothing to tell; any other failure is noticed: what was meant to reach the disk
    // may not have.
    // Returns the failure's reason, 0 when done.
    int Sync(plat::Folder f, const std::string& shown) {
        plat::Status synced = plat::SyncFileSystem(f);
        if (!synced.ok() && synced.error() != ENOSYS) NoticeStep(EraseStep::kFlush, shown, synced.error());
        return synced.ok() ? 0 : synced.error();
    }

    EraseOutcome FillWithZeros() {
        const int fd = m_fill.get();
        unsigned char* zeros = static_cast<unsigned char*>(plat::Alloc(kFillChunk));
        if (!zeros) return Failure(EraseStep::kMemory, Shown(m_name), ENOMEM);
        std::memset(zeros, 0, kFillChunk);
        // Blocks the file system keeps back from writes are let go for the fill, and taken
        // back on every way out.
        // The record keeps what it was first, so that the next scrub can give it back after a
        // kill; a reserve the record cannot keep is not let go.
        int64_t savedReserve = 0;
        bool lowered = false;
        if (plat::ReadReserve(m_own.get(), &savedReserve).ok() && savedReserve > 0) {
            plat::Status recorded = Append(RecordReserve(savedReserve));
            if (recorded.ok())
                lowered = plat::LowerReserve(m_own.get(), &savedReserve).ok();
            else
                NoticeStep(EraseStep::kRecord, m_recordShown, recorded.error() ? recorded.error() : EIO);
        }
        // A volume that does not tell its free bytes is filled all the same, with no bound.
        int64_t total = -1;
        (void)plat::FreeBytes(m_own.get(), &total);
        int64_t done = 0;
        int error = 0;
        bool interrupted = false;
        bool flushedAtFull = false;
        bool overfilled = false;
        // Whole chunks first, then smaller and smaller pieces, so the last free blocks are
        // taken too.
        for (uint32_t piece = kFillChunk; piece >= 512 && !error;) {
            if (Cancelled()) {
                interrupted = true;
                break;
            }
            unsigned n = 0;
            plat::Status written = plat::Write(fd, zeros, piece, &n);
            if (n > 0) {
                flushedAtFull = false;
                done += n;
                if (m_events) m_events->Filled(done, total);
                if (total >= 0 && done > FillBound(total)) {
                    overfilled = true;
                    break;
                }
                continue;
            }
            if (written.error() == ENOSPC) {
                // A file system that allocates late counts blocks it has only promised as
                // taken; once the written data is on the disk they are free again.
                if (!flushedAtFull) {
                    flushedAtFull = true;
                    (void)plat::Flush(fd);
                    continue;
                }
                flushedAtFull = false;
                piece /= 2;
                continue;
            }
            // A write that took nothing and told no reason would be asked again without end.
            error = written.error() ? written.error() : EIO;
        }
        plat::Free(zeros);
        // A flush that finds the disk full still wrote what fit.
        if (!error && !interrupted && !overfilled) {
            plat::Status flushed = plat::Flush(fd);
            if (flushed.outcome() == plat::kFailed && flushed.error() != ENOSPC) error = flushed.error();
        }
        m_fill.reset();
        if (lowered) plat::RestoreReserve(m_own.get(), savedReserve);
        if (interrupted) return Failure(EraseStep::kInterrupted, m_shown, 0);
        if (overfilled) return Failure(EraseStep::kOverfill, Shown(m_name), 0);
        if (error) return Failure(EraseStep::kWrite, Shown(m_name), error);
        return EraseOutcome();
    }

    // Grows small streams on the folder that stays, 16 bytes at a time, then one that outgrows
    // its record, and removes them all again: the tails of the folder's records hold its old
    // names, and only what the folder itself grows reaches them. Nothing of this fails the
    // scrub; a volume without streams has no such tails to fill.
    void FillFolderRecords(const char* folder) {
        plat::FolderHandle parent;
        std::string leaf;
        if (!plat::OpenParent(folder, &parent, &leaf).ok()) return;
        FillRecordsOf(parent.get(), leaf, nullptr);
    }

    // The same for the folder `leaf` of `parent`, when it is the object `seen` (any, for none).
    void FillRecordsOf(plat::Folder parentFolder, const std::string& leaf, const plat::ObjectId* seen) {
        plat::ObjectHandle obj;
        plat::ObjectInfo info;
        plat::Folder parent = parentFolder;
        if (plat::OpenObject(parent, leaf.c_str(), &obj, &info).ok() && (!seen || plat::SameObject(info.id, *seen))) {
            if (info.kind == plat::kObjectFolder && plat::HasNamedStreams(parent, obj.get())) {
                static const unsigned char kZeros[16] = {};
                std::vector<std::string> streams;
                // On Windows they stay open, delete-on-close, until all are grown.
                plat::ScratchHold held;
                for (int i = 0; i <= kFolderStreams; ++i) {
                    plat::ScratchFd fd;
                    std::string made;
                    if (!plat::CreateScratchStream(parent, obj.get(), leaf.c_str(), &fd, &made).ok()) break;
                    streams.push_back(made);
                    // The last one grows past what a record can hold, the others stay small.
                    const int steps = i == kFolderStreams ? 72 : 6;
                    bool ok = true;
                    for (int k = 0; ok && k < steps; ++k) ok = WriteAll(fd.get(), kZeros, 16).ok();
                    (void)plat::Flush(fd.get());
                    (void)plat::KeepScratch(&held, std::move(fd));
                    if (!ok) break;
                }
                // Those kept went with their handles; the others go by name.
                (void)plat::ReleaseScratch(&held);
                for (const std::string& made : streams)
                    (void)plat::RemoveStream(parent, obj.get(), leaf.c_str(), made);
            }
        }
    }

    // Removes `name` from the folder; the first failure's reason is kept. Returns true when
    // it went.
    // A file that went with its last handle (the scrub's own files on Windows) is gone already.
    bool Remove(plat::Folder in, const std::string& name, bool folder, bool mayBeGone = false) {
        plat::Status removed = plat::RemoveName(in, name.c_str(), folder);
        if (removed.ok()) return true;
        if (mayBeGone && removed.error() == ENOENT) return true;
        if (m_cleanError == 0) m_cleanError = removed.error() ? removed.error() : EIO;
        return false;
    }

    // Opens the user's own state folder, where the records of this user's scrubs are kept.
    EraseOutcome OpenRecords(const plat::ObjectId& given) {
        m_volume = given.volume;
        plat::Status r = plat::OpenStateFolder(&m_state, &m_recordShown);
        if (r.ok()) r = plat::VolumeSerial(m_parent.get(), &m_serial);
        if (!r.ok()) return Failure(EraseStep::kRecord, m_recordShown, r.error() ? r.error() : EIO);
        return EraseOutcome();
    }

    // Starts this scrub's own record, naming the volume and the folder given.
    EraseOutcome BeginRecord() {
        bool taken = false;
        do {
            m_recordName = kRecordPrefix + RandomName(16);
        } while (plat::NameExists(m_state.get(), m_recordName.c_str(), &taken).ok() && taken);
        plat::Status r = plat::OpenRecord(m_state.get(), m_recordName.c_str(), true, &m_record);
        if (r.ok()) r = Append(RecordHeader(m_volume, m_serial));
        int place = -1;
        if (r.ok()) r = AddPlace(m_parent.get(), &place);
        if (!r.ok()) {
            EndRecord();
            return Failure(EraseStep::kRecord, m_recordShown, r.error() ? r.error() : EIO);
        }
        return EraseOutcome();
    }

    // Appends a line to this scrub's record. Done once the system holds all of it: a process
    // killed after that loses none of it.
    plat::Status Append(const std::string& line) {
        if (!m_record) return plat::Status::Failed(EBADF);
        return plat::AppendRecord(m_record.get(), line);
    }

    // Names the folder in the record (its path from anywhere and its identity); *place is its
    // index there.
    plat::Status AddPlace(plat::Folder f, int* place) {
        plat::ObjectInfo info;
        std::string path;
        plat::Status r = plat::DescribeFolder(f, &info);
        if (r.ok()) r = plat::FolderPath(f, &path);
        if (r.ok()) r = Append(RecordPlace(info.id, path));
        if (r.ok()) *place = m_places++;
        return r;
    }

    // Removes this scrub's record once everything it names is gone; kept (and its lock let go)
    // otherwise, for the next scrub to finish.
    void EndRecord(bool finished = true) {
        if (!m_record) return;
        if (finished) (void)plat::RemoveName(m_state.get(), m_recordName.c_str(), false);
        m_record.reset();
    }

    // Finishes what scrubs of this volume killed before their cleanup left, from their records
    // alone: each record's reserve comes back (while the volume still reads 0, within what the
    // system itself keeps back), and each object it names goes while it is still the object
    // made. A record another scrub holds is its run's, still going.
    void FinishKilledScrubs() {
        std::vector<std::string> names;
        plat::Entry e;
        bool end = false;
        plat::Status listed;
        while ((listed = plat::ReadFolder(m_state.get(), &e, &end)).ok() && !end)
            if (e.name.compare(0, kRecordPrefixLength, kRecordPrefix) == 0) names.push_back(e.name);
        if (!listed.ok()) NoticeStep(EraseStep::kRecord, m_recordShown, listed.error() ? listed.error() : EIO);
        for (const std::string& name : names) {
            plat::UniqueFd fd;
            plat::Status opened = plat::OpenRecord(m_state.get(), name.c_str(), false, &fd);
            if (opened.error() == EBUSY || opened.error() == ENOENT) continue;
            ScrubRecord record;
            std::string text;
            if (opened.ok()) opened = ReadRecord(fd.get(), &text);
            if (opened.ok() && !ParseRecord(text, &record)) opened = plat::Status::Failed(EINVAL);
            if (!opened.ok()) {
                // Not one this program wrote, or not this user's own: left as it is, and told.
                NoticeStep(EraseStep::kRecord, ShownPath(m_recordShown, name), opened.error() ? opened.error() : EIO);
                continue;
            }
            if (record.volume != m_volume || record.serial != m_serial) continue;
            if (Finish(record)) (void)plat::RemoveName(m_state.get(), name.c_str(), false);
        }
    }

    static plat::Status ReadRecord(int fd, std::string* text) {
        std::vector<char> buffer(size_t(1) << 16);
        for (;;) {
            unsigned got = 0;
            plat::Status r = plat::Read(fd, buffer.data(), static_cast<unsigned>(buffer.size()), &got);
            if (!r.ok()) return r;
            if (got == 0) return plat::Status();
            if (text->size() + got > kRecordMost) return plat::Status::Failed(EFBIG);
            text->append(buffer.data(), got);
        }
    }

    // Undoes one killed scrub's record. Returns true when nothing it names is left to undo.
    bool Finish(const ScrubRecord& record) {
        bool done = true;
        if (record.reserve > 0) {
            int64_t restored = 0;
            (void)plat::RestoreRecordedReserve(m_parent.get(), record.reserve, &restored);
        }
        for (size_t i = 0; i < record.places.size(); ++i) {
            const ScrubRecord::Place& place = record.places[i];
            bool any = false;
            for (const ScrubRecord::Made& m : record.made) any = any || m.place == i;
            if (!any) continue;
            plat::FolderHandle folder;
            plat::ObjectInfo info;
            plat::Status opened = plat::OpenFolder(place.path.c_str(), &folder, &info);
            // Gone, and with it what the killed scrub made there. Another folder under its path
            // is looked into all the same: each object is checked to be the one made.
            if (!opened.ok() && opened.error() == ENOENT) continue;
            if (!opened.ok()) {
                NoticeStep(EraseStep::kRemove, place.path, opened.error() ? opened.error() : EIO);
                done = false;
                continue;
            }
            for (const ScrubRecord::Made& m : record.made)
                if (m.place == i && !RemoveMade(folder.get(), place.path, m)) done = false;
        }
        return done;
    }

    // Removes one object a killed scrub made, if the name still reaches it: its own folder
    // with the files in it, or one of its files. Another object under the name is the user's
    // and stays. Returns false when it stays for a reason worth another try.
    bool RemoveMade(plat::Folder in, const std::string& shownIn, const ScrubRecord::Made& m) {
        const std::string shown = ShownPath(shownIn, m.name);
        if (m.folder) {
            plat::FolderHandle own;
            plat::Status opened = plat::OpenSubFolder(in, m.name.c_str(), m.id, &own);
            if (opened.outcome() == plat::kChanged || opened.outcome() == plat::kOtherVolume || opened.error() == ENOENT)
                return true;
            if (!opened.ok()) {
                NoticeStep(EraseStep::kRemove, shown, opened.error() ? opened.error() : EIO);
                return false;
            }
            uint64_t born = 0;
            if (!(plat::FolderBorn(own.get(), &born).ok() && IsRecorded(m.id, m.born, m.id, born))) return true;
            // Only its own user could have put anything in the scrub's own folder: every file
            // there is the scrub's.
            std::vector<std::string> files;
            plat::Entry e;
            bool end = false;
            plat::Status listed;
            while ((listed = plat::ReadFolder(own.get(), &e, &end)).ok() && !end)
                if (e.kind == plat::kObjectFile) files.push_back(e.name);
            for (const std::string& f : files) RemoveNoticed(own.get(), shown, f);
            own.reset();
        }
        plat::ObjectHandle obj;
        plat::ObjectInfo info;
        plat::Status opened = plat::OpenObject(in, m.name.c_str(), &obj, &info);
        if (opened.error() == ENOENT || opened.outcome() == plat::kOtherVolume) return true;
        uint64_t born = 0;
        if (opened.ok() && !(plat::Born(obj.get(), &born).ok() && IsRecorded(m.id, m.born, info.id, born))) return true;
        plat::Status removed = opened.ok() ? plat::RemoveObject(in, obj.get(), m.name.c_str()) : opened;
        if (removed.ok() || removed.outcome() == plat::kChanged) return true;
        NoticeStep(EraseStep::kRemove, shown, removed.error() ? removed.error() : EIO);
        return false;
    }

    // What bears the scrub's names in the folder given and is none of its objects: made or
    // renamed so by someone who may write the folder, or left by a scrub whose record is gone.
    // It stays, and is named.
    void NoticeOthersNamedAsOurs() {
        plat::Entry e;
        bool end = false;
        std::vector<std::string> found;
        while (plat::ReadFolder(m_parent.get(), &e, &end).ok() && !end)
            if (BearsPrefix(e.name)) found.push_back(e.name);
        for (const std::string& name : found) NoticeStep(EraseStep::kNotOurs, Shown(name), 0);
    }

    // Tells that `name` stays: the first removal's reason, else `error` (a failed open's).
    void Notice(const std::string& name, int error = 0) {
        NoticeStep(EraseStep::kRemove, Shown(name), m_cleanError ? m_cleanError : (error ? error : EIO));
        m_cleanError = 0;
    }

    // Tells the events of a step that went wrong without failing the scrub.
    void NoticeStep(EraseStep step, const std::string& path, int error) {
        if (!m_events) return;
        EraseOutcome o;
        o.step = step;
        o.path = path;
        o.error = error;
        m_events->Noticed(o);
    }

    // Removes every file the scrub made and its folder. Returns true when all are gone.
    bool Clean() {
        bool ok = true;
        m_fill.reset();
        // The files kept open go with their handles (Windows); a name still there after that
        // is told by its removal below.
        (void)plat::ReleaseScratch(&m_hold);
        if (m_parent) {
            for (const std::string& f : m_parentFiles) ok = Remove(m_parent.get(), f, false, true) && ok;
            m_parentFiles.clear();
        }
        if (m_own) {
            for (const std::string& f : m_files) ok = Remove(m_own.get(), f, false, true) && ok;
            m_files.clear();
            m_own.reset();
            ok = Remove(m_parent.get(), m_name, true) && ok;
        }
        if (m_parent) {
            // The removals too: a name that is only gone in memory is still on the disk.
            Sync(m_parent.get(), m_shown);
            m_parent.reset();
        }
        EndRecord(ok && !m_kept);
        return ok;
    }

    IEraseEvents* m_events;
    int m_made = 0;        // small files made, for the events
    int64_t m_free = -1;   // free bytes at the start, for the events
    plat::FolderHandle m_parent;
    plat::FolderHandle m_own;
    std::string m_shown, m_name, m_fillName;
    plat::ScratchFd m_fill;  // the fill file, open from before the small files until the zeros are in
    std::vector<std::string> m_files;        // in the scrub's own folder
    std::vector<std::string> m_parentFiles;  // in the folder that stays
    plat::ScratchHold m_hold;                // the small files of both, kept open (Windows)
    int m_cleanError = 0;
    bool m_volumeSyncs = true;  // the system writes out a whole volume at once (not Windows)
    // The record of this scrub in the user's own state folder, and what it names.
    plat::FolderHandle m_state;
    std::string m_recordShown, m_recordName;
    plat::UniqueFd m_record;
    uint64_t m_volume = 0, m_serial = 0;
    int m_places = 0;     // places named in the record so far
    bool m_kept = false;  // a file the record names stayed: the record stays for the next scrub
};

}  // namespace

EraseOutcome ScrubFreeSpace(const char* folder, IEraseEvents* events) {
    uint32_t now = static_cast<uint32_t>(plat::TimeNow());
    plat::SeedRandom(plat::ProcessId() ^ now);
    Scrub scrub(events);
    return scrub.Run(folder);
}
