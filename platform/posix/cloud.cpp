// POSIX: no Cloud Files placeholders and no sync roots; a file's data is where a write lands.
#include "cloud.h"
#include "sys.h"

namespace plat {

int LookCloud(Object, uint32_t* attributes, uint32_t* reparseTag) {
    *attributes = 0;
    *reparseTag = 0;
    return 0;
}

ExposeResult ExposePlaceholders() { return kNoPlaceholders; }

int sys::FindSyncRoot(const char*, SyncRoot*) { return 0; }

}  // namespace plat
