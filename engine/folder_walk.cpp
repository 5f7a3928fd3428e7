// The folder walk, and the folder erase as its visitor.
//
// Every folder of the walk is listed from an open folder of its own; its files and
// sub-folders are reached relative to it, so a sub-folder that is swapped for a link while
// the walk runs leads nowhere outside the chosen tree. The walk keeps its levels on the heap
// rather than on the stack: no depth of tree can exhaust the stack. A level holds its name
// only, and the shown path grows and shrinks with the walk, so the memory grows with the
// depth and not with its square.
#include "folder_walk.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "eraser.h"
#include "handles.h"
#include "platform.h"

bool FolderWalk::Enter(plat::FolderHandle dir, const std::string& name, const plat::ObjectId& id) {
    const size_t shownBefore = m_shown.size();
    try {
        if (m_open.size() == m_open.capacity()) m_open.reserve(m_open.size() < kOpenFolders ? kOpenFolders + 1 : 2 * m_open.size());
        if (!m_levels.empty()) {
            if (!m_shown.empty() && m_shown.back() != plat::kSep && m_shown.back() != '/') m_shown += plat::kSep;
            m_shown += name;
        }
        m_levels.push_back(Level{std::move(dir), name, id, m_shown.size(), false, nullptr});
    } catch (const std::bad_alloc&) {
        m_shown.resize(shownBefore);
        return false;  // the folder closes with its handle
    }
    m_shownMoved = true;
    Opened(m_levels.size() - 1);
    return true;
}

void FolderWalk::Opened(size_t level) {
    m_open.push_back(level);
    // The open levels thin out with their distance from the deepest one: a climb finds its
    // next folder open, or reopens a few names from an open level close by, and each reopen
    // spreads open levels again over the stretch it walked.
    while (m_open.size() > kOpenFolders) {
        const size_t deepest = m_open.back();
        size_t pick = 0;
        uint64_t pickGap = 0, pickDistance = 1;
        // The chosen folder cannot be reached from above, and the deepest one is in use.
        for (size_t k = 1; k + 1 < m_open.size(); ++k) {
            const size_t at = m_open[k];
            // Known by its open folder alone: once closed, it could not be checked again.
            if (m_levels[at].id.file == 0) continue;
            const uint64_t gap = m_open[k + 1] - m_open[k - 1];
            const uint64_t distance = deepest - at + 1;
            if (pick == 0 || gap * pickDistance < pickGap * distance) {
                pick = k;
                pickGap = gap;
                pickDistance = distance;
            }
        }
        if (pick == 0) return;
        m_levels[m_open[pick]].dir.reset();
        m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(pick));
    }
}

bool FolderWalk::Reopen() {
    const size_t want = m_levels.size() - 1;
    // m_open is never empty here: the chosen folder stays open to the end.
    for (size_t at = m_open.back() + 1; at <= want; ++at) {
        Level& level = m_levels[at];
        // The name must still reach the object listed on the way down: a folder put in its
        // place meanwhile, or a volume mounted there, is not the tree that was being walked.
        const plat::Status opened =
            plat::OpenSubFolder(m_levels[at - 1].dir.get(), level.name.c_str(), level.id, &level.dir);
        if (opened.ok()) {
            Opened(at);
            continue;
        }
        m_visitor.Failed(*this, FolderVisitor::Failure::kReopen, ShownOf(at), opened);
        // What is below that name cannot be reached as what was seen: none of it is walked,
        // and the level above never takes the name again.
        const std::string name = level.name;
        m_levels.erase(m_levels.begin() + static_cast<std::ptrdiff_t>(at), m_levels.end());
        m_shown.resize(m_levels.back().shownEnd);
        m_shownMoved = true;
        Keep(&m_levels.back(), name);
        KeptBelow();
        return false;
    }
    return true;
}

void FolderWalk::Leave() {
    Level done = std::move(m_levels.back());
    m_levels.pop_back();
    m_open.pop_back();  // the deepest level is always open
    // Closed before the level above deals with it: a folder still open may not go on Windows.
    if (!m_visitor.HoldsLeftFolders()) done.dir.reset();
    if (m_levels.empty() || m_stop) return;
    // The folder above takes it up, and its listing goes on.
    if (!m_levels.back().dir && !Reopen()) return;
    const std::string shown = m_shown.substr(0, done.shownEnd);
    m_visitor.LeftFolder(*this, FolderVisitor::Left{done.dir.get(), done.name, done.id, done.keptBelow, shown});
    m_shown.resize(m_levels.back().shownEnd);
    m_shownMoved = true;
}

void FolderWalk::Keep(Level* level, const std::string& name) {
    try {
        if (!level->done) level->done.reset(new std::unordered_set<std::string>());
        level->done->insert(name);
    } catch (const std::bad_alloc&) {
        // Without the note a reopened listing would show the name again: the walk stops.
        m_visitor.Failed(*this, FolderVisitor::Failure::kMemory, ShownOf(static_cast<size_t>(level - m_levels.data())),
                         plat::Status());
        m_stop = true;
    }
}

bool FolderWalk::Run(const char* folder, const plat::ObjectId* expected) {
    plat::FolderHandle top;
    plat::ObjectInfo info;
    plat::Status opened = plat::OpenFolder(folder, &top, &info);
    if (opened.ok() && expected && !plat::SameObject(info.id, *expected)) opened = plat::Status::Of(plat::kChanged, ENOENT);
    if (!opened.ok()) {
        m_visitor.Failed(*this, FolderVisitor::Failure::kOpen, folder, opened);
        return false;
    }
    m_topId = info.id;
    try {
        m_shown = folder;
    } catch (const std::bad_alloc&) {
        m_visitor.Failed(*this, FolderVisitor::Failure::kMemory, folder, plat::Status());
        return false;
    }
    if (!Enter(std::move(top), std::string(), info.id)) {
        m_visitor.Failed(*this, FolderVisitor::Failure::kMemory, folder, plat::Status());
        return false;
    }

    plat::Entry e;
    while (!m_levels.empty() && !m_stop) {
        Level& level = m_levels.back();
        bool end = false;
        const plat::Status listed = plat::ReadFolder(level.dir.get(), &e, &end);
        if (!listed.ok()) {
            // A listing that broke off is no walk to its end; what it did not list stays.
            m_visitor.Failed(*this, FolderVisitor::Failure::kList, m_shown, listed);
            KeptBelow();
            end = true;
        }
        if (end) {
            Leave();
            continue;
        }
        // Dealt with before this folder was last opened, and still there.
        if (level.done && level.done->count(e.name) != 0) continue;
        if (m_visitor.Found(*this, e) && e.kind == plat::kObjectFolder && !m_stop) Descend(e);
    }
    return true;
}

void FolderWalk::Descend(const plat::Entry& e) {
    const std::string shown = ShownPath(m_shown, e.name);
    plat::FolderHandle sub;
    const plat::Status opened = plat::OpenSubFolder(Here(), e.name.c_str(), e.id, &sub);
    if (!opened.ok()) {
        m_visitor.Failed(*this, FolderVisitor::Failure::kSubFolder, shown, opened);
        KeptBelow();
        Keep(e.name);
        return;
    }
    // A listing without ids: the folder is known by the object that was opened, so that the
    // visitor deals with that object alone afterwards.
    plat::ObjectId id = e.id;
    plat::ObjectInfo subInfo;
    if (id.file == 0 && plat::DescribeFolder(sub.get(), &subInfo).ok()) id = subInfo.id;
    if (!Enter(std::move(sub), e.name, id)) {
        m_visitor.Failed(*this, FolderVisitor::Failure::kMemory, shown, plat::Status());
        KeptBelow();
        m_stop = true;
        return;
    }
    m_visitor.Entered(*this);
}

// ---------------------------------------------------------------- the folder erase

// Erases every file below the chosen folder and removes every folder below it that it
// emptied; the chosen folder stays.
class FolderWalk::Erase : public FolderVisitor {
public:
    // The streams a folder's fill grows: one over its base record, one over the record its
    // index root went to when the base ran out of room.
    static const int kFolderFills = 2;

    Erase(CEraser* eraser, int64_t scheme) : m_eraser(*eraser), m_scheme(scheme) {}

    bool Found(FolderWalk& walk, const plat::Entry& e) override;
    void LeftFolder(FolderWalk& walk, const Left& done) override { RemoveSubFolder(walk, done); }
    void Failed(FolderWalk& walk, Failure what, const std::string& shown, const plat::Status& status) override;

    // The chosen folder stays: its records' tails are written over once it is emptied.
    void FillChosenFolder(const char* folder, const plat::ObjectId& id);
    bool failed() const { return m_failed; }

private:
    // Removes the emptied sub-folder `done` from the deepest level if it is still the folder
    // the walk emptied. One that stays is noticed, not failed: the walk goes on.
    void RemoveSubFolder(FolderWalk& walk, const Left& done);
    // Writes over the unused tails of the records of the emptied folder `name` (NTFS), with
    // streams grown on it; made[] names them, for their removal should the folder stay.
    void FillFolderTail(plat::Folder parent, plat::Object obj, const char* name, const std::string& shown,
                        std::string made[]);
    // Removes the streams FillFolderTail grew on a folder that stays.
    void DropFills(plat::Folder parent, plat::Object obj, const char* name, const std::string& shown,
                   const std::string made[]);
    // A failure was let pass at the deepest level (or ends the walk without keep-going).
    void FailedHere(FolderWalk& walk);

    CEraser& m_eraser;
    int64_t m_scheme;
    bool m_failed = false;  // some failure was let pass (keep-going)
};

void FolderWalk::Erase::Failed(FolderWalk& walk, Failure what, const std::string& shown, const plat::Status& status) {
    m_failed = true;
    switch (what) {
    case Failure::kOpen:
        m_eraser.Fail(EraseStep::kFolder, shown, status);
        return;
    case Failure::kMemory:
        m_eraser.Fail(EraseStep::kMemory, shown, 0);
        return;
    case Failure::kList:
        m_eraser.Fail(EraseStep::kList, shown, status);
        break;
    case Failure::kSubFolder:
    case Failure::kReopen: {
        const EraseStep step = status.outcome() == plat::kChanged       ? EraseStep::kChanged
                               : status.outcome() == plat::kOtherVolume ? EraseStep::kMounted
                                                                        : EraseStep::kList;
        m_eraser.Fail(step, shown, status);
        break;
    }
    }
    if (!m_eraser.m_bKeepGoing) walk.Stop();
}

void FolderWalk::Erase::FailedHere(FolderWalk& walk) {
    m_failed = true;
    walk.KeptBelow();
    if (!m_eraser.m_bKeepGoing) walk.Stop();
}

bool FolderWalk::Erase::Found(FolderWalk& walk, const plat::Entry& e) {
    // A file this walk erased, still listed while another program holds it.
    if (m_eraser.m_given.count(e.name) != 0) return false;
    plat::RaceCheckpoint(plat::kRaceListed, e.name.c_str());
    if (walk.ShownMoved()) m_eraser.m_shownFolder = walk.Shown();
    // A sub-folder is walked into; what it held goes before it does.
    if (e.kind == plat::kObjectFolder) return true;
    const std::string shown = m_eraser.Shown(e.name.c_str());
    // An interrupt ends the walk, also one that keeps going: the next file is left whole.
    if (m_eraser.Stopped()) {
        m_eraser.m_touched = false;
        m_eraser.Fail(EraseStep::kInterrupted, shown, 0);
        FailedHere(walk);
        walk.Stop();
        return false;
    }
    ++m_eraser.m_nFileCount;
    if (m_eraser.m_pEvents) m_eraser.m_pEvents->FileStarted(m_eraser.m_nFileCount, shown.c_str());
    if (m_eraser.EraseChild(walk.Here(), e.name.c_str(), e.id, m_scheme) != 1) {
        FailedHere(walk);
        walk.Keep(e.name);
        if (m_eraser.m_outcome.step == EraseStep::kInterrupted) walk.Stop();
    } else if (m_eraser.m_pEvents) {
        m_eraser.m_pEvents->FileErased();
    }
    return false;
}

void FolderWalk::Erase::RemoveSubFolder(FolderWalk& walk, const Left& done) {
    const std::string& shown = done.shown;
    const plat::Folder parent = walk.Here();
    plat::ObjectHandle obj;
    plat::ObjectInfo info;
    const plat::Status opened = plat::OpenObject(parent, done.name.c_str(), &obj, &info);
    const bool same = opened.ok() && info.kind == plat::kObjectFolder && plat::SameObject(info.id, done.id);
    // The removal frees the folder's records as they are: their tails are written first.
    std::string made[kFolderFills];
    if (same) FillFolderTail(parent, obj.get(), done.name.c_str(), shown, made);
    const plat::Status removed =
        same ? plat::RemoveObject(parent, obj.get(), done.name.c_str()) : plat::Status::Of(plat::kChanged);
    if (removed.ok()) return;
    // The folder stays: the streams grown over its records were never its own. Whatever bears
    // its name after a change is not the folder they were grown on.
    if (same && removed.outcome() != plat::kChanged) DropFills(parent, obj.get(), done.name.c_str(), shown, made);
    walk.KeptBelow();
    // The reason of the call that failed: the open's, or else the removal's.
    const int error = opened.ok() ? removed.error() : opened.error();
    walk.Keep(done.name);
    // What stays below was told already; that it keeps its folder from going is no news.
    if (opened.ok() && removed.outcome() == plat::kFailed && done.keptBelow && (error == ENOTEMPTY || error == EEXIST))
        return;
    if (opened.outcome() == plat::kOtherVolume) {
        m_eraser.Notice(EraseStep::kMounted, shown, 0);
    } else if (!opened.ok()) {
        // Gone already is what the removal was for.
        if (error != ENOENT) m_eraser.Notice(EraseStep::kRemove, shown, error);
    } else if (removed.outcome() == plat::kChanged) {
        // Another object took the emptied folder's name: neither is removed.
        m_eraser.Notice(EraseStep::kChanged, shown, 0);
    } else {
        m_eraser.Notice(EraseStep::kRemove, shown, error);
    }
}

// A folder's record keeps, past the bytes it uses, the entries its index root held before the
// root shrank (its entries moved to an index block, or were removed): the names of the files
// erased from it, which no write to a file reaches. A stream grown on the folder until it fills
// a record writes over that record's tail, as a file's fill does. The first fills the base
// record; the next can only be placed in another record of the folder with room left, which is
// where the index root went when the base ran out of room (or a new record of zeros).
void FolderWalk::Erase::FillFolderTail(plat::Folder parent, plat::Object obj, const char* name, const std::string& shown,
                                std::string made[]) {
    for (int k = 0; k < kFolderFills; ++k) {
        m_eraser.FillRecordTail(parent, obj, name, shown, &made[k]);
        if (made[k].empty()) return;
    }
}

void FolderWalk::Erase::DropFills(plat::Folder parent, plat::Object obj, const char* name, const std::string& shown,
                           const std::string made[]) {
    for (int k = kFolderFills - 1; k >= 0; --k) {
        if (made[k].empty()) continue;
        const plat::Status removed = plat::RemoveStream(parent, obj, name, made[k]);
        if (!removed.ok()) m_eraser.Notice(EraseStep::kTailFill, shown, removed.error());
    }
}

void FolderWalk::Erase::FillChosenFolder(const char* folder, const plat::ObjectId& id) {
    // Its name without trailing separators; a drive's root keeps its own ("C:\\").
    std::string path = folder;
    while (path.size() > 1 && (path.back() == plat::kSep || path.back() == '/') && path[path.size() - 2] != ':')
        path.pop_back();
    plat::FolderHandle parent;
    std::string leaf;
    // A folder named "." or "..", or a volume's root: no name in a folder above leads to its
    // record, and it is left as the walk left it.
    if (!plat::OpenParent(path.c_str(), &parent, &leaf).ok()) return;
    plat::RaceCheckpoint(plat::kRaceBeforeOpen, leaf.c_str());
    plat::ObjectHandle obj;
    plat::ObjectInfo info;
    const plat::Status opened = plat::OpenObject(parent.get(), leaf.c_str(), &obj, &info);
    if (opened.outcome() == plat::kOtherVolume) return;
    if (!opened.ok()) {
        m_eraser.Notice(EraseStep::kTailFill, folder, opened.error());
        return;
    }
    // Another object took the folder's name meanwhile: nothing is grown on it.
    if (info.kind != plat::kObjectFolder || !plat::SameObject(id, info.id)) {
        m_eraser.Notice(EraseStep::kChanged, folder, 0);
        return;
    }
    std::string made[kFolderFills];
    FillFolderTail(parent.get(), obj.get(), leaf.c_str(), folder, made);
    DropFills(parent.get(), obj.get(), leaf.c_str(), folder, made);
}

int FolderWalk::EraseFolder(CEraser* eraser, const char* folder, int64_t scheme) {
    Erase erase(eraser, scheme);
    FolderWalk walk(&erase);
    if (!walk.Run(folder)) return 0;
    // The chosen folder stays; what its records kept of the erased names goes, unless the
    // user stopped the walk.
    if (!walk.Stopped()) erase.FillChosenFolder(folder, walk.TopId());
    return erase.failed() ? 0 : 1;
}

int CEraser::EraseFolder(const char* folder, int64_t scheme) {
    if (!IsScheme(scheme)) return Fail(EraseStep::kScheme, folder ? folder : "", 0);
    // An empty name would name the current folder, which the user never chose.
    if (!folder || folder[0] == 0) return Fail(EraseStep::kPath, "", 0);
    return FolderWalk::EraseFolder(this, folder, scheme);
}
