// POSIX side of the switch: the program file from /proc, and our own profile reader over
// what the file holds.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fd.h"
#include "switch_source.h"

namespace plat {

const size_t kProgramPathBytes = 4096;  // PATH_MAX

namespace {

// Reads the whole file at path into *content when it is a regular file of at most
// kProfileBytes. Returns true, or false with *content empty: the path reaches no regular
// file, or a link, or the file is larger, or a read failed.
bool ReadSmallRegularFile(const char* path, std::string* content) {
    content->clear();
    // Neither flag changes anything for a regular file; they keep a FIFO from blocking the
    // open and a link from leading anywhere else.
    posix::Fd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kProfileBytes;
    if (ok) {
        // One byte more than allowed tells a file that grew since fstat.
        content->resize(kProfileBytes + 1);
        size_t got = 0;
        while (ok && got < content->size()) {
            ssize_t n = ::read(fd, &(*content)[got], content->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = ok && got <= kProfileBytes;
        content->resize(ok ? got : 0);
    }
    return ok;
}

}  // namespace

std::string ProfilePathText(const char* path) { return path; }

size_t ProgramFilePath(char* path) {
    ssize_t n = ::readlink("/proc/self/exe", path, kProgramPathBytes - 1);
    if (n <= 0) {
        path[0] = 0;
        return 0;
    }
    path[n] = 0;
    // A full buffer cannot tell a path that fits exactly from one that was cut.
    return static_cast<size_t>(n) >= kProgramPathBytes - 1 ? kProgramPathBytes : static_cast<size_t>(n);
}

size_t ReadProfileString(const char* path, const char* section, const char* key,
                         const char* def, char* out, size_t outSize) {
    std::string content;
    ReadSmallRegularFile(path, &content);
    return ProfileString(content, section, key, def, out, outSize);
}

}  // namespace plat
