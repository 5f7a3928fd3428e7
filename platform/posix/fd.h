// The owner of one descriptor of the POSIX platform: it closes the descriptor when it goes, on
// every way out, so an open is owned from the line that makes it. The descriptor leaves only by
// Release, to whoever takes it over. It reads as the raw descriptor for the system calls.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <utility>

namespace plat {
namespace posix {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) Attach(other.Release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // A close on the way out of a failure keeps that failure's errno for its report.
    ~Fd() {
        const int saved = errno;
        Attach(-1);
        errno = saved;
    }

    operator int() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes what it held (its result unheard) and takes `fd` over.
    void Attach(int fd) {
        if (m_fd >= 0) (void)::close(m_fd);
        m_fd = fd;
    }
    // 0 when the descriptor closed (or none was held), else the close's errno: a written
    // file's close may tell of a lost write, which the destructor cannot.
    int Close() {
        const int fd = Release();
        if (fd < 0 || ::close(fd) == 0) return 0;
        return errno != 0 ? errno : EIO;
    }

private:
    int m_fd = -1;
};

}  // namespace posix
}  // namespace plat
