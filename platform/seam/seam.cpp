// The platform functions as the test binaries link them: each asks its hook (seam.h) and
// makes the system's call (sys.h) when the hook is empty or lets it through; and the system's
// answers inside a primitive (answers.h), each asking the test's stand-in first.
#include "seam.h"

#include <cerrno>

#include "sys.h"
#ifdef _WIN32
#include "win32/internal.h"
#include "win32/removal.h"
#endif

namespace plat {

// Shared by every function below and not locked; as both start empty, each call goes to the system
// until a test sets a hook.
Hooks g_hooks = {};
SystemAnswers g_answers = {};

void ResetHooks() {
    g_hooks = Hooks();
    g_answers = SystemAnswers();
}

// The hook runs inside the call, so whatever it swaps or renames is in place before the code under
// test goes on.
void RaceCheckpoint(RacePoint point, const char* name) {
    if (g_hooks.race) g_hooks.race(point, name);
}

// A hook's failure carries its reason in errno, as the system's would.
Status Write(int fd, const void* data, unsigned n, unsigned* written) {
    if (!g_hooks.write) return sys::Write(fd, data, n, written);
    *written = 0;
    // The hook's result is a byte count, and a short one is still a success: for n = 4096 and an
    // answer of 100, *written is 100 and the caller has the rest to deal with.
    int r = g_hooks.write(fd, data, n);
    if (r < 0) return Status::Failed(errno);
    *written = static_cast<unsigned>(r);
    return {};
}

Status WriteAt(int fd, const void* data, unsigned n, int64_t offset, unsigned* written) {
    // Either hook alone splits the positioned write into Seek and Write, so that the hook is
    // asked; the half without a hook makes the system's call. A failed Seek returns with *written
    // at 0 and nothing written.
    if (!g_hooks.write && !g_hooks.seek) return sys::WriteAt(fd, data, n, offset, written);
    *written = 0;
    Status placed = Seek(fd, offset);
    return placed.ok() ? Write(fd, data, n, written) : placed;
}

Status ReadAt(int fd, void* data, unsigned n, int64_t offset, unsigned* got) {
    if (g_hooks.readAt) {
        // The hook sees the offset, so it can fail one chosen part of a file; 0 lets the real read
        // go ahead.
        int err = g_hooks.readAt(fd, offset);
        if (err != 0) {
            *got = 0;
            return Status::Failed(err);
        }
    }
    return sys::ReadAt(fd, data, n, offset, got);
}

Status Seek(int fd, int64_t offset) {
    if (!g_hooks.seek) return sys::Seek(fd, offset);
    int64_t r = g_hooks.seek(fd, offset);
    // Landing anywhere but the offset asked for is a failure too. Asked for 4096, a hook answering
    // 0 gives Failed(0), because errno is only read for a negative answer.
    if (r != offset) return Status::Failed(r < 0 ? errno : 0);
    return {};
}

// This hook hands back a whole Status and takes the place of the system's flush, so errno plays no
// part.
Status Flush(int fd) { return g_hooks.flush ? g_hooks.flush(fd) : sys::Flush(fd); }

Status TruncateToZero(int fd) {
    if (!g_hooks.truncate) return sys::TruncateToZero(fd);
    if (g_hooks.truncate(fd) < 0) return Status::Failed(errno);
    return {};
}

Status Close(int fd) {
    if (!g_hooks.close) return sys::Close(fd);
    int err = g_hooks.close(fd);
    // The descriptor is really closed even when the hook reports an error, so a simulated failure
    // leaks none; the hook's error then wins over the system's result.
    Status closed = sys::Close(fd);
    return err != 0 ? Status::Failed(err) : closed;
}

void* Alloc(size_t n) { return g_hooks.alloc ? g_hooks.alloc(n) : sys::Alloc(n); }

Status ReadFolder(Folder f, Entry* e, bool* end) {
    *end = false;
    // Extra entries come ahead of the real listing and do not advance it. The hook has to return
    // null at some point, or the caller never reaches the end.
    if (g_hooks.extraEntry) {
        const char* extra = g_hooks.extraEntry();
        if (extra) {
            e->name = extra;
            e->kind = kObjectFile;
            e->id = ObjectId{0, 0};
            return {};
        }
    }
    // Asked only once no extra entry is left, so a test can have entries delivered first and the
    // listing fail after them.
    if (g_hooks.listing) {
        int err = g_hooks.listing();
        if (err != 0) return Status::Failed(err);
    }
    return sys::ReadFolder(f, e, end);
}

Status NameExists(Folder f, const char* name, bool* taken) {
    if (g_hooks.lookup) {
        // On failure *taken is false as well, so the answer means something only when the status
        // is ok.
        int err = g_hooks.lookup();
        if (err != 0) {
            *taken = false;
            return Status::Failed(err);
        }
    }
    return sys::NameExists(f, name, taken);
}

Status RenameObject(Folder f, Object o, const char* oldName, const char* newName) {
    if (g_hooks.rename) {
        int err = g_hooks.rename();
        if (err != 0) return Status::Failed(err);
    }
    return sys::RenameObject(f, o, oldName, newName);
}

Status CreateFileIn(Folder f, const char* name, int* fd) {
    if (g_hooks.create) {
        int err = g_hooks.create(name);
        if (err != 0) {
            *fd = -1;
            return Status::Failed(err);
        }
    }
    return sys::CreateFileIn(f, name, fd);
}

Status CreateScratchFile(Folder f, const char* name, int* fd) {
    // The same hook as in CreateFileIn, so a test can fail both kinds of file by name. The call
    // below goes to the sys layer, past the hooked CreateFileIn, and the hook is asked once per
    // file.
    if (g_hooks.create) {
        int err = g_hooks.create(name);
        if (err != 0) {
            *fd = -1;
            return Status::Failed(err);
        }
    }
    return sys::CreateScratchFile(f, name, fd);
}

// A negative stand-in is a volume that cannot tell.
Status FreeBytes(Folder f, int64_t* bytes) {
    if (!g_hooks.freeBytes) return sys::FreeBytes(f, bytes);
    *bytes = g_hooks.freeBytes();
    // An answer of 0 is a full volume and a success; -1 stays in *bytes and comes with ENOTSUP.
    return *bytes >= 0 ? Status() : Status::Failed(ENOTSUP);
}

Status SyncFileSystem(Folder f) {
    if (g_hooks.sync) {
        int err = g_hooks.sync();
        if (err != 0) return Status::Failed(err);
    }
    return sys::SyncFileSystem(f);
}

// A negative stand-in is a process that may not look.
Status CountShadowCopies(int* count) {
    if (!g_hooks.shadowCopies) return sys::CountShadowCopies(count);
    *count = g_hooks.shadowCopies();
    return *count >= 0 ? Status() : Status::Failed(EACCES);
}

Status FindSyncRoot(const char* path, SyncRoot* root, bool* found) {
    if (!g_hooks.syncRoot) return sys::FindSyncRoot(path, root, found);
    *found = false;
    std::string where, provider;
    int r = g_hooks.syncRoot(path, &where, &provider);
    // Only 1 fills *root and sets *found; 0 is a clean "no sync root", and a negative answer
    // becomes EIO with *root untouched.
    if (r == 1) {
        root->path = where;
        root->provider = provider;
        *found = true;
    }
    return r < 0 ? Status::Failed(EIO) : Status();
}

// ---------------------------------------------------------------- the system's answers

namespace sys {

int ProcFdError() { return g_answers.procFd ? g_answers.procFd() : 0; }

void TellFileId(ObjectId* id) {
    if (g_answers.fileId) g_answers.fileId(id);
}

int32_t ListClassAnswer(int infoClass) { return g_answers.listClass ? g_answers.listClass(infoClass) : 0; }

void TellCloudLook(const ObjectId& id, uint32_t* attributes, uint32_t* reparseTag) {
    if (g_answers.cloudLook) g_answers.cloudLook(id, attributes, reparseTag);
}

int LookPackingOf(Object o, PackLook* look) {
    return g_answers.packLook ? g_answers.packLook(look) : LookPacking(o, look).error();
}

int ControlPackingOf(Object o, PackControl what) {
    return g_answers.packControl ? g_answers.packControl(what) : ControlPacking(o, what).error();
}

int LookStreamPackingOf(int fd, StreamPacking* packing) {
    return g_answers.streamLook ? g_answers.streamLook(packing) : LookStreamPacking(fd, packing).error();
}

int PlainStreamOf(int fd) { return g_answers.streamControl ? g_answers.streamControl() : PlainStream(fd).error(); }

uint32_t TellVolumeFlags(uint32_t flags) {
    // The hook changes this function's own copy of the flags, and without a hook they come back as
    // they were passed.
    if (g_answers.volumeFlags) g_answers.volumeFlags(&flags);
    return flags;
}

const char* StateFolderBase() { return g_answers.stateFolder ? g_answers.stateFolder() : nullptr; }

#ifdef _WIN32
int32_t QueryStreamList(void* query, void* file, void* buffer, uint32_t room, uint32_t* written) {
    if (g_answers.streamList) {
        *written = 0;
        return g_answers.streamList(file, buffer, room, written);
    }
    typedef NTSTATUS(NTAPI * QueryFn)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    IO_STATUS_BLOCK io = {};
    NTSTATUS status = reinterpret_cast<QueryFn>(query)(file, &io, buffer, room, win32::kFileStreamInformation);
    *written = static_cast<uint32_t>(io.Information);
    return status;
}

int32_t OpenStreamBelow(void* file, const wchar_t* name, uint32_t access, uint32_t disposition, uint32_t options,
                        void** stream) {
    *stream = nullptr;
    if (g_answers.streamOpen) return g_answers.streamOpen(file, name, access, disposition, options, stream);
    // Starts null so that *stream holds no stray value if the open fails without setting a handle.
    HANDLE h = nullptr;
    NTSTATUS status = win32::OpenRelative(file, name, access, options, &h, disposition);
    *stream = h;
    return status;
}

LONG SetRemovalInformation(HANDLE h, void* info, ULONG length, ULONG infoClass) {
    if (g_answers.removalSet) return g_answers.removalSet(h, info, length, infoClass);
    return SystemSetInformation(h, info, length, infoClass);
}
#endif

}  // namespace sys

}  // namespace plat
