// The engine's calls as the tests make them: the dialog's request for one path, and the
// random rename and removal of what a path names.
#pragma once

#include "erase.h"
#include "eraser.h"

namespace qt {

// Runs the request the dialog builds for `path` (kind 0: a file, else a folder's contents):
// 1 when it succeeded, else 0. A null path erases nothing and succeeds.
int DialogErase(const char* path, int scheme, int kind, IEraseEvents* events);

// Opens the folder that holds the path and the object it names, and gives that object its
// random name and removes it through `eraser`: 1 when both happened, else 0 (a null path, a
// folder or object that cannot be opened, or the eraser's outcome tells why).
int RenameAndRemove(CEraser& eraser, const char* path);

}  // namespace qt
