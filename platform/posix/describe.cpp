// POSIX: what a stat tells of an object, the /proc path back to an open descriptor, the mount
// an object belongs to, and the looks at a path itself.
#include "internal.h"

namespace plat {

using namespace posix;

const char kSep = '/';

namespace posix {

ObjectKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return kObjectFile;
    if (S_ISDIR(mode)) return kObjectFolder;
    if (S_ISLNK(mode)) return kObjectLink;
    return kObjectOther;
}

void Fill(const struct stat& s, ObjectInfo* info) {
    info->kind = KindOf(s.st_mode);
    info->id.volume = static_cast<uint64_t>(s.st_dev);
    info->id.file = static_cast<uint64_t>(s.st_ino);
    info->size = s.st_size;
    info->links = static_cast<uint32_t>(s.st_nlink);
}

// The /proc path that reopens an open descriptor's own inode. False, with the reason in
// errno, when a test made /proc unavailable.
bool FdPath(int fd, char* out, size_t size) {
    if (int err = sys::ProcFdError(); err != 0) {
        errno = err;
        return false;
    }
    std::snprintf(out, size, "/proc/self/fd/%d", fd);
    return true;
}

// The mount an open descriptor's object belongs to, as statx tells it.
MountOf MountOfFd(int fd) {
    MountOf m = {false, false, 0};
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) != 0) return m;
    m.root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    m.idKnown = (sx.stx_mask & STATX_MNT_ID) != 0;
    m.id = sx.stx_mnt_id;
    return m;
}

// The descriptor's status and its mount with one call where statx tells both, else fstat
// with the mount unknown. Returns 0, or -1 with the reason in errno.
int StatWithMount(int fd, struct stat* st, MountOf* m) {
    const unsigned kNeeded = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE;
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kNeeded | STATX_MNT_ID, &sx) == 0 &&
        (sx.stx_mask & kNeeded) == kNeeded) {
        std::memset(st, 0, sizeof *st);
        st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        st->st_ino = sx.stx_ino;
        st->st_mode = sx.stx_mode;
        st->st_nlink = sx.stx_nlink;
        st->st_size = static_cast<off_t>(sx.stx_size);
        m->root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        m->idKnown = (sx.stx_mask & STATX_MNT_ID) != 0;
        m->id = sx.stx_mnt_id;
        return 0;
    }
    *m = MountOfFd(fd);
    return ::fstat(fd, st);
}
}  // namespace posix

// ---------------------------------------------------------------- paths

Status StatPath(const char* path, ObjectInfo* info) {
    struct stat s;
    if (!path) return Fail(EINVAL);
    if (::lstat(path, &s) != 0) return Fail();
    Fill(s, info);
    return {};
}

Status LinkCount(const char* path, int* count) {
    struct stat s;
    *count = -1;
    if (::lstat(path, &s) != 0) return Fail();
    *count = static_cast<int>(s.st_nlink);
    return {};
}

}  // namespace plat
