// The system's own root: a folder whose contents, once erased, leave no system to run. The
// command line and the dialog refuse to walk it unless told otherwise, as rm does.
#pragma once

#include "status.h"

namespace plat {

// *root is true when the path reaches the system's root as an object (POSIX: the folder "/"
// is, so "//", "/./", "/.." and a link to it count too; Windows: the root of the volume that
// holds the Windows folder, and the Windows folder itself), false when it reaches something
// else. Failed when it cannot be looked at (what it then names is no folder the walk could
// open either). Roots of other volumes are not the system's.
Status IsSystemRoot(const char* path, bool* root);

}  // namespace plat
