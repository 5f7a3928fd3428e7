// The folder walk and the erase command.
//
// Every folder of the walk is opened once and listed from that open folder; its files and
// sub-folders are reached relative to it, so a sub-folder that is swapped for a link while
// the walk runs leads nowhere outside the chosen tree. The walk keeps its levels on the heap
// rather than on the stack: no depth of tree can exhaust the stack, and no full path is
// needed except to show it.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "eraser.h"
#include "platform.h"

namespace {

struct Level {
    plat::Folder dir;
    std::string shown;  // the folder's path as the user would write it
    std::string name;   // its name in the level above
    plat::ObjectId id;  // the object the level above listed under that name
    Level* up;
};

// Removes the emptied sub-folder `name` if it is still the one the walk emptied. A folder
// that cannot be removed stays; the walk goes on.
void RemoveSubFolder(plat::Folder parent, const std::string& name, const plat::ObjectId& id) {
    plat::Object obj;
    plat::ObjectInfo info;
    if (plat::OpenObject(parent, name.c_str(), &obj, &info) != 0) return;
    if (info.kind == plat::kObjectFolder && plat::SameObject(info.id, id)) plat::RemoveObject(parent, obj, name.c_str());
    plat::CloseObject(obj);
}

}  // namespace

int CEraser::EraseFolder(const char* folder, int64_t scheme) {
    if (!IsScheme(scheme)) return Fail(EraseStep::kScheme, folder ? folder : "", 0);
    // An empty name would name the current folder, which the user never chose.
    if (!folder || folder[0] == 0) return Fail(EraseStep::kPath, "", 0);
    plat::Folder top;
    plat::ObjectInfo info;
    if (plat::OpenFolder(folder, &top, &info) != 0) return Fail(EraseStep::kFolder, folder);
    Level* level = new (std::nothrow) Level{top, folder, std::string(), info.id, nullptr};
    if (!level) {
        plat::CloseFolder(top);
        return Fail(EraseStep::kMemory, folder, 0);
    }

    bool failed = false;  // some failure was let pass (keep-going)
    bool stop = false;
    plat::Entry e;
    while (level && !stop) {
        int r = plat::ReadFolder(level->dir, &e);
        if (r < 0) {
            // A listing that broke off is no walk to its end; what it did not list stays.
            Fail(EraseStep::kList, level->shown);
            failed = true;
            stop = !m_bKeepGoing;
            r = 0;
        }
        if (r == 0) {
            Level* done = level;
            level = done->up;
            plat::CloseFolder(done->dir);
            if (level && !stop) RemoveSubFolder(level->dir, done->name, done->id);
            delete done;
            continue;
        }
        // A file this walk erased, still listed while another program holds it.
        if (m_given.count(e.name) != 0) continue;
        plat::RaceCheckpoint(plat::kRaceListed, e.name.c_str());
        m_shownFolder = level->shown;
        if (e.kind != plat::kObjectFolder) {
            // An interrupt ends the walk, also one that keeps going: the next file is left whole.
            if (Stopped()) {
                m_touched = false;
                Fail(EraseStep::kInterrupted, Shown(e.name.c_str()), 0);
                failed = true;
                stop = true;
                continue;
            }
            ++m_nFileCount;
            if (m_pEvents) m_pEvents->FileStarted(m_nFileCount, Shown(e.name.c_str()).c_str());
            if (EraseChild(level->dir, e.name.c_str(), e.id, scheme) != 1) {
                failed = true;
                stop = !m_bKeepGoing || m_outcome.step == EraseStep::kInterrupted;
            }
            continue;
        }
        // A sub-folder that turned into a link or another object since it was listed, or a
        // volume mounted on it, is never walked into.
        plat::Folder sub;
        int opened = plat::OpenSubFolder(level->dir, e.name.c_str(), e.id, &sub);
        if (opened != 0) {
            EraseStep step = opened == plat::kChanged ? EraseStep::kChanged
                             : opened == plat::kOtherVolume ? EraseStep::kMounted
                                                            : EraseStep::kList;
            Fail(step, Shown(e.name.c_str()));
            failed = true;
            stop = !m_bKeepGoing;
            continue;
        }
        // A listing without ids: the folder is known by the object that was opened and
        // emptied, so that only that object is removed afterwards.
        plat::ObjectId id = e.id;
        plat::ObjectInfo subInfo;
        if (id.file == 0 && plat::DescribeFolder(sub, &subInfo) == 0) id = subInfo.id;
        Level* down = new (std::nothrow) Level{sub, Shown(e.name.c_str()), e.name, id, level};
        if (!down) {
            plat::CloseFolder(sub);
            Fail(EraseStep::kMemory, Shown(e.name.c_str()), 0);
            failed = true;
            stop = true;
            continue;
        }
        level = down;
    }
    while (level) {
        Level* up = level->up;
        plat::CloseFolder(level->dir);
        delete level;
        level = up;
    }
    return failed ? 0 : 1;
}

EraseOutcome RunEraseCommand(const char* path, int64_t scheme, int kind, IEraseEvents* events, bool keepGoing,
                             const plat::ObjectId* expected) {
    uint32_t now = static_cast<uint32_t>(plat::TimeNow());
    plat::SeedRandom(plat::ProcessId() ^ now);
    CEraser eraser(events, keepGoing);
    if (!path) return EraseOutcome();
    int result = kind == 0 ? eraser.EraseFile(path, scheme, expected) : eraser.EraseFolder(path, scheme);
    EraseOutcome outcome = eraser.Outcome();
    // The result decides: a walk that kept going may have noted failures and still end in one.
    outcome.ok = result == 1;
    return outcome;
}

int RunErase(const char* path, int scheme, int kind, IEraseEvents* events) {
    return RunEraseCommand(path, scheme, kind, events, false).ok ? 1 : 0;
}
