// POSIX: a file's extended attributes (Linux), reached through the /proc path of the open
// object's own descriptor, so that no name is looked up again and no link is followed but the
// one to the pinned inode itself.
#include <vector>

#include "internal.h"

namespace plat {

using namespace posix;

namespace {

bool Erasable(const char* name) {
    return std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "trusted.", 8) == 0 ||
           std::strncmp(name, "security.", 9) == 0;
}

// A refusal of an attribute outside user.* means this process lacks the privilege (or a
// security module keeps the label for itself): not this erase's to change.
Status Refused(const std::string& name, int err) {
    bool privileged = std::strncmp(name.c_str(), "user.", 5) != 0;
    if (privileged && (err == EPERM || err == EACCES || err == EOPNOTSUPP || err == ENOTSUP || err == EINVAL))
        return Status::Of(kUnsupported, err);
    return Fail(err);
}

Status PathOf(Object o, char* path, size_t size) {
    if (!S_ISREG(o->st.st_mode)) return Fail(EINVAL);
    return FdPath(o->fd, path, size) ? Status() : Fail();
}

Status Listed(const char* path, std::vector<std::string>* names) {
    std::vector<char> list;
    for (;;) {
        ssize_t n = ::listxattr(path, nullptr, 0);
        if (n < 0) {
            // A file system that keeps no attributes has none to erase.
            if (errno == ENOTSUP || errno == EOPNOTSUPP) return {};
            return Fail();
        }
        if (n == 0) return {};
        list.resize(static_cast<size_t>(n));
        ssize_t got = ::listxattr(path, list.data(), list.size());
        if (got < 0) {
            if (errno == ERANGE) continue;  // one was added meanwhile: asked again
            return Fail();
        }
        for (size_t at = 0; at < static_cast<size_t>(got);) {
            const char* name = list.data() + at;
            size_t length = ::strnlen(name, static_cast<size_t>(got) - at);
            if (length > 0 && at + length < static_cast<size_t>(got) && Erasable(name)) names->emplace_back(name, length);
            at += length + 1;
        }
        return {};
    }
}

}  // namespace

Status ListAttributes(Object o, std::vector<std::string>* names) {
    names->clear();
    if (!S_ISREG(o->st.st_mode)) return {};
    char path[64];
    if (Status reached = PathOf(o, path, sizeof path); !reached.ok()) return reached;
    try {
        Status listed = Listed(path, names);
        if (!listed.ok()) names->clear();
        return listed;
    } catch (const std::bad_alloc&) {
        names->clear();
        return Fail(ENOMEM);
    }
}

Status OverwriteAttribute(Object o, const std::string& name) {
    char path[64];
    if (Status reached = PathOf(o, path, sizeof path); !reached.ok()) return reached;
    try {
        ssize_t n = ::getxattr(path, name.c_str(), nullptr, 0);
        if (n < 0) return errno == ENODATA ? Status() : Refused(name, errno);
        std::vector<char> zeros(static_cast<size_t>(n), 0);
        // Replacing keeps the value's place where the file system allows it: a value of the
        // same length is written over the old one, not beside it.
        if (::setxattr(path, name.c_str(), zeros.data(), zeros.size(), XATTR_REPLACE) == 0) return {};
        if (errno == ENODATA) return {};  // removed meanwhile
        return Refused(name, errno);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
}

Status RemoveAttribute(Object o, const std::string& name) {
    char path[64];
    if (Status reached = PathOf(o, path, sizeof path); !reached.ok()) return reached;
    if (::removexattr(path, name.c_str()) == 0 || errno == ENODATA) return {};
    return Refused(name, errno);
}

}  // namespace plat
