// POSIX: the system's root is the object "/" names, compared by device and inode, since no
// spelling of a path tells it.
#include "root.h"

#include <errno.h>
#include <sys/stat.h>

namespace plat {

Status IsSystemRoot(const char* path, bool* isRoot) {
    struct stat root, seen;
    *isRoot = false;
    if (!path) return Status::Failed(EINVAL);
    if (::stat("/", &root) != 0 || ::stat(path, &seen) != 0) return Status::Failed(errno);
    *isRoot = seen.st_dev == root.st_dev && seen.st_ino == root.st_ino;
    return {};
}

}  // namespace plat
