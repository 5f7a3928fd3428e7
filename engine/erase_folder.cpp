// The folder walk and the erase command.
#include <cstdio>
#include <cstring>

#include "eraser.h"
#include "platform.h"

namespace {

const size_t kPathBytes = 1040;  // every path the walk builds, terminator included

// The state of one level of the walk. It lives on the heap: with one level per folder and
// a path limit of 1040 bytes the walk can go some 520 levels deep, more than a thread's
// stack holds at three path buffers and an entry record a level.
struct Level {
    char pattern[kPathBytes];
    char filePath[kPathBytes];
    char subPath[kPathBytes];
    plat::FindData entry;
};

// Builds folder + separator (unless the folder ends with one) + name into out.
// Returns false, with out holding no partial path, when the result does not fit.
bool JoinPath(char* out, const char* folder, const char* name) {
    size_t folderLen = std::strlen(folder);
    bool needSep = folderLen == 0 || folder[folderLen - 1] != plat::kSep;
    size_t total = folderLen + (needSep ? 1 : 0) + std::strlen(name) + 1;
    if (total > kPathBytes) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, folder, folderLen);
    if (needSep) out[folderLen++] = plat::kSep;
    std::memcpy(out + folderLen, name, total - folderLen);
    return true;
}

bool IsDotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

int CEraser::EraseFolder(const char* folder, int64_t scheme) {
    // An empty name would make the pattern name the current directory's root, which the
    // user never chose.
    if (!folder || folder[0] == 0) return 0;
    Level* level = static_cast<Level*>(plat::Alloc(sizeof(Level)));
    if (!level) return 0;

    int result = 0;
    plat::FindHandle find = nullptr;
    if (JoinPath(level->pattern, folder, "*.*")) find = plat::FindFirst(level->pattern, &level->entry);
    if (find) {
        result = 1;
        do {
            const plat::FindData& e = level->entry;
            bool isDir = (e.attributes & plat::kAttrDirectory) != 0;
            if (!isDir) {
                if (!JoinPath(level->filePath, folder, e.name)) {
                    result = 0;
                    break;
                }
                ++m_nFileCount;
                if (m_pCountLabel) {
                    char text[32];
                    std::snprintf(text, sizeof text, "%d개", m_nFileCount);
                    m_pCountLabel->SetText(text);
                    m_pCountLabel->ShowFile(level->filePath);
                }
                if (EraseFile(level->filePath, scheme) != 1) {
                    result = 0;
                    break;
                }
            } else if (!IsDotEntry(e.name)) {
                if (!JoinPath(level->subPath, folder, e.name)) {
                    result = 0;
                    break;
                }
                // A link to a directory is never walked into: what it points at lies outside
                // the chosen tree. Only the link itself goes.
                if (!(e.attributes & plat::kAttrReparse) && EraseFolder(level->subPath, scheme) != 1) {
                    result = 0;
                    break;
                }
                plat::RemoveDir(level->subPath);
            }
        } while (plat::FindNext(find, &level->entry) == 1);
        plat::FindClose(find);
    }
    plat::Free(level);
    return result;
}

int RunErase(const char* path, int scheme, int kind, IProgressBar* progress, ICountLabel* countLabel) {
    uint32_t now = static_cast<uint32_t>(plat::TimeNow());
    plat::SeedRandom(plat::ProcessId() ^ now);
    CEraser eraser(progress, countLabel);
    if (!path) return 1;
    if (kind == 0) return eraser.EraseFile(path, scheme);
    return eraser.EraseFolder(path, scheme);
}
