// POSIX: descriptors for writing, reading, seeking, flushing and cutting data.
#include "internal.h"

namespace plat {

using namespace posix;

// ---------------------------------------------------------------- descriptors

Status OpenWrite(const char* path, int* fd) {
    *fd = -1;
    Fd opened(::open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (opened < 0) return Fail();
    *fd = opened.Release();
    return {};
}

Status sys::Write(int fd, const void* data, unsigned n, unsigned* written) {
    *written = 0;
    Status bound = StillBound(fd, true);
    if (!bound.ok()) return bound;
    ssize_t r;
    do {
        r = ::write(fd, data, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    *written = static_cast<unsigned>(r);
    return {};
}

Status sys::WriteAt(int fd, const void* data, unsigned n, int64_t offset, unsigned* written) {
    *written = 0;
    Status bound = StillBound(fd, true);
    if (!bound.ok()) return bound;
    ssize_t r;
    do {
        r = ::pwrite(fd, data, n, static_cast<off_t>(offset));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    *written = static_cast<unsigned>(r);
    return {};
}

Status Read(int fd, void* data, unsigned n, unsigned* got) {
    *got = 0;
    ssize_t r;
    do {
        r = ::read(fd, data, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    *got = static_cast<unsigned>(r);
    return {};
}

Status sys::ReadAt(int fd, void* data, unsigned n, int64_t offset, unsigned* got) {
    *got = 0;
    ssize_t r;
    do {
        r = ::pread(fd, data, n, static_cast<off_t>(offset));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return Fail();
    *got = static_cast<unsigned>(r);
    return {};
}

Status sys::Seek(int fd, int64_t offset) {
    off_t r = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (r < 0) return Fail();
    return {};
}

Status sys::Flush(int fd) {
    // The data and what is needed to reach it (the length among it); the times of the file
    // need not wait for the disk, and waiting for them costs a journal commit a pass.
    Status flushed;
    if (::fdatasync(fd) != 0) {
        // EINVAL and EROFS: this kind of file cannot be synchronised at all.
        flushed = errno == EINVAL || errno == EROFS ? Status::Of(kUnsupported, errno) : Fail();
    }
    // A pass ends here: a stream's name that another file took during its last write is told
    // now, not passed over.
    Status bound = StillBound(fd, false);
    return bound.ok() ? flushed : bound;
}

Status sys::TruncateToZero(int fd) {
    Status bound = StillBound(fd, true);
    if (!bound.ok()) return bound;
    return ::ftruncate(fd, 0) == 0 ? Status() : Fail();
}

Status SetLength(int fd, int64_t size) {
    Status bound = StillBound(fd, true);
    if (!bound.ok()) return bound;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? Status() : Fail();
}

// ntfs-3g counts a value inside the record as its length rounded up to 8 bytes, and one in
// clusters as whole clusters; other file systems keep no values in records, and their blocks
// never stay within a length so rounded.
Status InRecord(int fd, bool* inRecord) {
    *inRecord = false;
    struct stat s;
    if (::fstat(fd, &s) != 0) return Fail();
    *inRecord = static_cast<int64_t>(s.st_blocks) * 512 <= ((static_cast<int64_t>(s.st_size) + 7) & ~int64_t(7));
    return {};
}

// Forgotten before the number can be given out again.
Status sys::Close(int fd) {
    Unbind(fd);
    const int err = Fd(fd).Close();
    return err == 0 ? Status() : Fail(err);
}

}  // namespace plat
