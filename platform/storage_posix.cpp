// POSIX: no file system this program writes through keeps a file's data packed behind its
// back, and there are no shadow copies to look for. A scrub killed outright leaves its fill
// file to the record the next scrub finds (engine/scrub.cpp).
#include <cerrno>

#include "storage.h"

namespace plat {

int LookPacking(Object, PackLook* look) {
    *look = PackLook{0, 0, kBackingNone};
    return 0;
}

int ControlPacking(Object, PackControl) { return ENOTSUP; }

int CreateScratchFile(Folder f, const char* name, int* fd) { return CreateFileIn(f, name, fd); }

int StorePlainly(Folder) { return 0; }

int CountShadowCopies() { return g_storageHooks.shadowCopies ? g_storageHooks.shadowCopies() : -1; }

}  // namespace plat
