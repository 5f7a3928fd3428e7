// The last step of every erase: a random name in the same directory, then removal.
#include <cstring>

#include "eraser.h"
#include "platform.h"

namespace {

const int kNameLength = 14;

// Fills name[0..13] with letters and digits, each the low byte of one accepted draw.
void DrawName(char* name) {
    for (int i = 0; i < kNameLength; ++i) {
        unsigned char c;
        do {
            c = static_cast<unsigned char>(plat::Random() & 0xFF);
        } while (!plat::IsAlnumByte(c));
        name[i] = static_cast<char>(c);
    }
    name[kNameLength] = 0;
}

}  // namespace

int CEraser::RenameAndRemove(const char* path) {
    if (!path) return 0;
    plat::PathStatus st;
    if (plat::StatPath(path, &st) != 0) return 0;

    const size_t size = std::strlen(path) + 15;
    char* newPath = static_cast<char*>(plat::Alloc(size));
    if (!newPath) return 0;
    std::memcpy(newPath, path, size - 14);  // the old path with its terminator
    char* sep = std::strrchr(newPath, plat::kSep);
    char* name = sep ? sep + 1 : newPath;

    // A whole new name is drawn while anything of the candidate's name exists.
    plat::PathStatus probe;
    do {
        DrawName(name);
    } while (plat::StatPath(newPath, &probe) == 0);

    int result = 0;
    if (plat::RenameNoReplace(path, newPath) == 0 && plat::StatPath(newPath, &probe) == 0) {
        int removed = probe.isDirectory ? plat::RemoveDir(newPath) : plat::RemoveFile(newPath);
        result = removed == 0 ? 1 : 0;
    }
    plat::Free(newPath);
    return result;
}
