// The one interface between the erase engine and the operating system.
// platform_win32.cpp implements it with the C run time and Win32, platform_posix.cpp with POSIX.
// Every function states its return contract; nothing here shows a message or logs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// The path separator of the platform: the only byte that splits a path into directory and name.
extern const char kSep;

// ---------------------------------------------------------------- descriptors

// Opens an existing file for writing in binary mode. Never creates and never truncates:
// the passes must land on the blocks that already hold the data.
// Returns 0 and stores the descriptor in *fd, or non-zero (and *fd = -1) on failure.
int OpenWrite(const char* path, int* fd);

// Writes up to n bytes at the current position. Returns the number written (at least 1)
// or a negative value on failure.
int Write(int fd, const void* data, unsigned n);

// Reads up to n bytes. Returns the number read, 0 at the end, negative on failure.
int Read(int fd, void* data, unsigned n);

// Moves the position to the absolute 64-bit offset. Returns the new position or -1.
int64_t Seek(int fd, int64_t offset);

enum FlushResult {
    kFlushOk = 0,
    kFlushUnsupported = 1,  // the system cannot flush this kind of file; nothing was lost
    kFlushFailed = -1,      // an input/output failure: the written bytes may not be on the disk
};
// Flushes the descriptor's data to the disk.
FlushResult Flush(int fd);

// Cuts the file to zero length. Returns 0 when the length is now zero, negative on failure.
int TruncateToZero(int fd);

// Returns 0 when the descriptor was closed, negative on failure.
int Close(int fd);

// ---------------------------------------------------------------- paths

struct PathStatus {
    bool isRegular;   // a regular file (a link is never reported as one)
    bool isDirectory; // a directory (a link to a directory is not)
    bool isLink;      // a symbolic link or reparse point: never to be written through
    int64_t size;     // length in bytes of a regular file
};
// Status of the path itself, links not followed. Returns 0 when something exists under
// the path, negative otherwise (*st untouched then).
int StatPath(const char* path, PathStatus* st);

// Renames without ever replacing an existing object. Returns 0 on success, negative when
// the rename failed, in particular when something of the new name exists.
int RenameNoReplace(const char* from, const char* to);

// Returns 0 when the file (or link) was removed, non-zero otherwise.
int RemoveFile(const char* path);

// Returns 0 when the empty directory (or directory link) was removed, non-zero otherwise.
int RemoveDir(const char* path);

// Returns the number of names that reach the file's data (1 or more), or -1 when it
// cannot be learned. Opens with attribute access only and full sharing, so a file that
// another process holds open for writing still gives its count.
int LinkCount(const char* path);

// ---------------------------------------------------------------- directory enumeration

enum : uint32_t {
    kAttrDirectory = 0x10,   // FILE_ATTRIBUTE_DIRECTORY
    kAttrReparse = 0x400,    // FILE_ATTRIBUTE_REPARSE_POINT; a symbolic link on POSIX
};

struct FindData {
    uint32_t attributes;
    char name[260];
};

typedef void* FindHandle;

// Opens the enumeration of every entry of a directory. The pattern is the directory, a
// separator and "*.*"; POSIX supports no other pattern. Returns a handle with the first
// entry in *data, or nullptr when the directory cannot be enumerated.
FindHandle FindFirst(const char* pattern, FindData* data);

// Returns 1 with the next entry in *data; any other value means there is no further entry.
int FindNext(FindHandle h, FindData* data);

void FindClose(FindHandle h);

// ---------------------------------------------------------------- alternate data streams

// A stream's full path in the platform's own characters: UTF-16 on Windows, bytes on POSIX.
#ifdef _WIN32
typedef wchar_t StreamChar;
enum { kStreamPathChars = 260 };
#else
typedef char StreamChar;
enum { kStreamPathChars = 4096 };
#endif

// The stream query of the platform, looked up anew on every call; nullptr when missing.
typedef void* StreamQuery;
StreamQuery LookupStreamQuery();

// The raw stream list of one file, as one query wrote it.
struct StreamList {
    unsigned char* data;  // kStreamListBytes, or nullptr
    size_t length;        // bytes the query wrote; 0 when the query failed
};
enum { kStreamListBytes = 65536 };

// Runs the query once. Returns 0 and fills *list, or negative when the file could not be
// opened for the query, the query failed or memory was short (list->length is 0 then).
// The caller releases the list with FreeStreamList in every case.
int QueryStreams(StreamQuery q, const char* path, StreamList* list);
void FreeStreamList(StreamList* list);

// Walks the list and calls fn for every alternate stream's full path that fits in
// kStreamPathChars with its terminator. The main data is never passed.
typedef void (*StreamFn)(const StreamChar* streamPath, void* ctx);
void ForEachStream(const StreamList& list, const char* path, StreamFn fn, void* ctx);

// Opens a stream for reading or for writing, binary, never creating or truncating.
// Returns 0 and the descriptor, non-zero on failure.
int OpenStream(const StreamChar* streamPath, bool forWriting, int* fd);

// ---------------------------------------------------------------- process

// Seeds and draws from the run time's generator of the calling thread.
void SeedRandom(uint32_t seed);
int Random();  // 0 .. RAND_MAX; only the low 8 bits are used
bool IsAlnumByte(unsigned char c);  // the default locale: exactly the 62 ASCII letters and digits
uint32_t ProcessId();
int64_t TimeNow();  // seconds since 1970-01-01 UTC

// ---------------------------------------------------------------- fault injection

// Tests set these to make a failure happen that a real system cannot be made to produce on
// demand. Every hook is null in the program; a null hook means the real call.
struct Hooks {
    int (*write)(int fd, const void* data, unsigned n);
    int64_t (*seek)(int fd, int64_t offset);
    FlushResult (*flush)(int fd);
    int (*truncate)(int fd);
    void* (*alloc)(size_t n);
};
extern Hooks g_hooks;

// Allocation that yields nullptr instead of throwing; released with Free.
void* Alloc(size_t n);
void Free(void* p);

}  // namespace plat
