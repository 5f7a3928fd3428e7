// POSIX: one object below a folder, opened with O_PATH, then its data through /proc, its
// rename and its removal, each checked against the object first opened.
#include "internal.h"

namespace plat {

using namespace posix;

// ---------------------------------------------------------------- objects

Status OpenObject(Folder f, const char* name, Object* out, ObjectInfo* info) {
    *out = nullptr;
    Fd fd(::openat(f->fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0) return Fail();
    ObjectState* o = new (std::nothrow) ObjectState;
    if (!o) return Fail(ENOMEM);
    o->fd = std::move(fd);
    o->folder = f->fd;
    o->name = name;
    o->streams = false;
    MountOf m;
    if (StatWithMount(o->fd, &o->st, &m) != 0) {
        int err = errno;
        delete o;
        return Fail(err);
    }
    // Something mounted over the name (a volume, or a bind mount of a file from elsewhere):
    // its data belongs to whatever was mounted there, never to this folder. The device number
    // decides only where the mount is unknown: overlayfs gives files of a lower layer the
    // device of that layer.
    bool mounted = m.idKnown && f->mountIdKnown ? m.id != f->mountId : o->st.st_dev != f->dev;
    if (m.root || mounted) {
        delete o;
        return Failure(kOtherVolume, EXDEV);
    }
    Fill(o->st, info);
    *out = o;
    return {};
}

Status DescribeFolder(Folder f, ObjectInfo* info) {
    struct stat s;
    if (::fstat(f->fd, &s) != 0) return Fail();
    Fill(s, info);
    return {};
}

Status Describe(Object o, ObjectInfo* info) {
    struct stat s;
    if (::fstat(o->fd, &s) != 0) return Fail();
    Fill(s, info);
    return {};
}

Status OpenData(Object o, int* fd) {
    *fd = -1;
    if (!S_ISREG(o->st.st_mode)) return Fail(EINVAL);
    char path[64];
    Fd w(FdPath(o->fd, path, sizeof path) ? ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1);
    if (w < 0 && errno != EACCES && errno != EPERM && errno != ENOENT) return Fail();
    if (w < 0) {
        // /proc is missing, or refuses this process's own descriptors (a file-system user
        // that differs from the process's owner). The name is opened again instead; the
        // object found there is checked below, and O_NONBLOCK keeps a FIFO from blocking.
        if (!o->folder) return Fail();
        w.Attach(::openat(o->folder, o->name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
        // A link (ELOOP) or a FIFO without a reader (ENXIO) now bears the regular file's name.
        if (w < 0 && (errno == ELOOP || errno == ENXIO)) {
            return Failure(kChanged);
        }
        if (w < 0) return Fail();
    }
    struct stat s;
    if (::fstat(w, &s) != 0) return Fail();
    if (!S_ISREG(s.st_mode) || s.st_dev != o->st.st_dev || s.st_ino != o->st.st_ino) {
        return Failure(kChanged, ESTALE);
    }
    // Writes should wait for the disk like any other: the non-blocking flag was only for
    // the open. Of the flags the open set, only that one is a status flag the call changes.
    ::fcntl(w, F_SETFL, 0);
    *fd = w.Release();
    return {};
}

namespace posix {
// True when `name` in the folder is the open object.
bool NameIs(Folder f, const char* name, Object o) {
    struct stat s;
    return ::fstatat(f->fd, name, &s, AT_SYMLINK_NOFOLLOW) == 0 && s.st_dev == o->st.st_dev &&
           s.st_ino == o->st.st_ino;
}
}  // namespace posix

// Every way below refuses a taken name by itself: the no-replace rename and a link with
// EEXIST, the folder's plain rename after its own look.
const bool kRenameTellsTaken = true;

namespace posix {
// A refusal of the new name as taken, told apart from every other failure.
Status RenameFailed() {
    if (errno != EEXIST) return Fail();
    return Failure(kNameTaken);
}
}  // namespace posix

namespace {
// Gives a name back to the object that was swapped in under it during a rename. The old name
// is free unless something took it since: where the system refuses the no-replace flag, the
// look at it stands in for the flag.
void GiveNameBack(Folder f, const char* newName, const char* oldName) {
    if (::renameat2(f->fd, newName, f->fd, oldName, RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) return;
    struct stat s;
    if (::fstatat(f->fd, oldName, &s, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        ::renameat(f->fd, newName, f->fd, oldName);
    }
}

// A link refused because the file system has no hard links (FAT, exFAT, and FUSE drivers
// without the call), not because of the name or the object.
bool NoLinksHere(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }
}  // namespace

Status sys::RenameObject(Folder f, Object o, const char* oldName, const char* newName) {
    if (!NameIs(f, oldName, o)) {
        return Failure(kChanged, ESTALE);
    }
    RaceCheckpoint(kRaceInRename, oldName);
    if (::renameat2(f->fd, oldName, f->fd, newName, RENAME_NOREPLACE) == 0) {
        if (NameIs(f, newName, o)) return {};
        // Another object was swapped in between the check and the rename: give it its name
        // back and leave it alone.
        GiveNameBack(f, newName, oldName);
        return Failure(kChanged, ESTALE);
    }
    if (errno != EINVAL && errno != ENOSYS) return RenameFailed();
    // The file system refuses the flag (ntfs-3g among them). A link never replaces either:
    // the new name is linked to the open inode itself where the system allows it, then the
    // old name goes once it is seen to still be this object.
    if (!S_ISDIR(o->st.st_mode)) {
        char path[64];
        bool linked = S_ISREG(o->st.st_mode) && FdPath(o->fd, path, sizeof path) &&
                      ::linkat(AT_FDCWD, path, f->fd, newName, AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno == EEXIST) return RenameFailed();
        if (!linked) linked = ::linkat(f->fd, oldName, f->fd, newName, 0) == 0;
        if (!linked && !NoLinksHere(errno)) return RenameFailed();
        if (linked) {
            if (!NameIs(f, newName, o)) {
                ::unlinkat(f->fd, newName, 0);
                return Failure(kChanged, ESTALE);
            }
            if (!NameIs(f, oldName, o) || ::unlinkat(f->fd, oldName, 0) != 0) {
                int err = errno;
                ::unlinkat(f->fd, newName, 0);
                return Fail(err);
            }
            return {};
        }
        // No links either (exfat-fuse, fusefat): the plain rename below, as for a folder.
    }
    // The plain rename replaces what bears the new name, so the name is looked at first: a link
    // refused for the object's sake (protected_hardlinks answers EPERM before it looks at the
    // name) has told nothing about it. Only chance can give the name to another object in
    // between: it was drawn at random and shows nowhere before this rename.
    struct stat s;
    if (::fstatat(f->fd, newName, &s, AT_SYMLINK_NOFOLLOW) == 0) {
        return Failure(kNameTaken, EEXIST);
    }
    if (::renameat(f->fd, oldName, f->fd, newName) != 0) return Fail();
    if (NameIs(f, newName, o)) return {};
    GiveNameBack(f, newName, oldName);
    return Failure(kChanged, ESTALE);
}

Status RemoveObject(Folder f, Object o, const char* name) {
    if (!NameIs(f, name, o)) {
        return Failure(kChanged, ESTALE);
    }
    int flags = S_ISDIR(o->st.st_mode) ? AT_REMOVEDIR : 0;
    RaceCheckpoint(kRaceInRemove, name);
    return ::unlinkat(f->fd, name, flags) == 0 ? Status() : Fail();
}

void CloseObject(Object o) {
    // Its owner closes the descriptor as the state goes.
    delete o;
}

}  // namespace plat
