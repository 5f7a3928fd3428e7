// POSIX: the running user's own state folder and the records kept in it, which a run killed
// before its cleanup leaves for the next run to finish. Nothing in them may come from a folder
// that another user can write: the folder is this user's own, owner-only, and checked so
// before anything in it is read.
#include <sys/file.h>

#include "internal.h"
#include "storage.h"

namespace plat {

using namespace posix;

namespace {

const char kStateName[] = "quelmerase";

// The folder `fd` is a folder of this user's own that nobody else may write; anything else
// (another owner, group or world write, a link in its place) is refused with EPERM.
Status OwnFolder(int fd) {
    struct stat s;
    if (::fstat(fd, &s) != 0) return Fail();
    if (!S_ISDIR(s.st_mode) || s.st_uid != ::geteuid() || (s.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Fail(EPERM);
    return {};
}

// Opens the folder `name` in the folder `at`, making it owner-only when missing; never through
// a link. The descriptor, or none with errno.
Fd OpenOrMake(int at, const char* name) {
    Fd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return Fd();
        fd.Attach(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return fd;
}

// The folder that holds the state folder: root's /var/lib; for another user the folder its
// session names for state ($XDG_STATE_HOME, an absolute path), else ~/.local/state. Root never
// takes it from the environment: what sudo kept of another user's would steer root's run.
std::string StateBase() {
    if (const char* given = sys::StateFolderBase()) return given;
    if (::geteuid() == 0) return "/var/lib";
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return state;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state";
    return "";
}

}  // namespace

Status OpenStateFolder(Folder* out, std::string* shown) {
    *out = nullptr;
    const std::string base = StateBase();
    *shown = base.empty() ? std::string(kStateName) : base + "/" + kStateName;
    if (base.empty()) return Fail(ENOENT);
    // The folders above it that are missing are made as a session would make them (a new
    // account's ~/.local/state); the last step is made and checked by descriptor.
    Fd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at < 0) return Fail();
    size_t from = 1;
    while (from < base.size()) {
        size_t end = base.find('/', from);
        if (end == std::string::npos) end = base.size();
        const std::string part = base.substr(from, end - from);
        from = end + 1;
        if (part.empty() || part == ".") continue;
        Fd next(::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (next < 0 && errno == ENOENT && ::mkdirat(at, part.c_str(), 0700) == 0)
            next.Attach(::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (next < 0) return Fail();
        at = std::move(next);
    }
    Fd fd = OpenOrMake(at, kStateName);
    if (fd < 0) return Fail(errno == ELOOP || errno == ENOTDIR ? EPERM : errno);
    at.Attach(-1);
    if (Status owned = OwnFolder(fd); !owned.ok()) return owned;
    return MakeFolder(std::move(fd), out, nullptr);
}

Status OpenRecord(Folder state, const char* name, bool create, int* fd) {
    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (create) flags |= O_CREAT | O_EXCL;
    *fd = -1;
    Fd opened(::openat(state->fd, name, flags, 0600));
    if (opened < 0) return Fail(errno == ELOOP ? EPERM : errno);
    struct stat s;
    Status r;
    if (::fstat(opened, &s) != 0)
        r = Fail();
    else if (!S_ISREG(s.st_mode) || s.st_uid != ::geteuid() || (s.st_mode & 077) != 0 || s.st_nlink != 1)
        r = Fail(EPERM);
    // The lock lasts as long as the descriptor, and a killed process's goes with it: a record
    // still locked is a run still going.
    else if (::flock(opened, LOCK_EX | LOCK_NB) != 0)
        r = Fail(errno == EWOULDBLOCK ? EBUSY : errno);
    // A record its run removed while this one waited for it names nothing left to do.
    else if (::fstat(opened, &s) != 0 || s.st_nlink == 0)
        r = Fail(ENOENT);
    if (r.ok()) *fd = opened.Release();
    return r;
}

Status AppendRecord(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    return {};
}

namespace {
uint64_t BirthOf(int fd) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return 0;
    return static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec;
}
}  // namespace

Status DescribeFd(int fd, ObjectId* id, uint64_t* born) {
    struct stat s;
    if (::fstat(fd, &s) != 0) return Fail();
    id->volume = static_cast<uint64_t>(s.st_dev);
    id->file = static_cast<uint64_t>(s.st_ino);
    id->fileHigh = 0;
    *born = BirthOf(fd);
    return {};
}

Status Born(Object o, uint64_t* born) {
    *born = BirthOf(o->fd);
    return {};
}

Status FolderBorn(Folder f, uint64_t* born) {
    *born = BirthOf(f->fd);
    return {};
}

Status FolderPath(Folder f, std::string* path) {
    char link[64];
    if (!FdPath(f->fd, link, sizeof link)) return Fail();
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(link, &target[0], target.size());
    if (n < 0) return Fail();
    if (static_cast<size_t>(n) >= target.size()) return Fail(ENAMETOOLONG);
    target.resize(static_cast<size_t>(n));
    // A folder removed meanwhile, or one outside this process's root, has no path to give.
    if (target.empty() || target[0] != '/') return Fail(ENOENT);
    *path = target;
    return {};
}

Status VolumeSerial(Folder f, uint64_t* serial) {
    struct statvfs v;
    if (::fstatvfs(f->fd, &v) != 0) return Fail();
    *serial = static_cast<uint64_t>(v.f_fsid);
    return {};
}

Status RestoreRecordedReserve(Folder f, int64_t recorded, int64_t* restored) {
    *restored = 0;
    int64_t now = -1;
    if (!ReadVolumeReserve(f, &now)) return Fail(ENOTSUP);
    // Another run has it let go now, or the volume keeps its own: not the record's to change.
    if (now != LoweredReserve(f) || recorded <= now) return {};
    // What the system keeps back is bounded by the volume's size: a count of blocks no
    // larger than the device's size in blocks bounds it from above.
    char size[64];
    std::snprintf(size, sizeof size, "/sys/dev/block/%u:%u/size", major(f->dev), minor(f->dev));
    int64_t sectors = 0;
    struct statvfs v;
    if (!ReadNumber(size, &sectors) || sectors <= 0 || ::fstatvfs(f->fd, &v) != 0 || v.f_bsize == 0) return Fail(ENOTSUP);
    const int64_t blocks = sectors * 512 / static_cast<int64_t>(v.f_bsize);
    const int64_t value = std::min(recorded, MostReserve(f, blocks));
    if (value <= now) return {};
    if (!SetVolumeReserve(f, value)) return Fail();
    *restored = value;
    return {};
}

}  // namespace plat
