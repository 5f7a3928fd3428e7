// The platform functions as the programs link them: the system's own calls (sys.h) and
// answers (answers.h), and nothing else. The test binaries link seam/seam.cpp in their place.
#include "answers.h"
#include "sys.h"
#ifdef _WIN32
#include "win32/internal.h"
#include "win32/removal.h"
#endif

namespace plat {

// Does nothing here, so code that passes a checkpoint simply goes on.
void RaceCheckpoint(RacePoint, const char*) {}

// The sys:: in these forwards is essential: inside plat, the bare name would find the forwarding
// function itself and call it without end.
Status Write(int fd, const void* data, unsigned n, unsigned* written) { return sys::Write(fd, data, n, written); }
Status WriteAt(int fd, const void* data, unsigned n, int64_t offset, unsigned* written) {
    return sys::WriteAt(fd, data, n, offset, written);
}
Status ReadAt(int fd, void* data, unsigned n, int64_t offset, unsigned* got) {
    return sys::ReadAt(fd, data, n, offset, got);
}
Status Seek(int fd, int64_t offset) { return sys::Seek(fd, offset); }
Status Flush(int fd) { return sys::Flush(fd); }
Status TruncateToZero(int fd) { return sys::TruncateToZero(fd); }
Status Close(int fd) { return sys::Close(fd); }
void* Alloc(size_t n) { return sys::Alloc(n); }
Status ReadFolder(Folder f, Entry* e, bool* end) { return sys::ReadFolder(f, e, end); }
Status NameExists(Folder f, const char* name, bool* taken) { return sys::NameExists(f, name, taken); }
Status RenameObject(Folder f, Object o, const char* oldName, const char* newName) {
    return sys::RenameObject(f, o, oldName, newName);
}
Status CreateFileIn(Folder f, const char* name, int* fd) { return sys::CreateFileIn(f, name, fd); }
Status CreateScratchFile(Folder f, const char* name, int* fd) { return sys::CreateScratchFile(f, name, fd); }
Status FreeBytes(Folder f, int64_t* bytes) { return sys::FreeBytes(f, bytes); }
Status SyncFileSystem(Folder f) { return sys::SyncFileSystem(f); }
Status CountShadowCopies(int* count) { return sys::CountShadowCopies(count); }
Status FindSyncRoot(const char* path, SyncRoot* root, bool* found) { return sys::FindSyncRoot(path, root, found); }

namespace sys {

// The hooks from here on either add nothing, returning a fixed value or leaving the caller's
// outputs as they were, or hand the question to the system call.
int ProcFdError() { return 0; }
void TellFileId(ObjectId*) {}
int32_t ListClassAnswer(int) { return 0; }
void TellCloudLook(const ObjectId&, uint32_t*, uint32_t*) {}
// Only the error number goes back, 0 when done; Unpack in storage.cpp makes a Status of it again.
// What was found travels through look.
int LookPackingOf(Object o, PackLook* look) { return LookPacking(o, look).error(); }
int ControlPackingOf(Object o, PackControl what) { return ControlPacking(o, what).error(); }
int LookStreamPackingOf(int fd, StreamPacking* packing) { return LookStreamPacking(fd, packing).error(); }
// UnpackStream does not stop at this number: it looks at the stream again and reports the number
// only if the stream is still not plain.
int PlainStreamOf(int fd) { return PlainStream(fd).error(); }
// Handed back unchanged, so the caller goes on with the flags it passed in.
uint32_t TellVolumeFlags(uint32_t flags) { return flags; }
const char* StateFolderBase() { return nullptr; }

#ifdef _WIN32
// The query arrives as an untyped pointer and is cast back to its real signature, calling
// convention included. The status block starts zeroed, so written is 0 when the call leaves it
// alone.
int32_t QueryStreamList(void* query, void* file, void* buffer, uint32_t room, uint32_t* written) {
    typedef NTSTATUS(NTAPI * QueryFn)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    IO_STATUS_BLOCK io = {};
    // The status is returned raw, for the caller to judge; written is set whatever it says.
    NTSTATUS status = reinterpret_cast<QueryFn>(query)(file, &io, buffer, room, win32::kFileStreamInformation);
    *written = static_cast<uint32_t>(io.Information);
    return status;
}

// The handle starts as null and is stored whatever the status, so stream never keeps an old value.
// Note that OpenRelative takes the disposition last, after the handle.
int32_t OpenStreamBelow(void* file, const wchar_t* name, uint32_t access, uint32_t disposition, uint32_t options,
                        void** stream) {
    HANDLE h = nullptr;
    NTSTATUS status = win32::OpenRelative(file, name, access, options, &h, disposition);
    *stream = h;
    return status;
}

LONG SetRemovalInformation(HANDLE h, void* info, ULONG length, ULONG infoClass) {
    return SystemSetInformation(h, info, length, infoClass);
}
#endif

}  // namespace sys

}  // namespace plat
