// The native form of a file's stream list and the walk over it, shared by the platform's
// ListStreams and the tests that feed it crafted lists. Not for the engine: it sees only
// ListStreams' opaque names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform.h"

namespace plat {

// A stream's name as the system opens it relative to its file: UTF-16 ":name:$DATA" on
// Windows, the bytes "file:name" on POSIX (ntfs-3g's stream interface).
#ifdef _WIN32
typedef wchar_t StreamChar;
// The longest stream name an NT call can carry, terminator included.
enum { kStreamPathChars = 32768 };
#else
typedef char StreamChar;
enum { kStreamPathChars = 4096 };
#endif

// The stream query of the platform, looked up anew on every call; nullptr when missing.
typedef void* StreamQuery;
StreamQuery LookupStreamQuery();

// The raw stream list of one file, as the query wrote it.
struct StreamList {
    unsigned char* data;  // the query's buffer, or nullptr
    size_t length;        // bytes the query wrote; 0 when the query failed
};
// The first buffer, and the most a list may take: a longer one fails the query.
enum : size_t { kStreamListBytes = 65536, kStreamListLimit = 64u << 20 };

// Queries the open file's stream list, asking again with a larger buffer until the whole list
// fits. Done with *list filled (length 0: no streams, also when the file system keeps no
// streams at all), or failed when the query failed for any other reason or memory was short
// (list->length is 0 then; the error tells why): the file may have streams then. The caller
// releases the list with FreeStreamList in every case.
Status QueryStreams(StreamQuery q, Folder f, Object o, StreamList* list);
void FreeStreamList(StreamList* list);

// Walks the list and calls fn for every alternate stream's name (see StreamChar), however
// long; for a stream whose name could not be made (memory short) fn gets nullptr, and the
// caller must count that stream as not overwritten. The main data is never passed.
typedef void (*StreamFn)(const StreamChar* stream, void* ctx);
void ForEachStream(const StreamList& list, const char* fileName, StreamFn fn, void* ctx);

// ListStreams over the query: queries the list and gives each stream's name as the bytes of
// its StreamChars, an empty one for a name that could not be made. A list that memory cannot
// hold fails whole (ENOMEM), with *names empty.
Status CollectStreams(StreamQuery q, Folder f, Object o, const char* fileName, std::vector<std::string>* names);

}  // namespace plat
