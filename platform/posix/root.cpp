// POSIX: the system's root is the object "/" names, compared by device and inode, since no
// spelling of a path tells it.
#include "root.h"

#include <sys/stat.h>

namespace plat {

int IsSystemRoot(const char* path) {
    struct stat root, seen;
    if (!path || ::stat("/", &root) != 0 || ::stat(path, &seen) != 0) return -1;
    return seen.st_dev == root.st_dev && seen.st_ino == root.st_ino ? 1 : 0;
}

}  // namespace plat
