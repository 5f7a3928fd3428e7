// POSIX: descriptors for writing, reading, seeking, flushing and cutting data.
#include "internal.h"

namespace plat {

using namespace posix;

// ---------------------------------------------------------------- descriptors

int OpenWrite(const char* path, int* fd) {
    *fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (*fd < 0) return Fail();
    return 0;
}

int sys::Write(int fd, const void* data, unsigned n) {
    ssize_t r;
    do {
        r = ::write(fd, data, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) Fail();
    return static_cast<int>(r);
}

int sys::WriteAt(int fd, const void* data, unsigned n, int64_t offset) {
    ssize_t r;
    do {
        r = ::pwrite(fd, data, n, static_cast<off_t>(offset));
    } while (r < 0 && errno == EINTR);
    if (r < 0) Fail();
    return static_cast<int>(r);
}

int Read(int fd, void* data, unsigned n) {
    ssize_t r;
    do {
        r = ::read(fd, data, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) Fail();
    return static_cast<int>(r);
}

int64_t sys::Seek(int fd, int64_t offset) {
    off_t r = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (r < 0) Fail();
    return r;
}

FlushResult sys::Flush(int fd) {
    // The data and what is needed to reach it (the length among it); the times of the file
    // need not wait for the disk, and waiting for them costs a journal commit a pass.
    if (::fdatasync(fd) == 0) return kFlushOk;
    // EINVAL and EROFS: this kind of file cannot be synchronised at all.
    if (errno == EINVAL || errno == EROFS) return kFlushUnsupported;
    Fail();
    return kFlushFailed;
}

int sys::TruncateToZero(int fd) {
    return ::ftruncate(fd, 0) == 0 ? 0 : Fail();
}

int sys::Close(int fd) { return ::close(fd) == 0 ? 0 : Fail(); }

}  // namespace plat
