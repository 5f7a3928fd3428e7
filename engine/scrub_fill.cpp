// The scrub's file of zeros over every free block, with the blocks the volume keeps back let
// go for it and taken back on every way out.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "scrub_parts.h"
#include "write_all.h"

namespace scrub {

EraseOutcome Scrub::FillWithZeros() {
    const int fd = m_fill.get();
    plat::Allocated<unsigned char> owned = plat::Allocate<unsigned char>(kFillChunk);
    unsigned char* zeros = owned.get();
    if (!zeros) return Failure(EraseStep::kMemory, Shown(m_name), ENOMEM);
    std::memset(zeros, 0, kFillChunk);
    // Blocks the file system keeps back from writes are let go for the fill, and taken back on
    // every way out. The record keeps what the reserve was first, so that the next scrub can
    // give it back after a kill; a reserve the record cannot keep is not let go.
    int64_t savedReserve = 0;
    bool lowered = false;
    if (plat::ReadReserve(m_own.get(), &savedReserve).ok() && savedReserve > 0) {
        plat::Status recorded = Append(RecordReserve(savedReserve));
        if (recorded.ok())
            lowered = plat::LowerReserve(m_own.get(), &savedReserve).ok();
        else
            NoticeStep(NoticeKind::kRecord, m_recordShown, recorded.error());
    }
    // A volume that does not tell its free bytes is filled all the same, with no bound.
    int64_t total = -1;
    (void)plat::FreeBytes(m_own.get(), &total);
    FillState state;
    state.total = total;
    FillPass(fd, zeros, &state);
    // The small files' own blocks (XFS: the inode chunks they took, written to the disk only
    // when the volume gets round to it, and freed unwritten with the last of their inodes) go
    // back to the free space only when the files go: they are let go now and the fill goes on
    // over what they held.
    if (!state.error && !state.interrupted && !state.overfilled && DropSmallFiles()) {
        // Their removals on the disk first, so that the volume gives their blocks again; a
        // volume that cannot sync is told by the sync after the fill.
        (void)plat::SyncFileSystem(m_own.get());
        FillPass(fd, zeros, &state);
    }
    int error = state.error;
    const bool interrupted = state.interrupted, overfilled = state.overfilled;
    owned.reset();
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

void Scrub::FillPass(int fd, const unsigned char* zeros, FillState* s) {
    bool flushedAtFull = false;
    // Whole chunks first, then smaller and smaller pieces, so the last free blocks are
    // taken too.
    for (uint32_t piece = kFillChunk; piece >= 512 && !s->error;) {
        if (Cancelled()) {
            s->interrupted = true;
            return;
        }
        unsigned n = 0;
        plat::Status written = plat::Write(fd, zeros, piece, &n);
        if (n > 0) {
            flushedAtFull = false;
            s->done += n;
            if (m_events) m_events->Filled(s->done, s->total);
            if (s->total >= 0 && s->done > FillBound(s->total)) {
                s->overfilled = true;
                return;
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
        s->error = written.error();
    }
}

bool Scrub::DropSmallFiles() {
    // The files kept open go with their handles (Windows); the others by name.
    (void)plat::ReleaseScratch(&m_hold);
    bool any = false;
    std::vector<std::string> kept;
    for (const std::string& f : m_parentFiles) {
        if (Remove(m_parent.get(), f, false, true))
            any = true;
        else
            kept.push_back(f);
    }
    m_parentFiles.swap(kept);
    kept.clear();
    for (const std::string& f : m_files) {
        if (f != m_fillName && Remove(m_own.get(), f, false, true))
            any = true;
        else
            kept.push_back(f);
    }
    m_files.swap(kept);
    // A removal that failed is tried again by the cleanup, and told there.
    m_cleanError = 0;
    return any;
}

}  // namespace scrub
