// The folder walk.
//
// Every folder of the walk is opened once and listed from that open folder; its files and
// sub-folders are reached relative to it, so a sub-folder that is swapped for a link while
// the walk runs leads nowhere outside the chosen tree. The walk keeps its levels on the heap
// rather than on the stack: no depth of tree can exhaust the stack, and no full path is
// needed except to show it.
#include "folder_walk.h"

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "eraser.h"
#include "handles.h"
#include "platform.h"

bool FolderWalk::Enter(plat::FolderHandle dir, const std::string& shown, const std::string& name,
                       const plat::ObjectId& id) {
    try {
        m_levels.push_back(Level{std::move(dir), shown, name, id, false});
    } catch (const std::bad_alloc&) {
        return false;  // the folder closes with its handle
    }
    return true;
}

void FolderWalk::Leave() {
    Level done = std::move(m_levels.back());
    m_levels.pop_back();
    // Closed before its removal: a folder still open here may not go on Windows.
    done.dir.reset();
    if (m_levels.empty() || m_stop) return;
    RemoveSubFolder(done);
}

void FolderWalk::RemoveSubFolder(const Level& done) {
    Level& parent = m_levels.back();
    const std::string& shown = done.shown;
    plat::ObjectHandle obj;
    plat::ObjectInfo info;
    int opened = plat::OpenObject(parent.dir.get(), done.name.c_str(), &obj, &info);
    int removed = -1;
    if (opened == 0 && info.kind == plat::kObjectFolder && plat::SameObject(info.id, done.id))
        removed = plat::RemoveObject(parent.dir.get(), obj.get(), done.name.c_str());
    if (removed == 0) return;
    parent.keptBelow = true;
    int error = plat::LastError();
    // What stays below was told already; that it keeps its folder from going is no news.
    if (opened == 0 && removed == plat::kFailed && done.keptBelow && (error == ENOTEMPTY || error == EEXIST)) return;
    if (opened == plat::kOtherVolume) {
        m_eraser.Notice(EraseStep::kMounted, shown, 0);
    } else if (opened != 0) {
        // Gone already is what the removal was for.
        if (error != ENOENT) m_eraser.Notice(EraseStep::kRemove, shown, error);
    } else if (removed == plat::kChanged || info.kind != plat::kObjectFolder || !plat::SameObject(info.id, done.id)) {
        // Another object took the emptied folder's name: neither is removed.
        m_eraser.Notice(EraseStep::kChanged, shown, 0);
    } else {
        m_eraser.Notice(EraseStep::kRemove, shown, error);
    }
}

void FolderWalk::FailedHere() {
    m_failed = true;
    m_levels.back().keptBelow = true;
    m_stop = m_stop || !m_eraser.m_bKeepGoing;
}

int FolderWalk::Run(const char* folder) {
    plat::FolderHandle top;
    plat::ObjectInfo info;
    if (plat::OpenFolder(folder, &top, &info) != 0) return m_eraser.Fail(EraseStep::kFolder, folder);
    if (!Enter(std::move(top), folder, std::string(), info.id)) return m_eraser.Fail(EraseStep::kMemory, folder, 0);

    plat::Entry e;
    while (!m_levels.empty() && !m_stop) {
        int r = plat::ReadFolder(m_levels.back().dir.get(), &e);
        if (r < 0) {
            // A listing that broke off is no walk to its end; what it did not list stays.
            m_eraser.Fail(EraseStep::kList, m_levels.back().shown);
            FailedHere();
            r = 0;
        }
        if (r == 0) {
            Leave();
            continue;
        }
        // A file this walk erased, still listed while another program holds it.
        if (m_eraser.m_given.count(e.name) != 0) continue;
        plat::RaceCheckpoint(plat::kRaceListed, e.name.c_str());
        Step(e);
    }
    return m_failed ? 0 : 1;
}

void FolderWalk::Step(const plat::Entry& e) {
    Level& level = m_levels.back();
    m_eraser.m_shownFolder = level.shown;
    const std::string shown = m_eraser.Shown(e.name.c_str());
    if (e.kind != plat::kObjectFolder) {
        // An interrupt ends the walk, also one that keeps going: the next file is left whole.
        if (m_eraser.Stopped()) {
            m_eraser.m_touched = false;
            m_eraser.Fail(EraseStep::kInterrupted, shown, 0);
            FailedHere();
            m_stop = true;
            return;
        }
        ++m_eraser.m_nFileCount;
        if (m_eraser.m_pEvents) m_eraser.m_pEvents->FileStarted(m_eraser.m_nFileCount, shown.c_str());
        if (m_eraser.EraseChild(level.dir.get(), e.name.c_str(), e.id, m_scheme) != 1) {
            FailedHere();
            if (m_eraser.m_outcome.step == EraseStep::kInterrupted) m_stop = true;
        }
        return;
    }
    // A sub-folder that turned into a link or another object since it was listed, or a
    // volume mounted on it, is never walked into.
    plat::FolderHandle sub;
    int opened = plat::OpenSubFolder(level.dir.get(), e.name.c_str(), e.id, &sub);
    if (opened != 0) {
        EraseStep step = opened == plat::kChanged       ? EraseStep::kChanged
                         : opened == plat::kOtherVolume ? EraseStep::kMounted
                                                        : EraseStep::kList;
        m_eraser.Fail(step, shown);
        FailedHere();
        return;
    }
    // A listing without ids: the folder is known by the object that was opened and
    // emptied, so that only that object is removed afterwards.
    plat::ObjectId id = e.id;
    plat::ObjectInfo subInfo;
    if (id.file == 0 && plat::DescribeFolder(sub.get(), &subInfo) == 0) id = subInfo.id;
    if (!Enter(std::move(sub), shown, e.name, id)) {
        m_eraser.Fail(EraseStep::kMemory, shown, 0);
        FailedHere();
        m_stop = true;
    }
}

int CEraser::EraseFolder(const char* folder, int64_t scheme) {
    if (!IsScheme(scheme)) return Fail(EraseStep::kScheme, folder ? folder : "", 0);
    // An empty name would name the current folder, which the user never chose.
    if (!folder || folder[0] == 0) return Fail(EraseStep::kPath, "", 0);
    FolderWalk walk(this, scheme);
    return walk.Run(folder);
}
