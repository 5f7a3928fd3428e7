// Win32: the run time's descriptors for writing, reading, seeking, flushing and cutting data.
#include "internal.h"

namespace plat {

using namespace win32;

// ---------------------------------------------------------------- descriptors

int OpenWrite(const char* path, int* fd) {
    *fd = -1;
    std::wstring full;
    if (!FullPath(path, &full)) return kFailed;
    HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FailLastWin32();
    return ToDescriptor(h, _O_WRONLY | _O_BINARY, fd);
}

int sys::Write(int fd, const void* data, unsigned n) {
    int written = _write(fd, data, n);
    if (written < 0) Fail(errno);
    return written;
}

// The run time has no positional write; its position is set first.
int sys::WriteAt(int fd, const void* data, unsigned n, int64_t offset) {
    return Seek(fd, offset) == offset ? Write(fd, data, n) : -1;
}

int Read(int fd, void* data, unsigned n) {
    int got = _read(fd, data, n);
    if (got < 0) Fail(errno);
    return got;
}

int64_t sys::Seek(int fd, int64_t offset) {
    int64_t at = _lseeki64(fd, offset, SEEK_SET);
    if (at < 0) Fail(errno);
    return at;
}

FlushResult sys::Flush(int fd) {
    _doserrno = 0;
    if (_commit(fd) == 0) return kFlushOk;
    // FlushFileBuffers' own code: a device or pipe that cannot be flushed loses nothing.
    unsigned long code = _doserrno;
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_HANDLE)
        return kFlushUnsupported;
    if (code)
        FailWin32(code);
    else
        Fail(errno);
    return kFlushFailed;
}

int sys::TruncateToZero(int fd) {
    if (_chsize(fd, 0) == 0) return 0;
    return Fail(errno);
}

int sys::Close(int fd) { return _close(fd) == 0 ? 0 : Fail(errno); }

}  // namespace plat
