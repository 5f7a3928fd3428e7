/*
 * Turns a test's plain arguments into engine calls: DialogErase fills an EraseRequest and runs it,
 * while RenameAndRemove opens the parent folder, then the object inside it, and hands both to the
 * eraser.
 */
#include "erase_calls.h"

#include <string>

#include "handles.h"
#include "platform.h"

namespace qt {

int DialogErase(const char* path, int scheme, int kind, IEraseEvents* events) {
    EraseRequest request;
    if (path) {
        RequestTarget target;
        target.path = path;
        request.targets.push_back(target);
    }
    request.mode = kind == 0 ? EraseMode::kFile : EraseMode::kFolder;
    request.scheme = scheme;
    request.readOnly = ReadOnlyFiles::kAsSystem;
    request.checkKinds = false;
    request.checkCopyOnWrite = false;
    return RunRequest(request, events).ok ? 1 : 0;
}

int RenameAndRemove(CEraser& eraser, const char* path) {
    if (!path) return 0;
    // Both handles are locals of this function, so they stay open until the eraser has returned.
    plat::FolderHandle dir;
    std::string leaf;
    if (!plat::OpenParent(path, &dir, &leaf).ok()) return 0;
    plat::ObjectHandle obj;
    plat::ObjectInfo info;
    if (!plat::OpenObject(dir.get(), leaf.c_str(), &obj, &info).ok()) return 0;
    return eraser.RenameAndRemoveObject(dir.get(), obj.get(), leaf.c_str());
}

}  // namespace qt
