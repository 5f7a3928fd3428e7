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
