// POSIX: no file system this program writes through keeps a file's data packed behind its
// back, and there are no shadow copies to look for. A scrub killed outright leaves its fill
// file to the record the next scrub finds (engine/scrub.cpp).
#include <cerrno>

#include "storage.h"
#include "sys.h"

namespace plat {

Status LookPacking(Object, PackLook* look) {
    *look = PackLook{0, 0, kBackingNone};
    return {};
}

Status ControlPacking(Object, PackControl) { return Status::Failed(ENOTSUP); }

Status sys::CreateScratchFile(Folder f, const char* name, int* fd) { return sys::CreateFileIn(f, name, fd); }

Status StorePlainly(Folder) { return {}; }

Status CreateScratchStream(Folder f, Object o, const char* fileName, int* fd, std::string* made) {
    return CreateStream(f, o, fileName, fd, made);
}

// A killed scrub's files are found by name by the next scrub; thousands of descriptors are
// more than a process may hold.
Status CloseScratchFile(int fd) { return Close(fd); }
Status KeepScratch(ScratchHold*, int fd) { return Close(fd); }
Status ReleaseScratch(ScratchHold* hold) {
    hold->handles.clear();
    return {};
}

Status LookStreamPacking(int, StreamPacking* packing) {
    *packing = kStreamPlain;
    return {};
}
Status PlainStream(int) { return Status::Failed(ENOTSUP); }

Status sys::CountShadowCopies(int* count) {
    *count = -1;
    return Status::Failed(ENOTSUP);
}

}  // namespace plat
