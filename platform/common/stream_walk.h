// Pure walks over the two forms of a file's stream list, kept apart from the system calls
// that fill them so that crafted lists can be checked on any platform.
#pragma once

#include <cstddef>

namespace plat {

// Walks a FILE_STREAM_INFORMATION chain of `len` bytes. For every entry that names an
// alternate stream, builds basePath followed by the entry's full name (":name:$DATA") and
// calls fn with it, however long the name (NTFS allows 255 units, which with ":" and
// ":$DATA" pass 260). The walk ends at an entry whose name length is 0, at an entry whose
// NextEntryOffset is 0, or where an entry would reach past `len`. Only the main data
// "::$DATA" is passed over. Where the path cannot be made (a null basePath, memory short),
// fn gets nullptr for that stream: a listed stream is never left out unseen.
typedef void (*Utf16StreamFn)(const char16_t* streamPath, void* ctx);
void WalkStreamInformation(const unsigned char* buf, size_t len, const char16_t* basePath,
                           Utf16StreamFn fn, void* ctx);

// Walks the NUL-separated stream names that ntfs-3g gives in "ntfs.streams.list". For every
// non-empty name, builds path ":" name into out (outSize bytes with the terminator) and calls
// fn with it; for a name whose path does not fit (or a null out), fn gets nullptr. An out of
// strlen(path) + len + 2 bytes fits every name of the list. The suffix ":$DATA" is never
// added: ntfs-3g would take it as part of a new stream's name.
typedef void (*ByteStreamFn)(const char* streamPath, void* ctx);
void WalkStreamNames(const char* buf, size_t len, const char* path, char* out, size_t outSize,
                     ByteStreamFn fn, void* ctx);

}  // namespace plat
