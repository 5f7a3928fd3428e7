// Win32: the run time's descriptors for writing, reading, seeking, flushing and cutting data.
#include "internal.h"

namespace plat {

using namespace win32;

// ---------------------------------------------------------------- descriptors

Status OpenWrite(const char* path, int* fd) {
    *fd = -1;
    std::wstring full;
    if (Status failed = FullPath(path, &full); !failed.ok()) return failed;
    Handle h(CreateFileW(full.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) return FailLastWin32();
    return ToDescriptor(std::move(h), _O_WRONLY | _O_BINARY, fd);
}

Status sys::Write(int fd, const void* data, unsigned n, unsigned* written) {
    *written = 0;
    int r = _write(fd, data, n);
    if (r < 0) return Fail(errno);
    *written = static_cast<unsigned>(r);
    return {};
}

// The run time has no positional write; its position is set first.
Status sys::WriteAt(int fd, const void* data, unsigned n, int64_t offset, unsigned* written) {
    *written = 0;
    Status placed = Seek(fd, offset);
    return placed.ok() ? Write(fd, data, n, written) : placed;
}

Status Read(int fd, void* data, unsigned n, unsigned* got) {
    *got = 0;
    int r = _read(fd, data, n);
    if (r < 0) return Fail(errno);
    *got = static_cast<unsigned>(r);
    return {};
}

// The run time has no positional read; its position is set first.
Status sys::ReadAt(int fd, void* data, unsigned n, int64_t offset, unsigned* got) {
    *got = 0;
    Status placed = sys::Seek(fd, offset);
    return placed.ok() ? Read(fd, data, n, got) : placed;
}

Status sys::Seek(int fd, int64_t offset) {
    int64_t at = _lseeki64(fd, offset, SEEK_SET);
    if (at < 0) return Fail(errno);
    return {};
}

Status sys::Flush(int fd) {
    _doserrno = 0;
    if (_commit(fd) == 0) return {};
    // FlushFileBuffers' own code: a device or pipe that cannot be flushed loses nothing.
    unsigned long code = _doserrno;
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_HANDLE)
        return Status::Of(kUnsupported, ErrnoOf(code));
    return code ? FailWin32(code) : Fail(errno);
}

Status sys::TruncateToZero(int fd) {
    if (_chsize(fd, 0) == 0) return {};
    return Fail(errno);
}

Status SetLength(int fd, int64_t size) {
    errno_t e = _chsize_s(fd, size);
    return e == 0 ? Status() : Fail(e);
}

// Windows tells a stream's allocation, not where its bytes live: a value inside the record and
// one in clusters may report the same size.
Status InRecord(int, bool* inRecord) {
    *inRecord = false;
    return Status::Of(kUnsupported);
}

Status sys::Close(int fd) { return _close(fd) == 0 ? Status() : Fail(errno); }

}  // namespace plat
