// The walk of a folder command, inside the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eraser.h"
#include "handles.h"

// One walk below a chosen folder, depth first. Its levels are the open folders from the
// chosen one down to the one being listed, each owning its folder; a level goes (and its
// folder closes) when its listing ends.
class FolderWalk {
public:
    FolderWalk(CEraser* eraser, int64_t scheme) : m_eraser(*eraser), m_scheme(scheme) {}
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Returns 1 when the walk ran to its end, 0 when anything failed (see CEraser::EraseFolder).
    int Run(const char* folder);

private:
    struct Level {
        plat::FolderHandle dir;
        std::string shown;  // the folder's path as the user would write it
        std::string name;   // its name in the level above
        plat::ObjectId id;  // the object the level above listed under that name
        // Something below stays (a failure let pass, a sub-folder that stayed): the folder
        // cannot be empty, and its removal failing for that says nothing new.
        bool keptBelow;
    };

    // Takes on a newly opened folder as the deepest level. False when memory is short.
    bool Enter(plat::FolderHandle dir, const std::string& shown, const std::string& name, const plat::ObjectId& id);
    // Ends the deepest level: closes its folder and removes it from the level above.
    void Leave();
    // Removes the emptied sub-folder `done` from the deepest level if it is still the folder
    // the walk emptied. One that stays is noticed, not failed: the walk goes on.
    void RemoveSubFolder(const Level& done);
    // A failure was let pass at the deepest level (or ends the walk without keep-going).
    void FailedHere();
    void Step(const plat::Entry& e);

    CEraser& m_eraser;
    int64_t m_scheme;
    std::vector<Level> m_levels;
    bool m_failed = false;  // some failure was let pass (keep-going)
    bool m_stop = false;
};
