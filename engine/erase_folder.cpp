// The folder erase: the walk's visit that erases every file below the chosen folder, removes
// every folder below it that it emptied, and writes over what the folders' records kept of the
// names erased.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "eraser.h"
#include "folder_walk.h"
#include "handles.h"
#include "platform.h"

// Erases every file below the chosen folder and removes every folder below it that it
// emptied; the chosen folder stays.
class CEraser::FolderErase : public FolderVisitor {
public:
    FolderErase(CEraser* eraser, int64_t scheme) : m_eraser(*eraser), m_scheme(scheme) {}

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
    // A failure was let pass at the deepest level (or ends the walk without keep-going).
    void FailedHere(FolderWalk& walk);

    CEraser& m_eraser;
    int64_t m_scheme;
    bool m_failed = false;  // some failure was let pass (keep-going)
};

void CEraser::FolderErase::Failed(FolderWalk& walk, Failure what, const std::string& shown, const plat::Status& status) {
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

void CEraser::FolderErase::FailedHere(FolderWalk& walk) {
    m_failed = true;
    walk.KeptBelow();
    if (!m_eraser.m_bKeepGoing) walk.Stop();
}

bool CEraser::FolderErase::Found(FolderWalk& walk, const plat::Entry& e) {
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

void CEraser::FolderErase::RemoveSubFolder(FolderWalk& walk, const Left& done) {
    const std::string& shown = done.shown;
    const plat::Folder parent = walk.Here();
    plat::ObjectHandle obj;
    plat::ObjectInfo info;
    const plat::Status opened = plat::OpenObject(parent, done.name.c_str(), &obj, &info);
    const bool same = opened.ok() && info.kind == plat::kObjectFolder && plat::SameObject(info.id, done.id);
    // The removal frees the folder's records as they are: their tails are written first.
    std::string made[kFolderFills];
    if (same) m_eraser.FillFolderTail(parent, obj.get(), done.name.c_str(), shown, made);
    const plat::Status removed =
        same ? plat::RemoveObject(parent, obj.get(), done.name.c_str()) : plat::Status::Of(plat::kChanged);
    if (removed.ok()) return;
    // The folder stays: the streams grown over its records were never its own. Whatever bears
    // its name after a change is not the folder they were grown on.
    if (same && removed.outcome() != plat::kChanged)
        m_eraser.DropFills(parent, obj.get(), done.name.c_str(), shown, made);
    walk.KeptBelow();
    // The reason of the call that failed: the open's, or else the removal's.
    const int error = opened.ok() ? removed.error() : opened.error();
    walk.Keep(done.name);
    // What stays below was told already; that it keeps its folder from going is no news.
    if (opened.ok() && removed.outcome() == plat::kFailed && done.keptBelow && (error == ENOTEMPTY || error == EEXIST))
        return;
    if (opened.outcome() == plat::kOtherVolume) {
        m_eraser.Notice(NoticeKind::kFolderMounted, shown, 0);
    } else if (!opened.ok()) {
        // Gone already is what the removal was for.
        if (error != ENOENT) m_eraser.Notice(NoticeKind::kFolderStays, shown, error);
    } else if (removed.outcome() == plat::kChanged) {
        // Another object took the emptied folder's name: neither is removed.
        m_eraser.Notice(NoticeKind::kFolderChanged, shown, 0);
    } else {
        m_eraser.Notice(NoticeKind::kFolderStays, shown, error);
    }
}

void CEraser::FolderErase::FillChosenFolder(const char* folder, const plat::ObjectId& id) {
    // Its name without trailing separators; a drive's root keeps its own ("C:\\").
    std::string path = folder;
    while (path.size() > 1 && (path.back() == plat::kSep || path.back() == '/') && path[path.size() - 2] != ':')
        path.pop_back();
    m_eraser.FillKeptFolder(path, id, folder, NoticeKind::kFolderChanged, kFolderFills);
}

int CEraser::EraseFolder(const char* folder, int64_t scheme) {
    if (!IsScheme(scheme)) return Fail(EraseStep::kScheme, folder ? folder : "", 0);
    // An empty name would name the current folder, which the user never chose.
    if (!folder || folder[0] == 0) return Fail(EraseStep::kPath, "", 0);
    FolderErase erase(this, scheme);
    FolderWalk walk(&erase);
    if (!walk.Run(folder)) return 0;
    // The chosen folder stays; what its records kept of the erased names goes, unless the
    // user stopped the walk.
    if (!walk.Stopped()) erase.FillChosenFolder(folder, walk.TopId());
    return erase.failed() ? 0 : 1;
}
