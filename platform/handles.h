// Owning forms of what the platform opens: a descriptor, a folder or an object closes itself
// when its owner goes, on every way out, so no path of the engine has to remember a close.
// Each open here does what the call of the same name in platform.h (or storage.h) does and
// keeps the same return contract; on any result but done the owner stays empty.
#pragma once

#include <memory>
#include <string>

#include "platform.h"
#include "storage.h"

namespace plat {

// A descriptor that closes with CloseFn when its owner goes. Close() closes it earlier and
// tells whether the close succeeded: a failed close of a written file may have lost the
// last writes, which the destructor cannot report.
template <Status (*CloseFn)(int)>
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : m_fd(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : m_fd(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Gives the descriptor up to a call that takes it over.
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (m_fd >= 0) (void)CloseFn(m_fd);
        m_fd = fd;
    }
    // Done when the descriptor was closed (or none was open).
    Status Close() {
        int fd = release();
        return fd >= 0 ? CloseFn(fd) : Status();
    }

private:
    int m_fd = -1;
};

// A descriptor from OpenWrite, OpenData, OpenStream, CreateStream or CreateFileIn.
using UniqueFd = OwnedFd<&Close>;
// A descriptor from CreateScratchFile or CreateScratchStream, which goes with CloseScratchFile
// or is handed to KeepScratch.
using ScratchFd = OwnedFd<&CloseScratchFile>;

struct FolderCloser {
    void operator()(FolderState* f) const { CloseFolder(f); }
};
struct ObjectCloser {
    void operator()(ObjectState* o) const { CloseObject(o); }
};
using FolderHandle = std::unique_ptr<FolderState, FolderCloser>;
using ObjectHandle = std::unique_ptr<ObjectState, ObjectCloser>;

namespace detail {
// Hands what an open made to its owner when the open succeeded; a failed open made nothing.
// The open's result is taken before its output: arguments have no order of evaluation.
template <typename Owner, typename Raw>
Status Adopt(Status result, Raw raw, Owner* out) {
    out->reset(result.ok() ? raw : Raw());
    return result;
}
inline Status AdoptFd(Status result, int fd, UniqueFd* out) {
    out->reset(result.ok() ? fd : -1);
    return result;
}
inline Status AdoptFd(Status result, int fd, ScratchFd* out) {
    out->reset(result.ok() ? fd : -1);
    return result;
}
}  // namespace detail

inline Status OpenWrite(const char* path, UniqueFd* fd) {
    int raw = -1;
    const Status result = OpenWrite(path, &raw);
    return detail::AdoptFd(result, raw, fd);
}

inline Status OpenFolder(const char* path, FolderHandle* out, ObjectInfo* info) {
    Folder raw = nullptr;
    const Status result = OpenFolder(path, &raw, info);
    return detail::Adopt(result, raw, out);
}

inline Status OpenParent(const char* path, FolderHandle* out, std::string* leaf) {
    Folder raw = nullptr;
    const Status result = OpenParent(path, &raw, leaf);
    return detail::Adopt(result, raw, out);
}

inline Status OpenSubFolder(Folder parent, const char* name, const ObjectId& seen, FolderHandle* out) {
    Folder raw = nullptr;
    const Status result = OpenSubFolder(parent, name, seen, &raw);
    return detail::Adopt(result, raw, out);
}

inline Status MakeSubFolder(Folder f, const char* name, FolderHandle* out) {
    Folder raw = nullptr;
    const Status result = MakeSubFolder(f, name, &raw);
    return detail::Adopt(result, raw, out);
}

inline Status OpenStateFolder(FolderHandle* out, std::string* shown) {
    Folder raw = nullptr;
    const Status result = OpenStateFolder(&raw, shown);
    return detail::Adopt(result, raw, out);
}

inline Status OpenRecord(Folder state, const char* name, bool create, UniqueFd* fd) {
    int raw = -1;
    const Status result = OpenRecord(state, name, create, &raw);
    return detail::AdoptFd(result, raw, fd);
}

inline Status OpenObject(Folder f, const char* name, ObjectHandle* out, ObjectInfo* info) {
    Object raw = nullptr;
    const Status result = OpenObject(f, name, &raw, info);
    return detail::Adopt(result, raw, out);
}

inline Status OpenData(Object o, UniqueFd* fd) {
    int raw = -1;
    const Status result = OpenData(o, &raw);
    return detail::AdoptFd(result, raw, fd);
}

inline Status OpenStream(Folder f, Object o, const std::string& stream, bool forWriting, UniqueFd* fd) {
    int raw = -1;
    const Status result = OpenStream(f, o, stream, forWriting, &raw);
    return detail::AdoptFd(result, raw, fd);
}

inline Status CreateStream(Folder f, Object o, const char* fileName, UniqueFd* fd, std::string* made = nullptr) {
    int raw = -1;
    const Status result = CreateStream(f, o, fileName, &raw, made);
    return detail::AdoptFd(result, raw, fd);
}

inline Status CreateFileIn(Folder f, const char* name, UniqueFd* fd) {
    int raw = -1;
    const Status result = CreateFileIn(f, name, &raw);
    return detail::AdoptFd(result, raw, fd);
}

inline Status CreateScratchFile(Folder f, const char* name, ScratchFd* fd) {
    int raw = -1;
    const Status result = CreateScratchFile(f, name, &raw);
    return detail::AdoptFd(result, raw, fd);
}

inline Status CreateScratchStream(Folder f, Object o, const char* fileName, ScratchFd* fd, std::string* made) {
    int raw = -1;
    const Status result = CreateScratchStream(f, o, fileName, &raw, made);
    return detail::AdoptFd(result, raw, fd);
}

// KeepScratch for an owned descriptor, which it takes over whatever it returns.
inline Status KeepScratch(ScratchHold* hold, ScratchFd&& fd) { return KeepScratch(hold, fd.release()); }

}  // namespace plat
