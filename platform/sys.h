// The system's own calls behind the platform functions that a test build decorates. The
// programs reach them through direct.cpp, which only forwards; the test binaries through
// seam/seam.cpp, which may fail or watch a call first. The files of win32/ and posix/
// implement them; nothing but the platform and its two forwarding layers includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cloud.h"
#include "platform.h"
#include "storage.h"

namespace plat {
namespace sys {

Status Write(int fd, const void* data, unsigned n, unsigned* written);
Status WriteAt(int fd, const void* data, unsigned n, int64_t offset, unsigned* written);
Status ReadAt(int fd, void* data, unsigned n, int64_t offset, unsigned* got);
Status Seek(int fd, int64_t offset);
Status Flush(int fd);
Status TruncateToZero(int fd);
Status Close(int fd);
void* Alloc(size_t n);
Status ReadFolder(Folder f, Entry* e, bool* end);
Status NameExists(Folder f, const char* name, bool* taken);
Status RenameObject(Folder f, Object o, const char* oldName, const char* newName);
Status CreateFileIn(Folder f, const char* name, int* fd);
Status CreateScratchFile(Folder f, const char* name, int* fd);
Status FreeBytes(Folder f, int64_t* bytes);
Status SyncFileSystem(Folder f);
Status CountShadowCopies(int* count);
Status FindSyncRoot(const char* path, SyncRoot* root, bool* found);

}  // namespace sys
}  // namespace plat
