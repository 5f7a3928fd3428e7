// POSIX: the owner's write bit of an object opened with O_PATH, changed through /proc's link
// to that descriptor (fchmod refuses an O_PATH descriptor), or where /proc does not serve it,
// through a read-only descriptor of the name that is checked to be the same object.
#include <sys/stat.h>

#include "internal.h"
#include "writable.h"

namespace plat {

using namespace posix;

Status IsReadOnly(Object o, bool* readOnly) {
    struct stat s;
    if (::fstat(o->fd, &s) != 0) return Fail();
    *readOnly = S_ISREG(s.st_mode) && !(s.st_mode & S_IWUSR);
    return {};
}

Status MakeWritable(Object o) {
    struct stat s;
    if (::fstat(o->fd, &s) != 0) return Fail();
    if (!S_ISREG(s.st_mode)) return Fail(EINVAL);
    if (s.st_mode & S_IWUSR) return {};
    const mode_t mode = (s.st_mode & 07777) | S_IWUSR;
    char path[64];
    if (FdPath(o->fd, path, sizeof path) && ::chmod(path, mode) == 0) return {};
    if (errno == EPERM) return Fail();
    if (!o->folder) return Fail();
    Fd fd(::openat(o->folder, o->name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (fd < 0 && (errno == ELOOP || errno == ENXIO)) return Failure(kChanged);
    if (fd < 0) return Fail();
    struct stat now;
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != s.st_dev || now.st_ino != s.st_ino) {
        return Failure(kChanged, ESTALE);
    }
    return ::fchmod(fd, mode) == 0 ? Status() : Fail();
}

}  // namespace plat
