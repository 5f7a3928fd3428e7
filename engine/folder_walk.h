// The walk below a chosen folder, inside the engine: one walker for the folder erase, the
// scrub's churn of the empty folders below the folder it was given, and the command line's
// count of what a folder erase will meet. The walker lists, opens and climbs; a visitor acts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "eraser.h"
#include "handles.h"
#include "platform.h"

class FolderWalk;

// What a walk does with what it meets. Every hook runs with the deepest level's folder open.
class FolderVisitor {
public:
    // Where the walk could not go where it meant to.
    enum class Failure {
        kOpen,       // the chosen folder did not open (as the object expected); nothing is walked
        kList,       // the deepest level's listing broke off: that level ends here
        kSubFolder,  // a listed sub-folder did not open as the object listed: it is not walked
        kReopen,     // a closed level could not be reached again as the object seen on the way
                     // down: it and every level below it are gone from the walk
        kMemory,     // memory ran short: the walk stops
    };
    // A sub-folder the walk left, its listing ended.
    struct Left {
        plat::Folder dir;  // still open when the visitor holds left folders, null otherwise
        const std::string& name;
        const plat::ObjectId& id;  // the object the level above listed (or, without ids, opened)
        bool keptBelow;            // FolderWalk::KeptBelow was called while it was the deepest
        const std::string& shown;
    };

    virtual ~FolderVisitor() = default;
    // An entry of the deepest level, listed and not kept there before (FolderWalk::Keep). For
    // a folder, true walks into it.
    virtual bool Found(FolderWalk& walk, const plat::Entry& e) = 0;
    // A sub-folder became the deepest level.
    virtual void Entered(FolderWalk&) {}
    // A sub-folder's listing ended; the level above is the deepest again, and open. Not for the
    // chosen folder, nor once the walk was stopped.
    virtual void LeftFolder(FolderWalk&, const Left&) {}
    // `shown` is the path of what could not be reached (the deepest level's for kList).
    virtual void Failed(FolderWalk& walk, Failure what, const std::string& shown, const plat::Status& status) = 0;
    // True: the folder left stays open through LeftFolder, where the visitor works in it and in
    // its parent at once. The walk holds one folder beyond its bound meanwhile.
    virtual bool HoldsLeftFolders() const { return false; }
};

// One walk below a chosen folder, depth first. Its levels are the folders from the chosen one
// down to the one being listed; a level goes when its listing ends. Only a bounded number of
// the levels keep their folder open, so no depth of tree runs out of descriptors or handles:
// a level whose folder was closed is opened again, name by name from the nearest open level
// above it, each name checked against the object seen on the way down. A sub-folder that
// turned into a link or another object since it was listed, or a volume mounted on it, is
// never walked into.
class FolderWalk {
public:
    // At most this many folders are open at once (a level whose object is known only by
    // its open folder stays open beyond it).
    static const size_t kOpenFolders = 32;

    explicit FolderWalk(FolderVisitor* visitor) : m_visitor(*visitor) {}
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Walks below `folder`, which must be the object `expected` where one is given. Returns
    // false when the chosen folder could not be taken on (told as kOpen or kMemory).
    bool Run(const char* folder, const plat::ObjectId* expected = nullptr);


    // For the visitor, during the walk.
    // The deepest level's open folder, its depth (0 for the chosen folder) and its shown path.
    plat::Folder Here() const { return m_levels.back().dir.get(); }
    size_t Depth() const { return m_levels.size() - 1; }
    const std::string& Shown() const { return m_shown; }
    // True once after each change of the deepest level.
    bool ShownMoved() {
        const bool moved = m_shownMoved;
        m_shownMoved = false;
        return moved;
    }
    // `name` of the deepest level was dealt with and may still be listed there: a listing
    // begun again after a reopen skips it, so nothing is tried or counted twice.
    void Keep(const std::string& name) { Keep(&m_levels.back(), name); }
    // Something below the deepest level stays (a failure let pass, a sub-folder that stayed).
    void KeptBelow() { m_levels.back().keptBelow = true; }
    void Stop() { m_stop = true; }
    bool Stopped() const { return m_stop; }
    // The chosen folder's object.
    const plat::ObjectId& TopId() const { return m_topId; }

private:
    struct Level {
        plat::FolderHandle dir;  // empty while the folder is closed
        std::string name;        // its name in the level above
        plat::ObjectId id;       // the object the level above listed under that name
        size_t shownEnd;         // its shown path is m_shown up to here
        bool keptBelow;
        // The names kept (Keep). Made at the first one.
        std::unique_ptr<std::unordered_set<std::string>> done;
    };

    // Takes on a newly opened folder as the deepest level. False when memory is short.
    bool Enter(plat::FolderHandle dir, const std::string& name, const plat::ObjectId& id);
    // Walks into the listed sub-folder e of the deepest level.
    void Descend(const plat::Entry& e);
    // Ends the deepest level and tells the visitor so.
    void Leave();
    // Opens the deepest level's folder again when it was closed. False when it could not be
    // reached as the object seen on the way down; that is told and the levels that cannot
    // be reached are gone.
    bool Reopen();
    // Counts an opened folder and closes another when too many are open.
    void Opened(size_t level);
    void Keep(Level* level, const std::string& name);
    std::string ShownOf(size_t level) const { return m_shown.substr(0, m_levels[level].shownEnd); }

    FolderVisitor& m_visitor;
    std::vector<Level> m_levels;
    std::vector<size_t> m_open;  // the levels whose folder is open, shallowest first
    std::string m_shown;         // the deepest level's path as the user would write it
    bool m_shownMoved = false;
    bool m_stop = false;
    plat::ObjectId m_topId{};
};
