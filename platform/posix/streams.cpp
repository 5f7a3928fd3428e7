// POSIX: a file's alternate data streams on ntfs-3g (streams_interface=windows), listed
// through the "ntfs.streams.list" attribute and opened as "file:name" in the file's folder.
#include <atomic>
#include <mutex>
#include <vector>

#include "internal.h"
#include "common/stream_list.h"
#include "common/stream_walk.h"

namespace plat {

using namespace posix;

// ---------------------------------------------------------------- streams

namespace posix {
// Any non-null value: the extended attribute call always exists here.
char g_queryMarker;
}  // namespace posix

StreamQuery LookupStreamQuery() { return &g_queryMarker; }

// ---------------------------------------------------------------- descriptors bound to a path

// ntfs-3g is a file system of paths: the kernel hands it each write, cut and sync of an open
// "file:stream" as that name in its folder, which it looks up anew every time. Once the file
// is renamed away and another file renamed to its name, the same descriptor writes the other
// file's stream. (A descriptor of the file itself follows the file: FUSE keeps track of a
// renamed node; a stream's name is a node of its own, which no rename of the file moves.) So
// each such descriptor is remembered with the object its open was checked against, and every
// change through it looks first.
namespace {
struct BoundFd {
    int fd;
    dev_t dev;
    ino_t ino;  // 0: a free slot (no file of a volume has inode 0)
};
// More than an erase ever holds open at once: a stream of the file and the tail fill's.
const int kBoundSlots = 64;
BoundFd g_bound[kBoundSlots] = {};
std::atomic<int> g_boundCount{0};  // no lock and no search while none is bound (main data)
std::mutex g_boundLock;
}  // namespace

namespace posix {

Status Bind(int fd, const struct stat& checked) {
    std::lock_guard<std::mutex> hold(g_boundLock);
    for (BoundFd& b : g_bound) {
        if (b.ino != 0) continue;
        b = BoundFd{fd, checked.st_dev, checked.st_ino};
        ++g_boundCount;
        return {};
    }
    return Fail(EMFILE);
}

void Unbind(int fd) {
    if (g_boundCount.load() == 0) return;
    std::lock_guard<std::mutex> hold(g_boundLock);
    for (BoundFd& b : g_bound) {
        if (b.ino == 0 || b.fd != fd) continue;
        b = BoundFd{0, 0, 0};
        --g_boundCount;
        return;
    }
}

// The look cannot close the window: between its answer and the change, the name can still be
// taken by another file, and ntfs-3g then carries the change out on that file's stream. A
// file system of paths offers nothing that pins the object for the next request, and the
// write's own lookup of the name comes after the look's answer. Measured through ntfs-3g on
// a loaded two-core machine: a look is one FUSE round trip of 50-100 us, a 16-byte write
// 90-180 us, a 1 MiB write 22-32 ms; a swap inside one write (ntfs_streams_test)
// costs the other file's stream that one write and no more. What the looks give is that no
// swap lasts past the change it came in: the look before every later change and the one
// after each pass (Flush) tell it, and the erase fails as changed.
Status StillBound(int fd, bool beforeChange) {
    if (g_boundCount.load() == 0) return {};
    dev_t dev = 0;
    ino_t ino = 0;
    {
        std::lock_guard<std::mutex> hold(g_boundLock);
        for (const BoundFd& b : g_bound) {
            if (b.ino != 0 && b.fd == fd) {
                dev = b.dev;
                ino = b.ino;
                break;
            }
        }
    }
    if (ino == 0) return {};
    if (beforeChange) RaceCheckpoint(kRaceInWrite, "");
    // Forced past the kernel's cache of the stream's attributes: ntfs-3g resolves the
    // descriptor's path again and answers with the inode of the file that name reaches.
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_TYPE | STATX_INO, &sx) != 0)
        return errno == ENOENT ? Failure(kChanged, ESTALE) : Fail();
    if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != dev || sx.stx_ino != ino || !S_ISREG(sx.stx_mode))
        return Failure(kChanged, ESTALE);
    return {};
}

}  // namespace posix

Status QueryStreams(StreamQuery, Folder f, Object o, StreamList* list) {
    list->length = 0;
    list->data = nullptr;
    // ntfs-3g mounted with streams_interface=windows lists the streams here; no other kind of
    // file system has the attribute, so it is not asked.
    if (f->streams == kNoStreams || !S_ISREG(o->st.st_mode)) return {};
    // Any failure from here on may hide streams: the caller must not take it for none.
    char path[64];
    if (!FdPath(o->fd, path, sizeof path)) return Fail();
    // A list that does not fit (ntfs-3g says E2BIG, others ERANGE) is asked for again with
    // twice the room: a stream left out of the list would never be overwritten. The kernel
    // passes no attribute longer than XATTR_SIZE_MAX, so a longer list cannot be read at all
    // and the query fails with E2BIG.
    for (size_t room = kStreamListBytes; room <= kStreamListLimit && room <= XATTR_SIZE_MAX; room *= 2) {
        Allocated<unsigned char> buffer = Allocate<unsigned char>(room);
        if (!buffer) return Fail(ENOMEM);
        ssize_t n = ::getxattr(path, "ntfs.streams.list", buffer.get(), room);
        if (n >= 0) {
            // The list's own: FreeStreamList frees it.
            list->data = buffer.release();
            list->length = static_cast<size_t>(n);
            o->streams = true;
            return {};
        }
        // The file system keeps no streams (ext4, tmpfs or ntfs-3g without its interface say
        // so): nothing is hidden.
        if (errno == ENODATA || errno == ENOTSUP) return {};
        if (errno != E2BIG && errno != ERANGE) return Fail();
    }
    return Fail(E2BIG);
}

void FreeStreamList(StreamList* list) {
    Free(list->data);
    list->data = nullptr;
    list->length = 0;
}

void ForEachStream(const StreamList& list, const char* fileName, StreamFn fn, void* ctx) {
    if (!list.data || list.length == 0 || !fileName) return;
    // Room for the file's name joined to the longest name the list can hold: no stream is
    // passed over for want of room. Without that room every stream is told as unnamed.
    size_t size = std::strlen(fileName) + list.length + 2;
    Allocated<char> out = Allocate<char>(size);
    WalkStreamNames(reinterpret_cast<const char*>(list.data), list.length, fileName, out.get(), out ? size : 0, fn,
                    ctx);
}

// The names are "file:name", opened relative to the file's folder.
Status ListStreams(Folder f, Object o, const char* fileName, std::vector<std::string>* names) {
    return CollectStreams(LookupStreamQuery(), f, o, fileName, names);
}

Status OpenStream(Folder f, Object o, const std::string& stream, bool forWriting, int* fd) {
    *fd = -1;
    if (stream.empty() || stream.find('\0') != std::string::npos) return Fail(EINVAL);
    Fd opened(::openat(f->fd, stream.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (opened < 0) return Fail();
    // ntfs-3g gives a stream the inode number of its file: a stream of any other file that
    // took the name meanwhile is refused.
    struct stat s;
    if (::fstat(opened, &s) != 0 || !S_ISREG(s.st_mode) || s.st_dev != o->st.st_dev || s.st_ino != o->st.st_ino) {
        return Fail(ESTALE);
    }
    int flags = ::fcntl(opened, F_GETFL);
    if (flags >= 0) ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
    if (forWriting) {
        Status bound = Bind(opened, s);
        if (!bound.ok()) return bound;
    }
    *fd = opened.Release();
    return {};
}

// ntfs-3g has no removal by descriptor: the name goes, after the look that it still reaches
// this very file (a stream has its file's inode there).
Status RemoveListedStream(Folder f, Object o, const std::string& stream) {
    if (stream.empty() || stream.find('\0') != std::string::npos) return Fail(EINVAL);
    struct stat s;
    if (::fstatat(f->fd, stream.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return Fail();
    if (!S_ISREG(s.st_mode) || s.st_dev != o->st.st_dev || s.st_ino != o->st.st_ino) return Failure(kChanged, ESTALE);
    return ::unlinkat(f->fd, stream.c_str(), 0) == 0 ? Status() : Fail();
}

bool HasNamedStreams(Folder f, Object o) {
    return (f->streams == kStreams || o->streams) && (S_ISREG(o->st.st_mode) || S_ISDIR(o->st.st_mode));
}

namespace posix {
// The one-letter names a stream of ours may take.
const char kStreamLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
}  // namespace posix

Status CreateStream(Folder f, Object o, const char* fileName, int* fd, std::string* made) {
    *fd = -1;
    if (!HasNamedStreams(f, o)) return Fail(ENOTSUP);
    // A one-letter name keeps the attribute's header short, so its value reaches further
    // into the record; a name still there from before is passed over.
    for (const char* c = kStreamLetters; *c; ++c) {
        std::string name = std::string(fileName) + ":" + *c;
        Fd w(::openat(f->fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
        if (w < 0 && errno == EEXIST) continue;
        if (w < 0) return Fail();
        struct stat s;
        if (::fstat(w, &s) != 0 || s.st_dev != o->st.st_dev || s.st_ino != o->st.st_ino) {
            // Not a stream of this object: whatever took its name got a new stream, or a new
            // file of that name was made; neither is written.
            return Fail(ESTALE);
        }
        Status bound = Bind(w, s);
        if (!bound.ok()) return bound;
        if (made) made->assign(1, *c);
        *fd = w.Release();
        return {};
    }
    return Fail(EEXIST);
}

Status RemoveStream(Folder f, Object o, const char* fileName, const std::string& made) {
    if (!HasNamedStreams(f, o) || made.size() != 1) return Fail(EINVAL);
    std::string name = std::string(fileName) + ":" + made;
    struct stat s;
    // Only a stream of this very object goes.
    if (::fstatat(f->fd, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return Fail();
    if (s.st_dev != o->st.st_dev || s.st_ino != o->st.st_ino) return Fail(ESTALE);
    return ::unlinkat(f->fd, name.c_str(), 0) == 0 ? Status() : Fail();
}

}  // namespace plat
