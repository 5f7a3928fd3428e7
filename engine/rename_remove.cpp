// The last step of every erase: a random name in the same folder, then removal.
#include <cerrno>
#include <new>
#include <string>

#include "eraser.h"
#include "handles.h"
#include "platform.h"
#include "random_name.h"

namespace {

const int kNameLength = 14;

}  // namespace

int CEraser::RenameAndRemoveObject(plat::Folder dir, plat::Object obj, const char* name) {
    int error = 0;
    EraseStep step = RenameRemove(dir, obj, name, &error);
    return step == EraseStep::kNone ? 1 : Fail(step, Shown(name ? name : ""), error);
}

EraseStep CEraser::RenameRemove(plat::Folder dir, plat::Object obj, const char* name, int* error, std::string* nameNow) {
    std::string newName;
    EraseStep step = RandomRename(dir, obj, name, error, &newName);
    if (step == EraseStep::kNone) step = RemoveRenamed(dir, obj, newName, error);
    if (nameNow) {
        // After a change the object's name is not known.
        if (step == EraseStep::kChanged)
            nameNow->clear();
        else
            nameNow->assign(newName.empty() ? (name ? name : "") : newName);
    }
    return step;
}

EraseStep CEraser::RandomRename(plat::Folder dir, plat::Object obj, const char* name, int* error, std::string* newName) {
    *error = 0;
    newName->clear();
    if (!name) return EraseStep::kPath;
    plat::Allocated<char> owned = plat::Allocate<char>(kNameLength + 1);
    char* drawn = owned.get();
    if (!drawn) {
        *error = ENOMEM;
        return EraseStep::kMemory;
    }

    // A whole new name is drawn while anything of the candidate's name exists. Where the
    // rename itself refuses a taken name, its refusal is the look; elsewhere the name is
    // looked up first. A lookup or rename that fails for another reason (a removed disk, a
    // dropped share) would fail the same way for every name drawn.
    plat::Status r;
    for (;;) {
        DrawRandomName(drawn, kNameLength);
        if (!plat::kRenameTellsTaken) {
            bool taken = false;
            r = plat::NameExists(dir, drawn, &taken);
            if (!r.ok()) break;
            if (taken) continue;
        }
        r = plat::RenameObject(dir, obj, name, drawn);
        if (r.outcome() != plat::kNameTaken) break;
    }

    EraseStep step = EraseStep::kNone;
    if (r.ok()) {
        // Fourteen letters fit a string's own room: this takes no memory.
        newName->assign(drawn);
        try {
            m_given.insert(drawn);
        } catch (const std::bad_alloc&) {
            // Unnoted, the name fails the walk as one that cannot be opened if a listing
            // shows it again; nothing is erased twice.
        }
    } else {
        step = r.outcome() == plat::kChanged ? EraseStep::kChanged : EraseStep::kRename;
        *error = r.error();
    }
    return step;
}

EraseStep CEraser::RemoveRenamed(plat::Folder dir, plat::Object obj, const std::string& newName, int* error) {
    *error = 0;
    plat::Status r = plat::RemoveObject(dir, obj, newName.c_str());
    if (r.ok()) return EraseStep::kNone;
    *error = r.error();
    return r.outcome() == plat::kChanged ? EraseStep::kChanged : EraseStep::kRemove;
}
