// POSIX: where a file holds data and where it has holes (SEEK_DATA / SEEK_HOLE, or a read
// of the file where the file system keeps holes it does not tell of).
#include <cstring>
#include <vector>

#include "internal.h"

namespace plat {

using namespace posix;

namespace {

Status Walk(int fd, int64_t size, std::vector<Range>* ranges) {
    int64_t at = 0;
    while (at < size) {
        off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) {
            // No data from here to the end of the file.
            if (errno == ENXIO) return {};
            // A kernel or file system that cannot tell holes from data: all of it may be data.
            if (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOTSUP) {
                ranges->clear();
                ranges->push_back({0, size});
                return {};
            }
            return Fail();
        }
        if (data >= size) return {};
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) {
            // Cut shorter meanwhile: what is gone holds nothing, and the erase's own check of
            // the length after its passes tells of any change.
            if (errno == ENXIO) return {};
            return Fail();
        }
        int64_t end = hole < size ? static_cast<int64_t>(hole) : size;
        // A file system that answered a hole at the very offset it called data would make no
        // progress: the rest is taken as data rather than looped over.
        if (end <= data) end = size;
        ranges->push_back({static_cast<int64_t>(data), end - static_cast<int64_t>(data)});
        at = end;
    }
    return {};
}

// What a read looks at, at once: the unit an NTFS volume of 4 KiB clusters allocates a sparse
// file's data in, and a multiple of every smaller one.
const int64_t kScanChunk = 64 * 1024;

// ntfs-3g keeps sparse files but answers SEEK_DATA with 0 and SEEK_HOLE with the length, as
// if every byte were data; writing its holes then fills the volume (a 200 MiB file holding a
// few blocks on a 64 MiB volume fails "disk full" and keeps its name). The file's allocated
// blocks give such a file away: fewer than its length needs. Its holes read as zeros, so the
// stretches that read as zeros throughout are left out: whatever they hold is zeros, which
// no pass needs to hide. The read goes through a descriptor of its own, opened through the
// system's path to the open one (the write descriptor cannot read), which reaches the very
// object that one is open on.
Status ScanForData(int fd, int64_t size, std::vector<Range>* ranges) {
    char path[64];
    if (!FdPath(fd, path, sizeof path)) return Fail();
    Fd r(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (r < 0) return Fail();
    std::vector<Range> found;
    std::vector<char> buffer(static_cast<size_t>(kScanChunk));
    Status result;
    for (int64_t at = 0; at < size;) {
        int64_t want = size - at < kScanChunk ? size - at : kScanChunk;
        unsigned got = 0;
        result = ReadAt(r, buffer.data(), static_cast<unsigned>(want), at, &got);
        // A stretch that cannot be read may hold data: what the scan found so far is not all.
        if (!result.ok()) break;
        const int64_t n = got;
        // Cut shorter meanwhile: the erase's own check of the length tells of it; the rest
        // is taken as data.
        if (n == 0) {
            found.push_back({at, size - at});
            break;
        }
        const char* b = buffer.data();
        bool zeros = b[0] == 0 && std::memcmp(b, b + 1, static_cast<size_t>(n) - 1) == 0;
        if (!zeros) {
            if (!found.empty() && found.back().offset + found.back().length == at)
                found.back().length += n;
            else
                found.push_back({at, n});
        }
        at += n;
    }
    r.Attach(-1);
    if (result.ok()) ranges->swap(found);
    return result;
}

}  // namespace

Status DataRanges(int fd, int64_t size, std::vector<Range>* ranges) {
    ranges->clear();
    Status walked;
    try {
        walked = Walk(fd, size, ranges);
        struct stat st;
        if (walked.ok() && ranges->size() == 1 && (*ranges)[0].offset == 0 && (*ranges)[0].length == size &&
            size > kScanChunk && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<int64_t>(st.st_blocks) * 512 < size - kScanChunk) {
            // A failed scan leaves the whole file to be written, as before.
            if (!ScanForData(fd, size, ranges).ok()) {
                ranges->clear();
                ranges->push_back({0, size});
            }
        }
    } catch (const std::bad_alloc&) {
        walked = Fail(ENOMEM);
    }
    if (!walked.ok()) ranges->clear();
    return walked;
}

}  // namespace plat
