// The owner of one handle of the Win32 platform: it closes the handle when it goes, on every
// way out, so an open is owned from the line that makes it. The handle leaves only by Release,
// to whoever takes it over. It reads as the raw handle for the system calls; Receive lends its
// slot to a call that hands a new handle back through a pointer.
#pragma once

#include <windows.h>

#include <utility>

namespace plat {
namespace win32 {

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_h(h) {}
    Handle(Handle&& other) noexcept : m_h(other.Release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) Attach(other.Release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // A close on the way out of a failure keeps that failure's error for its report.
    ~Handle() {
        const DWORD saved = GetLastError();
        Attach(nullptr);
        SetLastError(saved);
    }

    operator HANDLE() const { return m_h; }
    // Both of the system's "no handle" values (null and INVALID_HANDLE_VALUE) hold nothing.
    bool Valid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }
    HANDLE Release() {
        HANDLE h = m_h;
        m_h = nullptr;
        return h;
    }
    // Closes what it held (its result unheard) and takes `h` over.
    void Attach(HANDLE h) {
        if (Valid()) (void)::CloseHandle(m_h);
        m_h = h;
    }
    // Closes what it holds and lends the empty slot to a call that opens into it.
    HANDLE* Receive() {
        Attach(nullptr);
        return &m_h;
    }
    // True when the handle closed (or none was held); false with the reason in GetLastError.
    bool Close() {
        HANDLE h = Release();
        return h == nullptr || h == INVALID_HANDLE_VALUE || ::CloseHandle(h);
    }

private:
    HANDLE m_h = nullptr;
};

}  // namespace win32
}  // namespace plat
