// POSIX: where a file holds data and where it has holes (SEEK_DATA / SEEK_HOLE).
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

}  // namespace

Status DataRanges(int fd, int64_t size, std::vector<Range>* ranges) {
    ranges->clear();
    Status walked;
    try {
        walked = Walk(fd, size, ranges);
    } catch (const std::bad_alloc&) {
        walked = Fail(ENOMEM);
    }
    if (!walked.ok()) ranges->clear();
    return walked;
}

}  // namespace plat
