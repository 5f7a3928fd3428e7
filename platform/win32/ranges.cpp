// Win32: where a file holds data and where it has holes (FSCTL_QUERY_ALLOCATED_RANGES).
#include <vector>

#include "internal.h"

namespace plat {

using namespace win32;

namespace {

// A volume that keeps no sparse files (FAT, exFAT, a share that does not pass the control on)
// refuses the question with one of these: every byte may hold data there.
bool CannotTell(DWORD code) {
    return code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_CALL_NOT_IMPLEMENTED ||
           code == ERROR_INVALID_PARAMETER;
}

// Asks the handle for the allocated stretches of its first `size` bytes. Returns
// ERROR_SUCCESS with *ranges, or the system's code.
DWORD Query(HANDLE h, int64_t size, std::vector<Range>* ranges) {
    FILE_ALLOCATED_RANGE_BUFFER in;
    in.FileOffset.QuadPart = 0;
    in.Length.QuadPart = size;
    // The system fills what fits and says ERROR_MORE_DATA: the room is grown and the whole
    // question asked again, so that no stretch is told twice or left out.
    std::vector<FILE_ALLOCATED_RANGE_BUFFER> out(64);
    for (;;) {
        DWORD got = 0;
        if (DeviceIoControl(h, FSCTL_QUERY_ALLOCATED_RANGES, &in, sizeof in, out.data(),
                            static_cast<DWORD>(out.size() * sizeof out[0]), &got, nullptr)) {
            size_t count = got / sizeof out[0];
            for (size_t i = 0; i < count; ++i) {
                int64_t from = out[i].FileOffset.QuadPart, to = from + out[i].Length.QuadPart;
                if (from < 0) from = 0;
                if (to > size) to = size;
                if (to > from) ranges->push_back({from, to - from});
            }
            return ERROR_SUCCESS;
        }
        DWORD code = GetLastError();
        if (code != ERROR_MORE_DATA) return code;
        if (out.size() > (1u << 26) / sizeof out[0]) return ERROR_NOT_ENOUGH_MEMORY;
        out.resize(out.size() * 2);
    }
}

}  // namespace

Status DataRanges(int fd, int64_t size, std::vector<Range>* ranges) {
    ranges->clear();
    if (size <= 0) return {};
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return Fail(EBADF);
    try {
        DWORD code = Query(h, size, ranges);
        // The question needs read access, and the erase's descriptor may write only: it is
        // asked again through a reading handle on the same object, checked to be that object
        // (Wine reopens by the path it keeps, which may reach another object by now).
        if (code == ERROR_ACCESS_DENIED) {
            ranges->clear();
            Handle reading(ReOpenFile(h, FILE_READ_DATA | FILE_READ_ATTRIBUTES, kShareAll, 0));
            if (!reading.Valid()) {
                code = GetLastError();
                // Not readable by this user: nothing tells where the holes are.
                if (code == ERROR_ACCESS_DENIED) code = ERROR_NOT_SUPPORTED;
            } else {
                ObjectInfo mine, reached;
                Status a = DescribeHandle(h, &mine), b = DescribeHandle(reading, &reached);
                if (!a.ok() || !b.ok()) return !a.ok() ? a : b;
                if (!SameObject(mine.id, reached.id)) return Status::Of(kChanged, ENOENT);
                code = Query(reading, size, ranges);
            }
        }
        if (code == ERROR_SUCCESS) return {};
        ranges->clear();
        if (CannotTell(code)) {
            ranges->push_back({0, size});
            return {};
        }
        return FailWin32(code);
    } catch (const std::bad_alloc&) {
        ranges->clear();
        return Fail(ENOMEM);
    }
}

}  // namespace plat
