// The platform functions as the programs link them: the system's own calls (sys.h) and
// nothing else. The test binaries link seam/seam.cpp in their place.
#include "sys.h"

namespace plat {

void RaceCheckpoint(RacePoint, const char*) {}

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

}  // namespace plat
