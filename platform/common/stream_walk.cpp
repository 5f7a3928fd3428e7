/*
 * Turns a raw stream list into one callback per stream, either from a chain of binary entries or
 * from a run of NUL-separated names. Both walks trust no length in the list beyond the buffer's
 * own, and keep no state between calls. A path that cannot be built still reaches the callback, as
 * nullptr, so the caller can count the stream.
 */
#include "stream_walk.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace plat {
namespace {

const size_t kHeaderBytes = 24;     // NextEntryOffset, StreamNameLength, StreamSize, StreamAllocationSize

// Built byte by byte, lowest first, so the entry needs no alignment: 18 00 00 00 in hex reads as
// 24.
uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

size_t Length16(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

}  // namespace

void WalkStreamInformation(const unsigned char* buf, size_t len, const char16_t* basePath,
                           Utf16StreamFn fn, void* ctx) {
    static const char16_t kMainData[] = u"::$DATA";
    size_t offset = 0;
    while (buf && offset + kHeaderBytes <= len) {
        const unsigned char* entry = buf + offset;
        uint32_t next = ReadU32(entry);
        uint32_t nameBytes = ReadU32(entry + 4);
        if (nameBytes == 0) return;
        size_t nameChars = nameBytes / 2;
        // Checked before any name byte is read: a 14-byte name at offset 0 needs len to be at
        // least 38.
        if (offset + kHeaderBytes + size_t(nameBytes) > len) return;  // the query never wrote this far
        const unsigned char* name = entry + kHeaderBytes;
        bool mainData = nameChars == 7;
        for (size_t i = 0; mainData && i < 7; ++i)
            mainData = name[2 * i] == (kMainData[i] & 0xFF) && name[2 * i + 1] == (kMainData[i] >> 8);
        if (!mainData) {
            // The path is sized from the name: a fixed buffer would pass over the longest
            // names a volume allows, and their data would stay.
            std::u16string streamPath;
            bool made = basePath != nullptr;
            if (made) {
                try {
                    streamPath.reserve(Length16(basePath) + nameChars);
                    streamPath = basePath;
                    for (size_t i = 0; i < nameChars; ++i)
                        streamPath += char16_t(name[2 * i] | name[2 * i + 1] << 8);
                } catch (const std::bad_alloc&) {
                    made = false;
                }
            }
            // The string dies with this block, so fn must copy what it wants to keep.
            fn(made ? streamPath.c_str() : nullptr, ctx);
        }
        // The step counts from the start of this entry, not of the buffer.
        if (next == 0) return;
        offset += next;
    }
}

void WalkStreamNames(const char* buf, size_t len, const char* path, char* out, size_t outSize,
                     ByteStreamFn fn, void* ctx) {
    if (!buf || !path) return;
    size_t pathLen = std::strlen(path);
    size_t pos = 0;
    while (pos < len) {
        const char* name = buf + pos;
        // Bounded by what is left, so a last name without its NUL is still taken; pos then passes
        // len and the loop ends.
        size_t nameLen = strnlen(name, len - pos);
        pos += nameLen + 1;
        if (nameLen == 0) continue;
        // Room for the colon and the terminator: path "a" with name "b" needs 4 bytes.
        if (!out || pathLen + 1 + nameLen + 1 > outSize) {
            fn(nullptr, ctx);
            continue;
        }
        std::memcpy(out, path, pathLen);
        out[pathLen] = ':';
        std::memcpy(out + pathLen + 1, name, nameLen);
        out[pathLen + 1 + nameLen] = 0;
        fn(out, ctx);
    }
}

}  // namespace plat
