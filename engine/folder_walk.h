// The walk of a folder command, inside the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "eraser.h"
#include "handles.h"

// One walk below a chosen folder, depth first. Its levels are the folders from the chosen one
// down to the one being listed; a level goes when its listing ends. Only a bounded number of
// the levels keep their folder open, so no depth of tree runs out of descriptors or handles:
// a level whose folder was closed is opened again, name by name from the nearest open level
// above it, each name checked against the object seen on the way down.
class FolderWalk {
public:
    // At most this many folders are open at once (a level whose object is known only by
    // its open folder stays open beyond it).
    static const size_t kOpenFolders = 32;
    // The streams a folder's fill grows: one over its base record, one over the record its
    // index root went to when the base ran out of room.
    static const int kFolderFills = 2;

    FolderWalk(CEraser* eraser, int64_t scheme) : m_eraser(*eraser), m_scheme(scheme) {}
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Returns 1 when the walk ran to its end, 0 when anything failed (see CEraser::EraseFolder).
    int Run(const char* folder);

private:
    struct Level {
        plat::FolderHandle dir;  // empty while the folder is closed
        std::string name;        // its name in the level above
        plat::ObjectId id;       // the object the level above listed under that name
        size_t shownEnd;         // its shown path is m_shown up to here
        // Something below stays (a failure let pass, a sub-folder that stayed): the folder
        // cannot be empty, and its removal failing for that says nothing new.
        bool keptBelow;
        // Names this level dealt with that may still be listed (failures, sub-folders that
        // stayed): a listing begun again after a reopen skips them, so nothing is tried or
        // counted twice. Made at the first such name.
        std::unique_ptr<std::unordered_set<std::string>> done;
    };

    // Takes on a newly opened folder as the deepest level. False when memory is short.
    bool Enter(plat::FolderHandle dir, const std::string& name, const plat::ObjectId& id);
    // Ends the deepest level and removes its folder from the level above.
    void Leave();
    // Opens the deepest level's folder again when it was closed. False when it could not be
    // reached as the object seen on the way down; that is failed and the levels that cannot
    // be reached are gone.
    bool Reopen();
    // Counts an opened folder and closes another when too many are open.
    void Opened(size_t level);
    // Removes the emptied sub-folder `done` from the deepest level if it is still the folder
    // the walk emptied. One that stays is noticed, not failed: the walk goes on.
    void RemoveSubFolder(const Level& done, const std::string& shown);
    // Writes over the unused tails of the records of the emptied folder `name` (NTFS), with
    // streams grown on it; made[] names them, for their removal should the folder stay.
    void FillFolderTail(plat::Folder parent, plat::Object obj, const char* name, const std::string& shown,
                        std::string made[]);
    // Removes the streams FillFolderTail grew on a folder that stays.
    void DropFills(plat::Folder parent, plat::Object obj, const char* name, const std::string& shown,
                   const std::string made[]);
    // The chosen folder stays: its records' tails are written over once it is emptied.
    void FillChosenFolder(const char* folder, const plat::ObjectId& id);
    // A failure was let pass at the deepest level (or ends the walk without keep-going).
    void FailedHere();
    // `name` of the deepest level was dealt with and may still be listed there.
    void Keep(Level* level, const std::string& name);
    std::string ShownOf(size_t level) const { return m_shown.substr(0, m_levels[level].shownEnd); }
    void Step(const plat::Entry& e);

    CEraser& m_eraser;
    int64_t m_scheme;
    std::vector<Level> m_levels;
    std::vector<size_t> m_open;  // the levels whose folder is open, shallowest first
    std::string m_shown;         // the deepest level's path as the user would write it
    bool m_shownGiven = false;   // the eraser's shown folder is the deepest level's
    bool m_failed = false;       // some failure was let pass (keep-going)
    bool m_stop = false;
};
