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

// folder + separator (unless the folder already ends with one) + name, for display only.
std::string Shown(const std::string& folder, const std::string& name) {
    std::string out = folder;
    if (out.empty() || (out.back() != plat::kSep && out.back() != '/')) out += plat::kSep;
    return out + name;
}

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
    // An empty name would name the current folder, which the user never chose.
    if (!folder || folder[0] == 0) return 0;
    plat::Folder top;
    plat::ObjectInfo info;
    if (plat::OpenFolder(folder, &top, &info) != 0) return 0;
    Level* level = new (std::nothrow) Level{top, folder, std::string(), info.id, nullptr};
    if (!level) {
        plat::CloseFolder(top);
        return 0;
    }

    int result = 1;
    plat::Entry e;
    while (level) {
        int r = plat::ReadFolder(level->dir, &e);
        if (r < 0) {
            // A listing that broke off is no walk to its end.
            result = 0;
            break;
        }
        if (r == 0) {
            Level* done = level;
            level = done->up;
            plat::CloseFolder(done->dir);
            if (level) RemoveSubFolder(level->dir, done->name, done->id);
            delete done;
            continue;
        }
        plat::RaceCheckpoint(plat::kRaceListed, e.name.c_str());
        if (e.kind != plat::kObjectFolder) {
            ++m_nFileCount;
            if (m_pCountLabel) {
                char text[32];
                std::snprintf(text, sizeof text, "%d개", m_nFileCount);
                m_pCountLabel->SetText(text);
                m_pCountLabel->ShowFile(Shown(level->shown, e.name).c_str());
            }
            StartBar();
            if (EraseChild(level->dir, e.name.c_str(), e.id, scheme) != 1) {
                result = 0;
                break;
            }
            continue;
        }
        // A sub-folder that turned into a link or another object since it was listed, or a
        // volume mounted on it, is never walked into: the walk fails there.
        plat::Folder sub;
        if (plat::OpenSubFolder(level->dir, e.name.c_str(), e.id, &sub) != 0) {
            result = 0;
            break;
        }
        Level* down = new (std::nothrow) Level{sub, Shown(level->shown, e.name), e.name, e.id, level};
        if (!down) {
            plat::CloseFolder(sub);
            result = 0;
            break;
        }
        level = down;
    }
    while (level) {
        Level* up = level->up;
        plat::CloseFolder(level->dir);
        delete level;
        level = up;
    }
    return result;
}

int RunErase(const char* path, int scheme, int kind, IProgressBar* progress, ICountLabel* countLabel) {
    uint32_t now = static_cast<uint32_t>(plat::TimeNow());
    plat::SeedRandom(plat::ProcessId() ^ now);
    CEraser eraser(progress, countLabel);
    if (!path) return 1;
    if (kind == 0) return eraser.EraseFile(path, scheme);
    return eraser.EraseFolder(path, scheme);
}
