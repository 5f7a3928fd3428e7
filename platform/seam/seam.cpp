// The platform functions as the test binaries link them: each asks its hook (seam.h) and
// makes the system's call (sys.h) when the hook is null or lets it through.
#include "seam.h"

#include <cerrno>

#include "sys.h"

namespace plat {

Hooks g_hooks = {};

void RaceCheckpoint(RacePoint point, const char* name) {
    if (g_hooks.race) g_hooks.race(point, name);
}

int Write(int fd, const void* data, unsigned n) {
    if (!g_hooks.write) return sys::Write(fd, data, n);
    int r = g_hooks.write(fd, data, n);
    if (r < 0) sys::NoteError(errno);
    return r;
}

int WriteAt(int fd, const void* data, unsigned n, int64_t offset) {
    if (!g_hooks.write && !g_hooks.seek) return sys::WriteAt(fd, data, n, offset);
    return Seek(fd, offset) == offset ? Write(fd, data, n) : -1;
}

int64_t Seek(int fd, int64_t offset) {
    if (!g_hooks.seek) return sys::Seek(fd, offset);
    int64_t r = g_hooks.seek(fd, offset);
    if (r < 0) sys::NoteError(errno);
    return r;
}

FlushResult Flush(int fd) {
    if (!g_hooks.flush) return sys::Flush(fd);
    FlushResult r = g_hooks.flush(fd);
    if (r == kFlushFailed) sys::NoteError(errno);
    return r;
}

int TruncateToZero(int fd) {
    if (!g_hooks.truncate) return sys::TruncateToZero(fd);
    int r = g_hooks.truncate(fd);
    if (r < 0) sys::NoteError(errno);
    return r;
}

int Close(int fd) {
    if (!g_hooks.close) return sys::Close(fd);
    int err = g_hooks.close(fd);
    int r = sys::Close(fd);
    return err != 0 ? sys::NoteError(err) : r;
}

void* Alloc(size_t n) { return g_hooks.alloc ? g_hooks.alloc(n) : sys::Alloc(n); }

int ReadFolder(Folder f, Entry* e) {
    if (g_hooks.extraEntry) {
        const char* extra = g_hooks.extraEntry();
        if (extra) {
            e->name = extra;
            e->kind = kObjectFile;
            e->id = ObjectId{0, 0};
            return 1;
        }
    }
    if (g_hooks.listing) {
        int err = g_hooks.listing();
        if (err != 0) return sys::NoteError(err);
    }
    return sys::ReadFolder(f, e);
}

int NameExists(Folder f, const char* name) {
    if (g_hooks.lookup) {
        int err = g_hooks.lookup();
        if (err != 0) return sys::NoteError(err);
    }
    return sys::NameExists(f, name);
}

int RenameObject(Folder f, Object o, const char* oldName, const char* newName) {
    if (g_hooks.rename) {
        int err = g_hooks.rename();
        if (err != 0) return sys::NoteError(err);
    }
    return sys::RenameObject(f, o, oldName, newName);
}

int CreateFileIn(Folder f, const char* name, int* fd) {
    if (g_hooks.create) {
        int err = g_hooks.create(name);
        if (err != 0) {
            *fd = -1;
            return sys::NoteError(err);
        }
    }
    return sys::CreateFileIn(f, name, fd);
}

int CreateScratchFile(Folder f, const char* name, int* fd) {
    if (g_hooks.create) {
        int err = g_hooks.create(name);
        if (err != 0) {
            *fd = -1;
            return sys::NoteError(err);
        }
    }
    return sys::CreateScratchFile(f, name, fd);
}

int64_t FreeBytes(Folder f) { return g_hooks.freeBytes ? g_hooks.freeBytes() : sys::FreeBytes(f); }

int SyncFileSystem(Folder f) {
    if (g_hooks.sync) {
        int err = g_hooks.sync();
        if (err != 0) return sys::NoteError(err);
    }
    return sys::SyncFileSystem(f);
}

int CountShadowCopies() { return g_hooks.shadowCopies ? g_hooks.shadowCopies() : sys::CountShadowCopies(); }

int FindSyncRoot(const char* path, SyncRoot* root) {
    if (!g_hooks.syncRoot) return sys::FindSyncRoot(path, root);
    std::string where, provider;
    int r = g_hooks.syncRoot(path, &where, &provider);
    if (r == 1) {
        root->path = where;
        root->provider = provider;
    }
    return r;
}

}  // namespace plat
