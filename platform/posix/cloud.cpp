// POSIX: no Cloud Files placeholders and no sync roots; a file's data is where a write lands.
#include "cloud.h"
#include "sys.h"

namespace plat {

Status LookCloud(Object, uint32_t* attributes, uint32_t* reparseTag) {
    *attributes = 0;
    *reparseTag = 0;
    return {};
}

ExposeResult ExposePlaceholders() { return kNoPlaceholders; }

Status sys::FindSyncRoot(const char*, SyncRoot*, bool* found) {
    *found = false;
    return {};
}

}  // namespace plat
