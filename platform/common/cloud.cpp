// The cloud placeholder decision, the same on every platform.
#include "cloud.h"

namespace plat {

bool IsCloudTag(uint32_t tag) { return (tag & ~static_cast<uint32_t>(kTagCloudMask)) == kTagCloud; }

CloudState JudgeCloud(uint32_t attributes, uint32_t reparseTag) {
    const bool placeholder = (attributes & kAttrCloudReparse) && IsCloudTag(reparseTag);
    // The recall and offline attributes decide alone: a process shown placeholders disguised
    // does not see their reparse point, and a storage manager's offline file, no placeholder,
    // is fetched by an open of its data the same way.
    if (attributes & (kAttrRecallOnDataAccess | kAttrRecallOnOpen | kAttrOffline)) return kDataNotLocal;
    return placeholder ? kPlaceholderLocal : kDataLocal;
}

namespace {

bool IsWindowsSep(char c) { return c == '\\' || c == '/'; }

// Length of what a full Windows path hangs from, its separator included: "C:\" or
// "\\server\share\"; 0 for anything else.
size_t RootChars(const std::string& p) {
    if (p.size() >= 3 && p[1] == ':' && IsWindowsSep(p[2])) return 3;
    if (p.size() < 2 || !IsWindowsSep(p[0]) || !IsWindowsSep(p[1])) return 0;
    size_t i = 2;
    for (int k = 0; k < 2; ++k) {
        while (i < p.size() && !IsWindowsSep(p[i])) ++i;
        if (i == p.size()) return 0;
        ++i;
    }
    return i;
}

}  // namespace

bool ParentOfWindowsPath(const std::string& path, std::string* parent) {
    size_t root = RootChars(path);
    if (root == 0 || path.size() <= root) return false;
    size_t end = path.size();
    while (end > root && IsWindowsSep(path[end - 1])) --end;
    size_t sep = path.find_last_of("\\/", end - 1);
    if (sep == std::string::npos || sep + 1 < root) return false;
    *parent = sep + 1 <= root ? path.substr(0, root) : path.substr(0, sep);
    return true;
}

std::string SyncRootPath(const std::string& fullPath, int64_t rootId, SyncRootIdFn lookup, void* ctx) {
    std::string top = fullPath, up;
    while (ParentOfWindowsPath(top, &up)) {
        int64_t above = 0;
        if (!lookup(up, &above, ctx) || above != rootId) break;
        top.swap(up);
    }
    return top;
}

}  // namespace plat
