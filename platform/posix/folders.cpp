// POSIX: folders opened as O_DIRECTORY|O_NOFOLLOW descriptors, and their listing.
#include "internal.h"

namespace plat {

using namespace posix;

namespace {
// FUSE_UNKNOWN_INO: the number FUSE's library lists an entry under when it knows none.
const uint64_t kFuseUnknownIno = 0xffffffffu;
}  // namespace

// ---------------------------------------------------------------- folders

namespace posix {
Status MakeFolder(Fd fd, Folder* out, ObjectInfo* info) {
    struct stat s;
    if (::fstat(fd, &s) != 0) return Fail();
    FolderState* f = new (std::nothrow) FolderState;
    if (!f) return Fail(ENOMEM);
    struct statfs fs;
    f->fd = std::move(fd);
    f->dir = nullptr;
    f->dev = s.st_dev;
    // Only a FUSE file system can be ntfs-3g, and only its stream interface answers the
    // stream list on a folder; any other file system would take "name:stream" for a new
    // file of that name. A folder this process may not read (or reaches only for path use)
    // cannot be asked: whether its files have streams is then asked of each file.
    f->streams = kNoStreams;
    if (::fstatfs(f->fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == FUSE_SUPER_MAGIC) {
        char path[64];
        ssize_t n = ::fgetxattr(f->fd, "ntfs.streams.list", nullptr, 0);
        if (n < 0 && errno == EBADF && FdPath(f->fd, path, sizeof path)) n = ::getxattr(path, "ntfs.streams.list", nullptr, 0);
        f->streams = n >= 0 ? kStreams : errno == ENODATA || errno == ENOTSUP ? kNoStreams : kStreamsUnknown;
    }
    MountOf m = MountOfFd(f->fd);
    f->mountIdKnown = m.idKnown;
    f->mountId = m.id;
    if (info) Fill(s, info);
    *out = f;
    return {};
}
}  // namespace posix

Status OpenFolder(const char* path, Folder* out, ObjectInfo* info) {
    *out = nullptr;
    if (!path || !path[0]) return Fail(ENOENT);
    // O_NOFOLLOW guards the last part only: that is the folder the user named, and a link
    // there would lead the walk out of the tree the user meant.
    Fd fd(::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0) return Fail(errno == ELOOP ? ENOTDIR : errno);
    return MakeFolder(std::move(fd), out, info);
}

Status OpenParent(const char* path, Folder* out, std::string* leaf) {
    *out = nullptr;
    if (!path || !path[0]) return Fail(ENOENT);
    size_t len = std::strlen(path);
    if (path[len - 1] == '/') return Fail(EISDIR);
    const char* sep = std::strrchr(path, '/');
    std::string parent;
    if (!sep) parent = ".";
    else if (sep == path) parent = "/";
    else parent.assign(path, static_cast<size_t>(sep - path));
    const char* name = sep ? sep + 1 : path;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return Fail(EISDIR);
    // For path use only: the folder of a named file needs to be entered, not listed, as
    // with rm (a folder of mode 0733 holds files its non-owners may erase).
    Fd fd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0) return Fail();
    leaf->assign(name);
    return MakeFolder(std::move(fd), out, nullptr);
}

Status OpenSubFolder(Folder parent, const char* name, const ObjectId& seen, Folder* out) {
    *out = nullptr;
    Fd fd(::openat(parent->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0) {
        // A link (ELOOP) or something else (ENOTDIR) took the folder's place.
        if (errno == ELOOP || errno == ENOTDIR) {
            return Failure(kChanged, errno);
        }
        return Fail();
    }
    struct stat s;
    if (::fstat(fd, &s) != 0) return Fail();
    MountOf m = MountOfFd(fd);
    if (s.st_dev != parent->dev || m.root || (m.idKnown && parent->mountIdKnown && m.id != parent->mountId)) {
        return Failure(kOtherVolume, EXDEV);
    }
    if (seen.file != 0 && static_cast<uint64_t>(s.st_ino) != seen.file) {
        return Failure(kChanged, ESTALE);
    }
    return MakeFolder(std::move(fd), out, nullptr);
}

void CloseFolder(Folder f) {
    if (!f) return;
    // The listing took the folder's descriptor over: closedir closes it, and the owner lets
    // it go first. Otherwise the owner closes it as the folder goes.
    if (f->dir) {
        (void)f->fd.Release();
        ::closedir(f->dir);
    }
    delete f;
}

Status sys::ReadFolder(Folder f, Entry* e, bool* end) {
    *end = false;
    if (!f->dir) {
        // The listing reads through the folder's own descriptor, which the relative calls go
        // on using (they do not move its position): a walk holds one descriptor per open
        // folder, not two.
        f->dir = ::fdopendir(f->fd);
        if (!f->dir) return Fail();
    }
    for (;;) {
        errno = 0;
        struct dirent* d = ::readdir(f->dir);
        if (!d && errno == 0) *end = true;
        if (!d) return errno == 0 ? Status() : Fail();
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        e->name.assign(d->d_name);
        e->id.volume = static_cast<uint64_t>(f->dev);
        e->id.file = static_cast<uint64_t>(d->d_ino);
        // FUSE's library lists every entry with this number when its file system keeps no
        // numbers of its own (exfat-fuse and fusefat among them): an open of the entry then
        // shows another, the node the library gives the name at its first look-up, and the
        // listing's number would match nothing. The entry is then known as a look at the
        // name without following a link finds it, and the open, the rename and the removal
        // are checked against that object. The number decides, not the volume: ext4, XFS,
        // btrfs and ntfs-3g (a FUSE volume too) list every entry under its own number, and a
        // look per entry is a round trip to the driver on ntfs-3g; where this number is
        // an object's own, the look finds the same one. A listing whose numbers are made up
        // otherwise leaves each entry as changed, never erases another object.
        const bool numberUnknown = static_cast<uint64_t>(d->d_ino) == kFuseUnknownIno;
        switch (numberUnknown ? static_cast<unsigned>(DT_UNKNOWN) : static_cast<unsigned>(d->d_type)) {
        case DT_REG: e->kind = kObjectFile; break;
        case DT_DIR: e->kind = kObjectFolder; break;
        case DT_LNK: e->kind = kObjectLink; break;
        case DT_UNKNOWN: {
            // Some file systems do not tell the type in the listing.
            struct stat s;
            if (::fstatat(f->fd, d->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) {
                e->kind = kObjectMissing;
            } else {
                e->kind = KindOf(s.st_mode);
                e->id.file = static_cast<uint64_t>(s.st_ino);
            }
            break;
        }
        default: e->kind = kObjectOther; break;
        }
        return {};
    }
}

Status sys::NameExists(Folder f, const char* name, bool* taken) {
    *taken = false;
    struct stat s;
    if (::fstatat(f->fd, name, &s, AT_SYMLINK_NOFOLLOW) == 0 || errno == EACCES) {
        // Something this process may not look at still takes the name.
        *taken = true;
        return {};
    }
    // Any other failure says nothing about it.
    return errno == ENOENT ? Status() : Fail();
}

}  // namespace plat
