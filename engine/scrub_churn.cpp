// The scrub's small files: long names over the freed records and in the folder that stays,
// entries made and removed again in the empty folders below, and streams grown over the
// tails of the records of the folder given and of every folder below it.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "folder_walk.h"
#include "scrub_parts.h"
#include "write_all.h"

namespace scrub {

void Scrub::MakeFiles(plat::Folder in, const std::string& shownIn, int count, std::vector<std::string>* made, int bytes,
               int place, plat::ScratchHold* hold) {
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
                NoticeStep(NoticeKind::kRecord, m_recordShown, recorded.error());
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
    if (error != 0 && error != ENOSPC) NoticeStep(NoticeKind::kScrubFiles, shownIn, error);
    if (syncError != 0) NoticeStep(NoticeKind::kScrubFlush, shownIn, syncError);
}

void Scrub::SyncBatch(plat::Folder in, int* firstError) {
    plat::Status synced = plat::SyncFileSystem(in);
    if (!synced.ok() && *firstError == 0) *firstError = synced.error();
}

// The churn's visit of the tree below the folder given: the walk holds a bounded number of
// folders open whatever the depth, and one it climbs back to is reached again only as the
// object it saw. An empty folder is churned as the walk leaves it, while it and its parent
// are both open.
class Scrub::ChurnVisit : public FolderVisitor {
public:
    explicit ChurnVisit(Scrub* scrub) : m_scrub(*scrub), m_levels(1) {}

    bool Found(FolderWalk& walk, const plat::Entry& e) override {
        const size_t depth = walk.Depth();
        // The scrub's own folder is not the user's.
        if (depth == 0 && e.name == m_scrub.m_name) return false;
        Level& level = m_levels[depth];
        level.held = true;
        if (e.kind != plat::kObjectFolder || level.tooDeep) return false;
        if (m_scrub.Cancelled()) {
            walk.Stop();
            return false;
        }
        // Told once for the folder; none of its sub-folders is looked into.
        if (depth + 1 > static_cast<size_t>(kEmptyFolderDepth)) {
            m_scrub.NoticeStep(NoticeKind::kScrubList, ShownPath(walk.Shown(), e.name), ELOOP);
            level.tooDeep = true;
            return false;
        }
        return true;
    }

    void Entered(FolderWalk& walk) override {
        m_levels.resize(walk.Depth());
        m_levels.emplace_back();
    }

    void LeftFolder(FolderWalk& walk, const Left& done) override {
        const Level was = m_levels[walk.Depth() + 1];
        m_levels.resize(walk.Depth() + 1);
        // Nothing is removed here: a listing begun again after a reopen passes it by.
        walk.Keep(done.name);
        if (!done.dir) return;
        if (!was.held && !was.broken) {
            m_scrub.ChurnIn(done.dir, done.shown, walk.Here(), done.name);
            return;
        }
        // A folder that keeps entries lost others all the same: their names stay in its
        // record's tail, past the index root that shrank. Only the folder the walk was in is
        // grown, reached again by its name while both it and its parent are open.
        plat::ObjectInfo info;
        if (plat::DescribeFolder(done.dir, &info).ok()) m_scrub.FillRecordsOf(walk.Here(), done.name, &info.id);
    }

    void Failed(FolderWalk& walk, Failure what, const std::string& shown, const plat::Status& status) override {
        switch (what) {
        case Failure::kOpen:
            m_scrub.NoticeStep(NoticeKind::kScrubList, shown, status.error());
            return;
        case Failure::kMemory:
            m_scrub.NoticeStep(NoticeKind::kScrubMemory, shown, 0);
            return;
        case Failure::kList:
            // What was not listed may hold anything: the folder is not taken for empty.
            m_levels[walk.Depth()].broken = true;
            m_scrub.NoticeStep(NoticeKind::kScrubList, shown, status.error());
            return;
        case Failure::kSubFolder:
        case Failure::kReopen:
            // Another volume mounted there is not this one's; a name that changed meanwhile
            // holds nothing that was erased there.
            if (status.outcome() == plat::kOtherVolume || status.outcome() == plat::kChanged) return;
            m_scrub.NoticeStep(NoticeKind::kScrubList, shown, status.error());
            return;
        }
    }

    // The churn works in the emptied folder and grows streams on it from its parent.
    bool HoldsLeftFolders() const override { return true; }

private:
    struct Level {
        bool held = false;     // something was listed in it
        bool broken = false;   // its listing broke off
        bool tooDeep = false;  // its sub-folders lie past the depth looked into
    };
    Scrub& m_scrub;
    std::vector<Level> m_levels;  // by depth, the chosen folder's first
};

void Scrub::ChurnEmptyFolders(const char* folder, const plat::ObjectId& given) {
    // The folder is listed anew through a handle of its own, checked to be the one given.
    ChurnVisit churn(this);
    FolderWalk walk(&churn);
    (void)walk.Run(folder, &given);
}

void Scrub::ChurnIn(plat::Folder dir, const std::string& shown, plat::Folder parent, const std::string& leaf) {
    int place = -1;
    plat::Status recorded = AddPlace(dir, &place);
    if (!recorded.ok()) {
        NoticeStep(NoticeKind::kRecord, m_recordShown, recorded.error());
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

void Scrub::FillFolderRecords(const char* folder) {
    plat::FolderHandle parent;
    std::string leaf;
    if (!plat::OpenParent(folder, &parent, &leaf).ok()) return;
    FillRecordsOf(parent.get(), leaf, nullptr);
}

void Scrub::FillRecordsOf(plat::Folder parentFolder, const std::string& leaf, const plat::ObjectId* seen) {
    plat::ObjectHandle obj;
    plat::ObjectInfo info;
    plat::Folder parent = parentFolder;
    plat::RaceCheckpoint(plat::kRaceBeforeOpen, leaf.c_str());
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

}  // namespace scrub
