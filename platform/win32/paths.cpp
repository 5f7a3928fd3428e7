// Win32: names and paths between the interface's UTF-8 and the wide calls' UTF-16, the full
// `\\?\` form of a path, the path a handle reports, and the looks at a path itself.
#include "internal.h"

namespace plat {

using namespace win32;

const char kSep = '\\';

namespace win32 {
// ---------------------------------------------------------------- names and paths

// UTF-8 to UTF-16. Done, or failed with the reason.
Status ToWide(const char* text, std::wstring* out) {
    out->clear();
    if (!text) return Fail(EINVAL);
    try {
        if (!Wtf8ToWide(text, out)) return Fail(EILSEQ);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    return {};
}

// UTF-16 to UTF-8. Done, or failed (out of memory).
Status ToUtf8(const wchar_t* text, size_t n, std::string* out) {
    out->clear();
    try {
        WideToWtf8(text, n, out);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    return {};
}

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

// A name of one child of a folder: never a path, never a stream, never "." or "..", all of
// which a relative open would take as a way to somewhere else. Done, or failed
// (EINVAL).
Status ToChildName(const char* name, std::wstring* out) {
    if (Status failed = ToWide(name, out); !failed.ok()) return failed;
    if (out->empty() || *out == L"." || *out == L"..") return Fail(EINVAL);
    for (wchar_t c : *out)
        if (IsSep(c) || c == L':') return Fail(EINVAL);
    if (out->size() > 32767) return Fail(ENAMETOOLONG);
    return {};
}

// Length of what a path's parts hang from, as written: "\\server\share\" (or "\\.\device\"),
// "C:\", "C:" (that drive's current folder), "\" (the current drive's root), or nothing (the
// current folder).
size_t AnchorLength(const std::wstring& p) {
    if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
        size_t i = 2;
        for (int k = 0; k < 2; ++k) {
            while (i < p.size() && !IsSep(p[i])) ++i;
            if (i == p.size()) return p.size();
            ++i;
        }
        return i;
    }
    if (p.size() >= 2 && p[1] == L':') return p.size() >= 3 && IsSep(p[2]) ? 3 : 2;
    return !p.empty() && IsSep(p[0]) ? 1 : 0;
}

// The user's path made absolute and in the \\?\ form that reaches past 260 characters.
// A path already in that form is taken as it stands. Only the anchor goes through
// GetFullPathNameW: it would strip the trailing dots and spaces of a part ("name." would
// reach "name", another file when both exist), so "." and ".." are resolved here and every
// other part is kept exactly. Returns true, or false with the reason.
Status FullPath(const char* path, std::wstring* out) {
    std::wstring given;
    if (Status failed = ToWide(path, &given); !failed.ok()) return failed;
    if (given.empty()) return Fail(ENOENT);
    try {
        if (given.compare(0, 4, L"\\\\?\\") == 0) {
            out->swap(given);
            return {};
        }
        size_t anchor = AnchorLength(given);
        std::wstring base = anchor ? given.substr(0, anchor) : std::wstring(L".");
        DWORD need = GetFullPathNameW(base.c_str(), 0, nullptr, nullptr);
        if (need == 0) return FailLastWin32();
        std::wstring full(need, L'\0');
        DWORD got = GetFullPathNameW(base.c_str(), need, &full[0], nullptr);
        if (got == 0 || got >= need) return got == 0 ? FailLastWin32() : Fail(ENAMETOOLONG);
        full.resize(got);
        const size_t root = AnchorLength(full);
        for (size_t i = anchor; i < given.size();) {
            size_t end = i;
            while (end < given.size() && !IsSep(given[end])) ++end;
            std::wstring part = given.substr(i, end - i);
            i = end + 1;
            if (part.empty() || part == L".") continue;
            if (part == L"..") {
                while (full.size() > root && IsSep(full.back())) full.pop_back();
                while (full.size() > root && !IsSep(full.back())) full.pop_back();
                while (full.size() > root && IsSep(full.back())) full.pop_back();
                continue;
            }
            if (!full.empty() && !IsSep(full.back())) full += L'\\';
            full += part;
        }
        if (IsSep(given.back()) && !full.empty() && !IsSep(full.back())) full += L'\\';
        auto verbatim = [](const std::wstring& f) {
            if (f.compare(0, 4, L"\\\\.\\") == 0) return L"\\\\?\\" + f.substr(4);
            if (f.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + f.substr(2);
            return L"\\\\?\\" + f;
        };
        *out = verbatim(full);
        // A short 8.3 name would not match the name the file system keeps for the object,
        // and the check against links would refuse it: the long form is taken where the
        // path exists. Wine expands short names only in a path without the \\?\ prefix, and a
        // path without it loses the dots and blanks that end its parts: such a path is
        // looked up with the prefix.
        bool trims = false;
        for (size_t i = 1; i <= full.size(); ++i)
            if ((i == full.size() || IsSep(full[i])) && (full[i - 1] == L'.' || full[i - 1] == L' ')) trims = true;
        const bool plain = !trims && full.size() < MAX_PATH && !IsSep(full[0]);
        const std::wstring& asked = plain ? full : *out;
        DWORD longNeed = GetLongPathNameW(asked.c_str(), nullptr, 0);
        if (longNeed > 0) {
            std::wstring longForm(longNeed, L'\0');
            DWORD longGot = GetLongPathNameW(asked.c_str(), &longForm[0], longNeed);
            if (longGot > 0 && longGot < longNeed) {
                longForm.resize(longGot);
                *out = plain ? verbatim(longForm) : longForm;
            }
        }
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    return {};
}

// Length of the root of a \\?\ path, its last separator included ("\\?\C:\",
// "\\?\UNC\server\share\", "\\?\Volume{...}\"); the whole length when the path is nothing but
// a root.
size_t RootLength(const std::wstring& p) {
    size_t start = 4;
    int parts = 1;
    if (p.compare(4, 4, L"UNC\\") == 0) {
        start = 8;
        parts = 2;
    }
    size_t i = start;
    for (int k = 0; k < parts; ++k) {
        while (i < p.size() && p[i] != L'\\') ++i;
        if (i == p.size()) return p.size();
        ++i;
    }
    return i;
}

// Splits a \\?\ path into the folder that holds its last part and that part: done with *split
// true, or false when the path is a root or ends in a separator; kFailed when memory is short.
Status SplitLeaf(const std::wstring& full, std::wstring* parent, std::wstring* leaf, bool* split) {
    *split = false;
    size_t root = RootLength(full);
    if (full.size() <= root || full.back() == L'\\') return {};
    size_t sep = full.rfind(L'\\');
    if (sep == std::wstring::npos || sep + 1 < root) return {};
    try {
        *parent = sep + 1 == root ? full.substr(0, root) : full.substr(0, sep);
        *leaf = full.substr(sep + 1);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    *split = true;
    return {};
}

// The path of the handle's object on its volume ("\dir\name") as the file system keeps it.
// Done, or failed with the reason.
Status HandlePath(HANDLE h, std::wstring* path) {
    ULONG size = 1024;
    for (int attempt = 0; attempt < 2; ++attempt) {
        unsigned char* buf = static_cast<unsigned char*>(malloc(size));
        if (!buf) return Fail(ENOMEM);
        *reinterpret_cast<ULONG*>(buf) = 0;
        IO_STATUS_BLOCK io = {};
        NTSTATUS status = NtQueryInformationFile(h, &io, buf, size, kFileNameInformation);
        ULONG bytes = *reinterpret_cast<ULONG*>(buf);
        if (status == kStatusBufferOverflow && attempt == 0 && bytes <= 65536) {
            free(buf);
            size = sizeof(ULONG) + bytes;
            continue;
        }
        Status r;
        if (bytes > size - sizeof(ULONG)) bytes = size - sizeof(ULONG);
        if (status < 0) {
            r = FailNt(status);
        } else {
            try {
                path->assign(reinterpret_cast<const wchar_t*>(buf + sizeof(ULONG)), bytes / sizeof(wchar_t));
            } catch (const std::bad_alloc&) {
                r = Fail(ENOMEM);
            }
        }
        free(buf);
        return r;
    }
    return Fail(ENAMETOOLONG);
}

// Whether the open handle h is the child `name` of the folder, and not what a link of that
// name points to: done with *reached true when it is, false when the open went elsewhere;
// kFailed when the paths cannot be learned.
Status ReachedByName(HANDLE folder, const std::wstring& name, HANDLE h, bool* reached) {
    *reached = false;
    std::wstring folderPath, path;
    if (Status failed = HandlePath(folder, &folderPath); !failed.ok()) return failed;
    if (Status failed = HandlePath(h, &path); !failed.ok()) return failed;
    size_t base = folderPath.size();
    if (base > 0 && folderPath[base - 1] == L'\\') --base;  // the root is "\"
    if (path.size() <= base || path[base] != L'\\') return {};
    // The file system may keep another case than the one asked for.
    if (base > 0 && CompareStringOrdinal(path.c_str(), static_cast<int>(base), folderPath.c_str(),
                                         static_cast<int>(base), TRUE) != CSTR_EQUAL)
        return {};
    if (path.size() != base + 1 + name.size())
        return TrimmedReport(folder, name, path.c_str() + base + 1, path.size() - base - 1, h, reached);
    *reached = CompareStringOrdinal(path.c_str() + base + 1, static_cast<int>(name.size()), name.c_str(),
                                    static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
    return {};
}
}  // namespace win32

// ---------------------------------------------------------------- paths

namespace win32 {

// Opens the path's last part itself, never what it links to, with `access`, and tells whether
// it is a link or a mount point all the same. Wine shows neither on a handle opened by path:
// it opens a Linux link's target, whose path the handle then reports instead of the folder
// above plus the last part, and it opens a mounted file system's root as a plain folder of
// another volume than the folder above. A folder above that cannot be opened leaves the
// handle's own word. Done with *out and *isLink, or kFailed.
Status OpenPathLeaf(const std::wstring& full, DWORD access, Handle* out, bool* isLink) {
    out->Attach(nullptr);
    *isLink = false;
    std::wstring trimmed, parent, leaf;
    try {
        trimmed = full;
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    size_t root = RootLength(trimmed);
    while (trimmed.size() > root && trimmed.back() == L'\\') trimmed.pop_back();
    Handle h(CreateFileW(trimmed.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.Valid()) return FailLastWin32();
    bool split = false;
    if (Status failed = SplitLeaf(trimmed, &parent, &leaf, &split); !failed.ok()) return failed;
    if (!split) {  // a root is no link
        *out = std::move(h);
        return {};
    }
    Handle folder(CreateFileW(parent.c_str(), kLookAccess, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.Valid()) {
        *out = std::move(h);
        return {};
    }
    bool reached = false;
    Status looked = ReachedByName(folder, leaf, h, &reached);
    BY_HANDLE_FILE_INFORMATION above, self;
    bool otherVolume = GetFileInformationByHandle(folder, &above) && GetFileInformationByHandle(h, &self) &&
                       above.dwVolumeSerialNumber != self.dwVolumeSerialNumber;
    folder.Attach(nullptr);
    if (!looked.ok()) return looked;
    *isLink = !reached || otherVolume;
    *out = std::move(h);
    return {};
}

}  // namespace win32

Status StatPath(const char* path, ObjectInfo* info) {
    std::wstring full;
    if (Status failed = FullPath(path, &full); !failed.ok()) return failed;
    Handle h;
    bool isLink;
    if (Status failed = OpenPathLeaf(full, kLookAccess, &h, &isLink); !failed.ok()) return failed;
    ObjectInfo now;
    Status r = DescribeHandle(h, &now);
    h.Attach(nullptr);
    if (!r.ok()) return r;
    if (isLink) now.kind = kObjectLink;
    *info = now;
    return {};
}

Status LinkCount(const char* path, int* count) {
    *count = -1;
    std::wstring full;
    if (Status failed = FullPath(path, &full); !failed.ok()) return failed;
    // Attribute access with full sharing: the count is learned even while another process
    // holds the file open for writing.
    Handle h(CreateFileW(full.c_str(), kLookAccess, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.Valid()) return FailLastWin32();
    BY_HANDLE_FILE_INFORMATION info;
    Status r = GetFileInformationByHandle(h, &info) ? Status() : FailLastWin32();
    h.Attach(nullptr);
    if (r.ok()) *count = static_cast<int>(info.nNumberOfLinks);
    return r;
}

}  // namespace plat
