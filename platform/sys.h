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

int Write(int fd, const void* data, unsigned n);
int WriteAt(int fd, const void* data, unsigned n, int64_t offset);
int64_t Seek(int fd, int64_t offset);
FlushResult Flush(int fd);
int TruncateToZero(int fd);
int Close(int fd);
void* Alloc(size_t n);
int ReadFolder(Folder f, Entry* e);
int NameExists(Folder f, const char* name);
int RenameObject(Folder f, Object o, const char* oldName, const char* newName);
int CreateFileIn(Folder f, const char* name, int* fd);
int CreateScratchFile(Folder f, const char* name, int* fd);
int64_t FreeBytes(Folder f);
int SyncFileSystem(Folder f);
int CountShadowCopies();
int FindSyncRoot(const char* path, SyncRoot* root);

// Records err as the reason LastError gives for the failure being reported; returns kFailed.
// For a layer that fails a call without making it.
int NoteError(int err);

}  // namespace sys
}  // namespace plat
