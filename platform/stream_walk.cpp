/*
 * Turns two raw forms of stream listing into full stream paths and hands each path to a callback
 * along with the caller's ctx. One walker follows linked binary records with UTF-16 names, the
 * other steps through NUL-terminated byte names laid end to end. Neither allocates; a path too
 * long for its buffer is skipped and the walk goes on.
 */
#include "stream_walk.h"

#include <cstdint>
#include <cstring>

namespace plat {
namespace {

const size_t kNameChars = 260;      // name buffer, terminator included
const size_t kPathChars = 260;      // stream path buffer, terminator included
const size_t kHeaderBytes = 24;     // NextEntryOffset, StreamNameLength, StreamSize, StreamAllocationSize

// Joins little-endian bytes one by one, so neither the entry's alignment nor the host's byte order
// matters.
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
        if (offset + kHeaderBytes + size_t(nameBytes) > len) return;  // the query never wrote this far
        if (nameChars + 1 <= kNameChars && basePath) {
            char16_t name[kNameChars];
            for (size_t i = 0; i < nameChars; ++i)
                name[i] = char16_t(entry[kHeaderBytes + 2 * i] | entry[kHeaderBytes + 2 * i + 1] << 8);
            name[nameChars] = 0;
            bool mainData = nameChars == 7 && std::memcmp(name, kMainData, 7 * sizeof(char16_t)) == 0;
            size_t baseChars = Length16(basePath);
            // For a name of 8 units, a base path of 251 just fits (251 + 8 + 1 = 260); one of 252
            // is skipped.
            if (!mainData && baseChars + nameChars + 1 <= kPathChars) {
                char16_t streamPath[kPathChars];
                std::memcpy(streamPath, basePath, baseChars * sizeof(char16_t));
                std::memcpy(streamPath + baseChars, name, (nameChars + 1) * sizeof(char16_t));
                // streamPath ends with this block, so fn must copy what it keeps.
                fn(streamPath, ctx);
            }
        }
        if (next == 0) return;
        offset += next;
    }
}

void WalkStreamNames(const char* buf, size_t len, const char* path, char* out, size_t outSize,
                     ByteStreamFn fn, void* ctx) {
    if (!buf || !path || !out) return;
    size_t pathLen = std::strlen(path);
    size_t pos = 0;
    while (pos < len) {
        const char* name = buf + pos;
        // Bounded by the bytes left: a last name without a terminator is still reported, and pos
        // then passes len.
        size_t nameLen = strnlen(name, len - pos);
        pos += nameLen + 1;
        if (nameLen == 0) continue;
        // Counts the colon and the terminator: "/a" with "s" needs 2 + 1 + 1 + 1 = 5 bytes.
        if (pathLen + 1 + nameLen + 1 > outSize) continue;
        std::memcpy(out, path, pathLen);
        out[pathLen] = ':';
        std::memcpy(out + pathLen + 1, name, nameLen);
        out[pathLen + 1 + nameLen] = 0;
        // The next name overwrites out.
        fn(out, ctx);
    }
}

}  // namespace plat
