// POSIX: no file system this program writes through keeps a file's data packed behind its
// back, and there are no shadow copies to look for. A scrub killed outright leaves its fill
// file to the record the next scrub finds (engine/scrub.cpp).
#include <cerrno>

#include "storage.h"
#include "sys.h"

namespace plat {

int LookPacking(Object, PackLook* look) {
    *look = PackLook{0, 0, kBackingNone};
    return 0;
}

int ControlPacking(Object, PackControl) { return ENOTSUP; }

int sys::CreateScratchFile(Folder f, const char* name, int* fd) { return sys::CreateFileIn(f, name, fd); }

int StorePlainly(Folder) { return 0; }

int CreateScratchStream(Folder f, Object o, const char* fileName, int* fd, std::string* made) {
    return CreateStream(f, o, fileName, fd, made);
}

// A killed scrub's files are found by name by the next scrub; thousands of descriptors are
// more than a process may hold.
int CloseScratchFile(int fd) { return sys::Close(fd); }
int KeepScratch(ScratchHold*, int fd) { return sys::Close(fd); }
int ReleaseScratch(ScratchHold* hold) {
    hold->handles.clear();
    return 0;
}

int LookStreamPacking(int, StreamPacking* packing) {
    *packing = kStreamPlain;
    return 0;
}
int PlainStream(int) { return ENOTSUP; }

int sys::CountShadowCopies() { return -1; }

}  // namespace plat
