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

int Write(int fd, const void* data, unsigned n) {
    if (g_hooks.write) {
        // A hook's failure carries its reason in errno, as the system's would.
        int r = g_hooks.write(fd, data, n);
        if (r < 0) Fail(errno);
        return r;
    }
    int written = _write(fd, data, n);
    if (written < 0) Fail(errno);
    return written;
}

// The run time has no positional write; its position is set first.
int WriteAt(int fd, const void* data, unsigned n, int64_t offset) {
    return Seek(fd, offset) == offset ? Write(fd, data, n) : -1;
}

int Read(int fd, void* data, unsigned n) {
    int got = _read(fd, data, n);
    if (got < 0) Fail(errno);
    return got;
}

int64_t Seek(int fd, int64_t offset) {
    if (g_hooks.seek) {
        int64_t r = g_hooks.seek(fd, offset);
        if (r < 0) Fail(errno);
        return r;
    }
    int64_t at = _lseeki64(fd, offset, SEEK_SET);
    if (at < 0) Fail(errno);
    return at;
}

FlushResult Flush(int fd) {
    if (g_hooks.flush) {
        FlushResult r = g_hooks.flush(fd);
        if (r == kFlushFailed) Fail(errno);
        return r;
    }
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

int TruncateToZero(int fd) {
    if (g_hooks.truncate) {
        int r = g_hooks.truncate(fd);
        if (r < 0) Fail(errno);
        return r;
    }
    if (_chsize(fd, 0) == 0) return 0;
    return Fail(errno);
}

int Close(int fd) { return _close(fd) == 0 ? 0 : Fail(errno); }

}  // namespace plat
