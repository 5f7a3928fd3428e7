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

#include "scrub_parts.h"
#include "write_all.h"

namespace scrub {


EraseOutcome Scrub::Run(const char* folder) {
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
        return Failure(EraseStep::kRecord, m_recordShown, r.error());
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

void Scrub::Prepared() {
    if (m_events) m_events->Preparing(m_made, kNameFiles + kRecordFiles, m_free);
}

EraseOutcome Scrub::Failure(EraseStep step, const std::string& path, int error) {
    Clean();
    EraseOutcome o;
    o.ok = false;
    o.step = step;
    o.path = path;
    o.error = error;
    if (m_events) m_events->Failed(o);
    return o;
}

void Scrub::RemoveNoticed(plat::Folder dir, const std::string& shown, const std::string& name) {
    plat::Status removed = plat::RemoveName(dir, name.c_str(), false);
    if (!removed.ok() && removed.error() != ENOENT) m_kept = true;
    if (!removed.ok() && removed.error() != ENOENT)
        NoticeStep(NoticeKind::kScrubLeft, ShownPath(shown, name), removed.error());
}

int Scrub::Sync(plat::Folder f, const std::string& shown) {
    plat::Status synced = plat::SyncFileSystem(f);
    if (!synced.ok() && synced.error() != ENOSYS) NoticeStep(NoticeKind::kScrubFlush, shown, synced.error());
    return synced.ok() ? 0 : synced.error();
}

bool Scrub::Remove(plat::Folder in, const std::string& name, bool folder, bool mayBeGone) {
    plat::Status removed = plat::RemoveName(in, name.c_str(), folder);
    if (removed.ok()) return true;
    if (mayBeGone && removed.error() == ENOENT) return true;
    if (m_cleanError == 0) m_cleanError = removed.error();
    return false;
}

void Scrub::Notice(const std::string& name, int error) {
    NoticeStep(NoticeKind::kScrubLeft, Shown(name), m_cleanError ? m_cleanError : (error ? error : EIO));
    m_cleanError = 0;
}

void Scrub::NoticeStep(NoticeKind kind, const std::string& path, int error) {
    if (!m_events) return;
    EraseNotice o;
    o.kind = kind;
    o.path = path;
    o.error = error;
    m_events->Noticed(o);
}

bool Scrub::Clean() {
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

}  // namespace scrub

EraseOutcome ScrubFreeSpace(const char* folder, IEraseEvents* events) {
    SeedRandomNames();
    scrub::Scrub scrub(events);
    return scrub.Run(folder);
}
