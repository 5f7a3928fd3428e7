// The platform functions as the programs link them: the system's own calls (sys.h) and
// nothing else. The test binaries link seam/seam.cpp in their place.
#include "sys.h"

namespace plat {

void RaceCheckpoint(RacePoint, const char*) {}

int Write(int fd, const void* data, unsigned n) { return sys::Write(fd, data, n); }
int WriteAt(int fd, const void* data, unsigned n, int64_t offset) { return sys::WriteAt(fd, data, n, offset); }
int64_t Seek(int fd, int64_t offset) { return sys::Seek(fd, offset); }
FlushResult Flush(int fd) { return sys::Flush(fd); }
int TruncateToZero(int fd) { return sys::TruncateToZero(fd); }
int Close(int fd) { return sys::Close(fd); }
void* Alloc(size_t n) { return sys::Alloc(n); }
int ReadFolder(Folder f, Entry* e) { return sys::ReadFolder(f, e); }
int NameExists(Folder f, const char* name) { return sys::NameExists(f, name); }
int RenameObject(Folder f, Object o, const char* oldName, const char* newName) {
    return sys::RenameObject(f, o, oldName, newName);
}
int CreateFileIn(Folder f, const char* name, int* fd) { return sys::CreateFileIn(f, name, fd); }
int CreateScratchFile(Folder f, const char* name, int* fd) { return sys::CreateScratchFile(f, name, fd); }
int64_t FreeBytes(Folder f) { return sys::FreeBytes(f); }
int SyncFileSystem(Folder f) { return sys::SyncFileSystem(f); }
int CountShadowCopies() { return sys::CountShadowCopies(); }
int FindSyncRoot(const char* path, SyncRoot* root) { return sys::FindSyncRoot(path, root); }

}  // namespace plat
