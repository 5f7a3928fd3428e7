// POSIX (Linux) implementation of the platform layer.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform.h"
#include "stream_walk.h"

namespace plat {

const char kSep = '/';
Hooks g_hooks = {};

int OpenWrite(const char* path, int* fd) {
    *fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    return *fd < 0 ? -1 : 0;
}

int Write(int fd, const void* data, unsigned n) {
    if (g_hooks.write) return g_hooks.write(fd, data, n);
    ssize_t r;
    do {
        r = ::write(fd, data, n);
    } while (r < 0 && errno == EINTR);
    return static_cast<int>(r);
}

int Read(int fd, void* data, unsigned n) {
    ssize_t r;
    do {
        r = ::read(fd, data, n);
    } while (r < 0 && errno == EINTR);
    return static_cast<int>(r);
}

int64_t Seek(int fd, int64_t offset) {
    if (g_hooks.seek) return g_hooks.seek(fd, offset);
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
}

FlushResult Flush(int fd) {
    if (g_hooks.flush) return g_hooks.flush(fd);
    if (::fsync(fd) == 0) return kFlushOk;
    // EINVAL and EROFS: this kind of file cannot be synchronised at all.
    return (errno == EINVAL || errno == EROFS) ? kFlushUnsupported : kFlushFailed;
}

int TruncateToZero(int fd) {
    if (g_hooks.truncate) return g_hooks.truncate(fd);
    return ::ftruncate(fd, 0) == 0 ? 0 : -1;
}

int Close(int fd) { return ::close(fd) == 0 ? 0 : -1; }

int StatPath(const char* path, PathStatus* st) {
    struct stat s;
    if (!path || ::lstat(path, &s) != 0) return -1;
    st->isLink = S_ISLNK(s.st_mode);
    st->isRegular = S_ISREG(s.st_mode);
    st->isDirectory = S_ISDIR(s.st_mode);
    st->size = s.st_size;
    return 0;
}

int RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // The file system refuses the flag (FUSE file systems among them). link() never replaces
    // either; directories cannot be linked, and are renamed only after a fresh check.
    struct stat s;
    if (::lstat(from, &s) != 0) return -1;
    if (!S_ISDIR(s.st_mode)) {
        if (::link(from, to) != 0) return -1;
        if (::unlink(from) != 0) {
            ::unlink(to);
            return -1;
        }
        return 0;
    }
    if (::lstat(to, &s) == 0 || errno != ENOENT) return -1;
    return ::rename(from, to) == 0 ? 0 : -1;
}

int RemoveFile(const char* path) { return ::unlink(path) == 0 ? 0 : -1; }

int RemoveDir(const char* path) { return ::rmdir(path) == 0 ? 0 : -1; }

int LinkCount(const char* path) {
    struct stat s;
    if (::lstat(path, &s) != 0) return -1;
    return static_cast<int>(s.st_nlink);
}

// ---------------------------------------------------------------- enumeration

namespace {
struct Finder {
    DIR* dir;
    char folder[4096];
};

// Fills data from one directory entry. Returns false when the entry vanished meanwhile.
bool Describe(Finder* f, const struct dirent* d, FindData* data) {
    size_t nameLen = std::strlen(d->d_name);
    if (nameLen >= sizeof data->name) return false;
    char full[4096 + 256];
    std::snprintf(full, sizeof full, "%s/%s", f->folder, d->d_name);
    struct stat s;
    if (::lstat(full, &s) != 0) return false;
    data->attributes = 0;
    if (S_ISDIR(s.st_mode)) data->attributes |= kAttrDirectory;
    if (S_ISLNK(s.st_mode)) data->attributes |= kAttrReparse;
    std::memcpy(data->name, d->d_name, nameLen + 1);
    return true;
}

int Next(Finder* f, FindData* data) {
    for (;;) {
        errno = 0;
        struct dirent* d = ::readdir(f->dir);
        if (!d) return 0;
        if (Describe(f, d, data)) return 1;
    }
}
}  // namespace

FindHandle FindFirst(const char* pattern, FindData* data) {
    // Only "<folder>/*.*" is understood: every entry of the folder.
    size_t len = std::strlen(pattern);
    if (len < 4 || std::strcmp(pattern + len - 4, "/*.*") != 0) return nullptr;
    Finder* f = new (std::nothrow) Finder;
    if (!f) return nullptr;
    size_t folderLen = len - 4;
    if (folderLen == 0) folderLen = 1;  // "/*.*": the root itself
    if (folderLen >= sizeof f->folder) {
        delete f;
        return nullptr;
    }
    std::memcpy(f->folder, pattern, folderLen);
    f->folder[folderLen] = 0;
    // O_NOFOLLOW: a folder that is itself a link is not walked.
    int fd = ::open(f->folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    f->dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!f->dir) {
        if (fd >= 0) ::close(fd);
        delete f;
        return nullptr;
    }
    if (Next(f, data) != 1) {
        ::closedir(f->dir);
        delete f;
        return nullptr;
    }
    return f;
}

int FindNext(FindHandle h, FindData* data) { return Next(static_cast<Finder*>(h), data); }

void FindClose(FindHandle h) {
    Finder* f = static_cast<Finder*>(h);
    ::closedir(f->dir);
    delete f;
}

// ---------------------------------------------------------------- streams

namespace {
// Any non-null value: the extended attribute call always exists here.
char g_queryMarker;
}  // namespace

StreamQuery LookupStreamQuery() { return &g_queryMarker; }

int QueryStreams(StreamQuery, const char* path, StreamList* list) {
    list->length = 0;
    list->data = static_cast<unsigned char*>(Alloc(kStreamListBytes));
    if (!list->data) return -1;
    // ntfs-3g mounted with streams_interface=windows lists the streams here; any other file
    // system has no such attribute, and so no streams to find.
    ssize_t n = ::lgetxattr(path, "ntfs.streams.list", list->data, kStreamListBytes);
    if (n < 0) return -1;
    list->length = static_cast<size_t>(n);
    return 0;
}

void FreeStreamList(StreamList* list) {
    Free(list->data);
    list->data = nullptr;
    list->length = 0;
}

void ForEachStream(const StreamList& list, const char* path, StreamFn fn, void* ctx) {
    char* out = static_cast<char*>(Alloc(kStreamPathChars));
    if (!out) return;
    WalkStreamNames(reinterpret_cast<const char*>(list.data), list.length, path, out, kStreamPathChars, fn, ctx);
    Free(out);
}

int OpenStream(const StreamChar* streamPath, bool forWriting, int* fd) {
    *fd = ::open(streamPath, (forWriting ? O_WRONLY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    return *fd < 0 ? -1 : 0;
}

// ---------------------------------------------------------------- process

void SeedRandom(uint32_t seed) { std::srand(seed); }
int Random() { return std::rand(); }
bool IsAlnumByte(unsigned char c) { return std::isalnum(c) != 0; }
uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }
int64_t TimeNow() { return static_cast<int64_t>(::time(nullptr)); }

void* Alloc(size_t n) {
    if (g_hooks.alloc) return g_hooks.alloc(n);
    return std::malloc(n == 0 ? 1 : n);
}

void Free(void* p) { std::free(p); }

}  // namespace plat
