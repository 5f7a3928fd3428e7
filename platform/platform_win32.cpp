// Win32 implementation of the platform layer: the C run time's descriptors for the data, the
// wide Win32 calls and the NT calls for everything that must act on one object.
//
// Every child of a folder is opened relative to the folder's handle and never through a
// link, then checked on its own handle. Wine cannot open a Linux symbolic link itself: it
// opens what the link points to and keeps that object's path for the later calls by handle
// (a rename or a delete would reach the target). The path a handle reports gives such an
// open away, so every relative open is also checked against the name it was asked for.
#include <windows.h>
#include <shellapi.h>
#include <winternl.h>
#include <winioctl.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "internal_win32.h"
#include "platform.h"
#include "removal_win32.h"
#include "stream_walk.h"
#include "wtf8_win32.h"

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS infoClass, BOOLEAN returnSingleEntry,
                                               PUNICODE_STRING fileName, BOOLEAN restartScan);

namespace plat {

const char kSep = '\\';
Hooks g_hooks = {};

namespace {

thread_local int t_lastError = 0;

const NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005L);
const NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006L);
const NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);
const NTSTATUS kStatusObjectNameInvalid = static_cast<NTSTATUS>(0xC0000033L);
const NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
const NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003AL);
const NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103L);
const NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022L);
const NTSTATUS kStatusSharingViolation = static_cast<NTSTATUS>(0xC0000043L);
const NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056L);

const FILE_INFORMATION_CLASS kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);
const FILE_INFORMATION_CLASS kFileNameInformation = static_cast<FILE_INFORMATION_CLASS>(9);
const FILE_INFORMATION_CLASS kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
const FILE_INFORMATION_CLASS kFileStreamInformation = static_cast<FILE_INFORMATION_CLASS>(22);
const FILE_INFORMATION_CLASS kFileBothDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(3);
const FILE_INFORMATION_CLASS kFileIdBothDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(37);
const FILE_INFORMATION_CLASS kFileIdExtdDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(60);
const FS_INFORMATION_CLASS kFileFsVolumeInformation = static_cast<FS_INFORMATION_CLASS>(1);
const FS_INFORMATION_CLASS kFileFsDeviceInformation = static_cast<FS_INFORMATION_CLASS>(4);
const ULONG kFileRemoteDevice = 0x00000010;  // FILE_REMOTE_DEVICE
const FILE_INFORMATION_CLASS kFileIdInformation = static_cast<FILE_INFORMATION_CLASS>(59);

// The 128-bit id's query answer and listing entry, which the headers give only to programs
// that require Windows 8 or later.
struct FileIdInformation {
    ULONGLONG volumeSerial;
    unsigned char id[16];
};
struct FileIdExtdDirInformation {
    ULONG NextEntryOffset;
    ULONG FileIndex;
    LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime, EndOfFile, AllocationSize;
    ULONG FileAttributes;
    ULONG FileNameLength;
    ULONG EaSize;
    ULONG ReparsePointTag;
    unsigned char FileId[16];
    WCHAR FileName[1];
};

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An object is first opened to be looked at and nothing more: no data access, so a FIFO does
// not block and a device is not touched, and no delete access, which every open elsewhere
// that does not share deletion (the C run time's opens among them) would run into for as
// long as the erase lasts. Delete access is asked for on the object itself when it is to be
// renamed or removed.
const ACCESS_MASK kLookAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
const ACCESS_MASK kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
const ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
const ACCESS_MASK kParentAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Backup intent lets one open reach files and folders alike.
const ULONG kRelativeOptions = FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT;

// WSL's special files carry these tags; none of them holds data of its own.
const DWORD kTagUnixSocket = 0x80000023;
const DWORD kTagUnixFifo = 0x80000024;
const DWORD kTagUnixChar = 0x80000025;
const DWORD kTagUnixBlock = 0x80000026;

// ---------------------------------------------------------------- errors

// The table of reasons is ErrnoFromWin32 and ErrnoFromStatus (removal_win32.cpp).

// Each records the reason of a failure for LastError and returns kFailed.
int Fail(int err) {
    t_lastError = err;
    return kFailed;
}
int FailWin32(DWORD code) { return Fail(ErrnoFromWin32(code)); }
int FailLastWin32() { return FailWin32(GetLastError()); }
int FailNt(NTSTATUS status) { return Fail(ErrnoFromStatus(status)); }
// The same for the helpers that answer true or false: records the reason, returns false.
bool Refuse(int err) {
    Fail(err);
    return false;
}
bool RefuseLastWin32() {
    FailLastWin32();
    return false;
}

bool NotFound(NTSTATUS status) {
    return status == kStatusObjectNameNotFound || status == kStatusObjectPathNotFound || status == kStatusNoSuchFile;
}

// ---------------------------------------------------------------- names and paths

// UTF-8 to UTF-16. Returns true, or false with the reason recorded.
bool ToWide(const char* text, std::wstring* out) {
    out->clear();
    if (!text) return Refuse(EINVAL);
    try {
        if (!Wtf8ToWide(text, out)) return Refuse(EILSEQ);
    } catch (const std::bad_alloc&) {
        return Refuse(ENOMEM);
    }
    return true;
}

// UTF-16 to UTF-8. Returns true, or false (out of memory, recorded).
bool ToUtf8(const wchar_t* text, size_t n, std::string* out) {
    out->clear();
    try {
        WideToWtf8(text, n, out);
    } catch (const std::bad_alloc&) {
        return Refuse(ENOMEM);
    }
    return true;
}

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

// A name of one child of a folder: never a path, never a stream, never "." or "..", all of
// which a relative open would take as a way to somewhere else. Returns true, or false
// (EINVAL recorded).
bool ToChildName(const char* name, std::wstring* out) {
    if (!ToWide(name, out)) return false;
    if (out->empty() || *out == L"." || *out == L"..") return Refuse(EINVAL);
    for (wchar_t c : *out)
        if (IsSep(c) || c == L':') return Refuse(EINVAL);
    if (out->size() > 32767) return Refuse(ENAMETOOLONG);
    return true;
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
bool FullPath(const char* path, std::wstring* out) {
    std::wstring given;
    if (!ToWide(path, &given)) return false;
    if (given.empty()) return Refuse(ENOENT);
    try {
        if (given.compare(0, 4, L"\\\\?\\") == 0) {
            out->swap(given);
            return true;
        }
        size_t anchor = AnchorLength(given);
        std::wstring base = anchor ? given.substr(0, anchor) : std::wstring(L".");
        DWORD need = GetFullPathNameW(base.c_str(), 0, nullptr, nullptr);
        if (need == 0) return RefuseLastWin32();
        std::wstring full(need, L'\0');
        DWORD got = GetFullPathNameW(base.c_str(), need, &full[0], nullptr);
        if (got == 0 || got >= need) return got == 0 ? RefuseLastWin32() : Refuse(ENAMETOOLONG);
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
        return Refuse(ENOMEM);
    }
    return true;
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

// Splits a \\?\ path into the folder that holds its last part and that part. Returns 1, 0 when
// the path is a root or ends in a separator, kFailed when memory is short.
int SplitLeaf(const std::wstring& full, std::wstring* parent, std::wstring* leaf) {
    size_t root = RootLength(full);
    if (full.size() <= root || full.back() == L'\\') return 0;
    size_t sep = full.rfind(L'\\');
    if (sep == std::wstring::npos || sep + 1 < root) return 0;
    try {
        *parent = sep + 1 == root ? full.substr(0, root) : full.substr(0, sep);
        *leaf = full.substr(sep + 1);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    return 1;
}

// The path of the handle's object on its volume ("\dir\name") as the file system keeps it.
// Returns true, or false with the reason recorded.
bool HandlePath(HANDLE h, std::wstring* path) {
    ULONG size = 1024;
    for (int attempt = 0; attempt < 2; ++attempt) {
        unsigned char* buf = static_cast<unsigned char*>(malloc(size));
        if (!buf) return Refuse(ENOMEM);
        *reinterpret_cast<ULONG*>(buf) = 0;
        IO_STATUS_BLOCK io = {};
        NTSTATUS status = NtQueryInformationFile(h, &io, buf, size, kFileNameInformation);
        ULONG bytes = *reinterpret_cast<ULONG*>(buf);
        if (status == kStatusBufferOverflow && attempt == 0 && bytes <= 65536) {
            free(buf);
            size = sizeof(ULONG) + bytes;
            continue;
        }
        bool ok = status >= 0;
        if (bytes > size - sizeof(ULONG)) bytes = size - sizeof(ULONG);
        if (!ok) {
            FailNt(status);
        } else {
            try {
                path->assign(reinterpret_cast<const wchar_t*>(buf + sizeof(ULONG)), bytes / sizeof(wchar_t));
            } catch (const std::bad_alloc&) {
                ok = Refuse(ENOMEM);
            }
        }
        free(buf);
        return ok;
    }
    return Refuse(ENAMETOOLONG);
}

int TrimmedReport(HANDLE folder, const std::wstring& name, const wchar_t* reported, size_t n, HANDLE h);

// Whether the open handle h is the child `name` of the folder, and not what a link of that
// name points to. Returns 1 when it is, 0 when the open went elsewhere, kFailed when the paths
// cannot be learned (the reason recorded).
int ReachedByName(HANDLE folder, const std::wstring& name, HANDLE h) {
    std::wstring folderPath, path;
    if (!HandlePath(folder, &folderPath) || !HandlePath(h, &path)) return kFailed;
    size_t base = folderPath.size();
    if (base > 0 && folderPath[base - 1] == L'\\') --base;  // the root is "\"
    if (path.size() <= base || path[base] != L'\\') return 0;
    // The file system may keep another case than the one asked for.
    if (base > 0 && CompareStringOrdinal(path.c_str(), static_cast<int>(base), folderPath.c_str(),
                                         static_cast<int>(base), TRUE) != CSTR_EQUAL)
        return 0;
    if (path.size() != base + 1 + name.size())
        return TrimmedReport(folder, name, path.c_str() + base + 1, path.size() - base - 1, h);
    return CompareStringOrdinal(path.c_str() + base + 1, static_cast<int>(name.size()), name.c_str(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL
               ? 1
               : 0;
}

// ---------------------------------------------------------------- describing

}  // namespace

ObjectKind KindOfAttributes(uint32_t attrs, uint32_t tag) {
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Without a tag nothing tells what the reparse point leads to: treat it as a link.
        if (tag == 0 || IsReparseTagNameSurrogate(tag)) return kObjectLink;
        if (tag == kTagUnixSocket || tag == kTagUnixFifo || tag == kTagUnixChar || tag == kTagUnixBlock)
            return kObjectOther;
    }
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return kObjectFolder;
    if (attrs & FILE_ATTRIBUTE_DEVICE) return kObjectOther;
    return kObjectFile;
}

ObjectId IdOfFile(uint32_t volumeSerial, uint64_t id64, const unsigned char* id128) {
    ObjectId id = {volumeSerial, id64, 0};
    if (!id128) return id;
    uint64_t low = 0, high = 0;
    for (int i = 7; i >= 0; --i) {
        low = low << 8 | id128[i];
        high = high << 8 | id128[8 + i];
    }
    const bool notKept = low == 0 && high == 0;
    const bool noneMade = low == ~uint64_t(0) && high == ~uint64_t(0);
    if (notKept || noneMade) return id;
    id.file = low;
    id.fileHigh = high;
    return id;
}

bool RenamesWithoutRoot(uint32_t deviceType, uint32_t characteristics) {
    return deviceType == FILE_DEVICE_NETWORK_FILE_SYSTEM || (characteristics & kFileRemoteDevice) != 0;
}

bool ListingClassUnanswered(int32_t status) {
    return status == static_cast<int32_t>(0xC0000003L) ||  // STATUS_INVALID_INFO_CLASS
           status == static_cast<int32_t>(0xC000000DL) ||  // STATUS_INVALID_PARAMETER
           status == static_cast<int32_t>(0xC00000BBL) ||  // STATUS_NOT_SUPPORTED
           status == static_cast<int32_t>(0xC0000002L);    // STATUS_NOT_IMPLEMENTED
}

namespace {

ObjectKind KindOf(DWORD attrs, DWORD tag) { return KindOfAttributes(attrs, tag); }

// Describes what the handle is open on. Returns 0 with *info, or kFailed.
int DescribeHandle(HANDLE h, ObjectInfo* info, DWORD* attributes = nullptr, DWORD* tag = nullptr) {
    SetLastError(NO_ERROR);
    DWORD type = GetFileType(h);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return FailLastWin32();
    if (type != FILE_TYPE_DISK) {
        // Wine opens FIFOs and device nodes as pipes and character devices; their volume and
        // index still tell one from another.
        ObjectInfo other = {kObjectOther, {0, 0}, 0, 0};
        IO_STATUS_BLOCK io = {};
        LARGE_INTEGER index = {};
        if (NtQueryInformationFile(h, &io, &index, sizeof index, kFileInternalInformation) >= 0)
            other.id.file = static_cast<uint64_t>(index.QuadPart);
        struct {
            LARGE_INTEGER created;
            ULONG serial;
            ULONG labelLength;
            BOOLEAN supportsObjects;
            WCHAR label[64];
        } volume = {};
        if (NtQueryVolumeInformationFile(h, &io, &volume, sizeof volume, kFileFsVolumeInformation) >= 0)
            other.id.volume = volume.serial;
        *info = other;
        if (attributes) *attributes = 0;
        if (tag) *tag = 0;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION bi;
    if (!GetFileInformationByHandle(h, &bi)) return FailLastWin32();
    FILE_ATTRIBUTE_TAG_INFO ti = {};
    if ((bi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti))
        ti.ReparseTag = 0;
    info->kind = KindOf(bi.dwFileAttributes, ti.ReparseTag);
    // The 128-bit id where the system has the query: on ReFS only it tells objects apart.
    FileIdInformation wide = {};
    IO_STATUS_BLOCK io = {};
    bool hasWide = NtQueryInformationFile(h, &io, &wide, sizeof wide, kFileIdInformation) >= 0;
    info->id = IdOfFile(bi.dwVolumeSerialNumber, static_cast<uint64_t>(bi.nFileIndexHigh) << 32 | bi.nFileIndexLow,
                        hasWide ? wide.id : nullptr);
    if (g_hooks.fileId) g_hooks.fileId(&info->id);
    info->size = static_cast<int64_t>(static_cast<uint64_t>(bi.nFileSizeHigh) << 32 | bi.nFileSizeLow);
    info->links = bi.nNumberOfLinks;
    if (attributes) *attributes = bi.dwFileAttributes;
    if (tag) *tag = ti.ReparseTag;
    return 0;
}

// Whether a mount-point reparse point leads to a volume rather than to a folder (a junction).
bool LeadsToVolume(HANDLE h) {
    // The layout of a mount point's reparse data, which the user-mode headers do not carry.
    struct MountPointData {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD substituteOffset;
        WORD substituteLength;
        WORD printOffset;
        WORD printLength;
        WCHAR path[1];
    };
    const DWORD size = MAXIMUM_REPARSE_DATA_BUFFER_SIZE;
    unsigned char* buf = static_cast<unsigned char*>(malloc(size));
    if (!buf) return false;
    DWORD got = 0;
    bool volume = false;
    if (DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf, size, &got, nullptr) &&
        got >= FIELD_OFFSET(MountPointData, path)) {
        const MountPointData* d = reinterpret_cast<const MountPointData*>(buf);
        size_t end = FIELD_OFFSET(MountPointData, path) + size_t(d->substituteOffset) + d->substituteLength;
        static const wchar_t kPrefix[] = L"\\??\\Volume{";
        const size_t prefixChars = sizeof kPrefix / sizeof kPrefix[0] - 1;
        if (d->tag == IO_REPARSE_TAG_MOUNT_POINT && end <= got && d->substituteLength >= prefixChars * 2)
            volume = std::memcmp(reinterpret_cast<const unsigned char*>(d->path) + d->substituteOffset, kPrefix,
                                 prefixChars * sizeof(wchar_t)) == 0;
    }
    free(buf);
    return volume;
}

// ---------------------------------------------------------------- relative opens

// Opens `name` relative to the folder handle. Returns the NT status; *out is null on failure.
NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE* out,
                      ULONG disposition = FILE_OPEN) {
    UNICODE_STRING us;
    us.Buffer = const_cast<wchar_t*>(name.c_str());
    us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, 0, folder, nullptr);
    IO_STATUS_BLOCK io = {};
    *out = nullptr;
    NTSTATUS status = NtCreateFile(out, access, &oa, &io, nullptr, 0, kShareAll, disposition, options, nullptr, 0);
    if (status < 0) *out = nullptr;
    return status;
}

// Wine reports the path of an object whose name ends in dots or blanks without them ("name."
// as "name"). Such a report stands for the name itself only when the trimmed name does not
// reach this very object, as it would had the open come through a link to it. Returns 1 or 0
// as ReachedByName, kFailed when that cannot be learned.
int TrimmedReport(HANDLE folder, const std::wstring& name, const wchar_t* reported, size_t n, HANDLE h) {
    size_t keep = name.find_last_not_of(L". ");
    if (keep == std::wstring::npos || keep + 1 == name.size() || n != keep + 1 ||
        CompareStringOrdinal(reported, static_cast<int>(n), name.c_str(), static_cast<int>(n), TRUE) != CSTR_EQUAL)
        return 0;
    std::wstring trimmed;
    try {
        trimmed.assign(name, 0, n);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    HANDLE other;
    NTSTATUS status = OpenRelative(folder, trimmed, kLookAccess, kRelativeOptions, &other);
    if (NotFound(status)) return 1;
    if (status < 0) return FailNt(status);
    ObjectInfo a, b;
    bool ok = DescribeHandle(h, &a) == 0 && DescribeHandle(other, &b) == 0;
    CloseHandle(other);
    if (!ok) return kFailed;
    return SameObject(a.id, b.id) ? 0 : 1;
}

// What `name` in the folder reaches now. Returns 1 with *id when it is an object reached by
// the name itself, 0 when nothing is there or only a link's target could be reached, kFailed
// otherwise.
int Identify(HANDLE folder, const std::wstring& name, ObjectId* id) {
    HANDLE h;
    NTSTATUS status = OpenRelative(folder, name, kLookAccess, kRelativeOptions, &h);
    if (NotFound(status)) return 0;
    if (status < 0) return FailNt(status);
    ObjectInfo info;
    int r = DescribeHandle(h, &info);
    if (r == 0) r = ReachedByName(folder, name, h);
    CloseHandle(h);
    if (r == 1) *id = info.id;
    return r;
}

// Makes a CRT descriptor own the handle. Returns 0 and *fd, or kFailed (the handle closed).
int ToDescriptor(HANDLE h, int flags, int* fd) {
    errno = 0;
    *fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (*fd >= 0) return 0;
    int err = errno ? errno : EMFILE;
    CloseHandle(h);
    *fd = -1;
    return Fail(err);
}

}  // namespace

int LastError() { return t_lastError; }

// ---------------------------------------------------------------- descriptors

int OpenWrite(const char* path, int* fd) {
    *fd = -1;
    std::wstring full;
    if (!FullPath(path, &full)) return kFailed;
    HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FailLastWin32();
    return ToDescriptor(h, _O_WRONLY | _O_BINARY, fd);
}

int Write(int fd, const void* data, unsigned n) {
    if (g_hooks.write) {
        // A hook's failure carries its reason in errno, as the system's would.
        int r = g_hooks.write(fd, data, n);
        if (r < 0) Fail(errno);
        return r;
    }
    int written = _write(fd, data, n);
    if (written < 0) Fail(errno);
    return written;
}

int Read(int fd, void* data, unsigned n) {
    int got = _read(fd, data, n);
    if (got < 0) Fail(errno);
    return got;
}

int64_t Seek(int fd, int64_t offset) {
    if (g_hooks.seek) {
        int64_t r = g_hooks.seek(fd, offset);
        if (r < 0) Fail(errno);
        return r;
    }
    int64_t at = _lseeki64(fd, offset, SEEK_SET);
    if (at < 0) Fail(errno);
    return at;
}

FlushResult Flush(int fd) {
    if (g_hooks.flush) {
        FlushResult r = g_hooks.flush(fd);
        if (r == kFlushFailed) Fail(errno);
        return r;
    }
    _doserrno = 0;
    if (_commit(fd) == 0) return kFlushOk;
    // FlushFileBuffers' own code: a device or pipe that cannot be flushed loses nothing.
    unsigned long code = _doserrno;
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_HANDLE)
        return kFlushUnsupported;
    if (code)
        FailWin32(code);
    else
        Fail(errno);
    return kFlushFailed;
}

int TruncateToZero(int fd) {
    if (g_hooks.truncate) {
        int r = g_hooks.truncate(fd);
        if (r < 0) Fail(errno);
        return r;
    }
    if (_chsize(fd, 0) == 0) return 0;
    return Fail(errno);
}

int Close(int fd) { return _close(fd) == 0 ? 0 : Fail(errno); }

// ---------------------------------------------------------------- paths

namespace {

// Opens the path's last part itself, never what it links to, with `access`, and tells whether
// it is a link or a mount point all the same. Wine shows neither on a handle opened by path:
// it opens a Linux link's target, whose path the handle then reports instead of the folder
// above plus the last part, and it opens a mounted file system's root as a plain folder of
// another volume than the folder above. A folder above that cannot be opened leaves the
// handle's own word. Returns 0 with *out and *isLink, or kFailed.
int OpenPathLeaf(const std::wstring& full, DWORD access, HANDLE* out, bool* isLink) {
    *out = nullptr;
    *isLink = false;
    std::wstring trimmed, parent, leaf;
    try {
        trimmed = full;
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    size_t root = RootLength(trimmed);
    while (trimmed.size() > root && trimmed.back() == L'\\') trimmed.pop_back();
    HANDLE h = CreateFileW(trimmed.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FailLastWin32();
    int split = SplitLeaf(trimmed, &parent, &leaf);
    if (split == kFailed) {
        CloseHandle(h);
        return kFailed;
    }
    if (split == 0) {  // a root is no link
        *out = h;
        return 0;
    }
    HANDLE folder = CreateFileW(parent.c_str(), kLookAccess, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        *out = h;
        return 0;
    }
    int reached = ReachedByName(folder, leaf, h);
    BY_HANDLE_FILE_INFORMATION above, self;
    bool otherVolume = GetFileInformationByHandle(folder, &above) && GetFileInformationByHandle(h, &self) &&
                       above.dwVolumeSerialNumber != self.dwVolumeSerialNumber;
    CloseHandle(folder);
    if (reached == kFailed) {
        CloseHandle(h);
        return kFailed;
    }
    *isLink = reached == 0 || otherVolume;
    *out = h;
    return 0;
}

}  // namespace

int StatPath(const char* path, ObjectInfo* info) {
    std::wstring full;
    if (!FullPath(path, &full)) return kFailed;
    HANDLE h;
    bool isLink;
    if (OpenPathLeaf(full, kLookAccess, &h, &isLink) != 0) return kFailed;
    ObjectInfo now;
    int r = DescribeHandle(h, &now);
    CloseHandle(h);
    if (r != 0) return r;
    if (isLink) now.kind = kObjectLink;
    *info = now;
    return 0;
}

int LinkCount(const char* path) {
    std::wstring full;
    if (!FullPath(path, &full)) return -1;
    // Attribute access with full sharing: the count is learned even while another process
    // holds the file open for writing.
    HANDLE h = CreateFileW(full.c_str(), kLookAccess, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FailLastWin32();
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    if (!ok) FailLastWin32();
    CloseHandle(h);
    return ok ? static_cast<int>(info.nNumberOfLinks) : -1;
}

// ---------------------------------------------------------------- folders

struct FolderState {
    HANDLE handle;
    uint32_t volume;
    unsigned char* batch;  // the entries of one query, kept for the next ReadFolder calls
    ULONG batchSize;
    ULONG length;  // bytes of the batch the query wrote
    ULONG next;    // offset of the next entry; length once the batch is used up
    bool started;  // the first query restarts the scan
    bool ended;
    int form;      // which of the listing forms below the folder's file system answers
};

namespace {

// Takes over the handle of an opened folder. Returns 0 with *out, or kFailed (the handle
// closed).
int MakeFolder(HANDLE h, uint32_t volume, Folder* out) {
    FolderState* f = new (std::nothrow) FolderState();
    if (!f) {
        CloseHandle(h);
        return Fail(ENOMEM);
    }
    f->handle = h;
    f->volume = volume;
    *out = f;
    return 0;
}

// The listing classes, most telling first: the 128-bit ids (which ReFS needs), the 64-bit
// ids, and names without ids (id 0: unknown) for file systems that answer neither.
struct ListingForm {
    FILE_INFORMATION_CLASS infoClass;
    ULONG nameOffset, nameLengthOffset, attributesOffset, eaSizeOffset;
    ULONG idOffset;  // 0: no id
    bool wideId;     // a 128-bit id rather than a 64-bit one
};
const ListingForm kListingForms[] = {
    {kFileIdExtdDirectoryInformation, FIELD_OFFSET(FileIdExtdDirInformation, FileName),
     FIELD_OFFSET(FileIdExtdDirInformation, FileNameLength), FIELD_OFFSET(FileIdExtdDirInformation, FileAttributes),
     FIELD_OFFSET(FileIdExtdDirInformation, ReparsePointTag), FIELD_OFFSET(FileIdExtdDirInformation, FileId), true},
    {kFileIdBothDirectoryInformation, FIELD_OFFSET(FILE_ID_BOTH_DIR_INFO, FileName),
     FIELD_OFFSET(FILE_ID_BOTH_DIR_INFO, FileNameLength), FIELD_OFFSET(FILE_ID_BOTH_DIR_INFO, FileAttributes),
     FIELD_OFFSET(FILE_ID_BOTH_DIR_INFO, EaSize), FIELD_OFFSET(FILE_ID_BOTH_DIR_INFO, FileId), false},
    {kFileBothDirectoryInformation, FIELD_OFFSET(FILE_BOTH_DIR_INFORMATION, FileName),
     FIELD_OFFSET(FILE_BOTH_DIR_INFORMATION, FileNameLength), FIELD_OFFSET(FILE_BOTH_DIR_INFORMATION, FileAttributes),
     FIELD_OFFSET(FILE_BOTH_DIR_INFORMATION, EaSize), 0, false},
};
const int kListingFormCount = sizeof kListingForms / sizeof kListingForms[0];

// A batch always holds the longest name the volume allows: the listing cannot stall on one
// entry. Without the volume's word, the longest name an NT call can carry.
ULONG BatchSize(HANDLE h) {
    DWORD longest = 0;
    if (!GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) || longest == 0)
        longest = 32767;
    ULONG header = 0;
    for (const ListingForm& form : kListingForms)
        if (form.nameOffset > header) header = form.nameOffset;
    ULONG need = header + (longest + 1) * sizeof(wchar_t);
    return need < 16384 ? 16384 : need;
}

uint32_t ReadU32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

int OpenFolder(const char* path, Folder* out, ObjectInfo* info) {
    *out = nullptr;
    std::wstring full;
    if (!FullPath(path, &full)) return kFailed;
    HANDLE h;
    bool isLink;
    if (OpenPathLeaf(full, kFolderAccess, &h, &isLink) != 0) return kFailed;
    ObjectInfo now;
    if (DescribeHandle(h, &now) != 0) {
        CloseHandle(h);
        return kFailed;
    }
    if (now.kind != kObjectFolder || isLink) {
        CloseHandle(h);
        return Fail(ENOTDIR);
    }
    if (MakeFolder(h, static_cast<uint32_t>(now.id.volume), out) != 0) return kFailed;
    *info = now;
    return 0;
}

int OpenParent(const char* path, Folder* out, std::string* leaf) {
    *out = nullptr;
    std::wstring full, parent, name;
    if (!FullPath(path, &full)) return kFailed;
    int split = SplitLeaf(full, &parent, &name);
    if (split != 1) return split == 0 ? Fail(EINVAL) : kFailed;
    // The folders above the last part are the user's choice: links among them are followed.
    // Only what acting on the last part needs is asked of the folder, not the right to list
    // it, which a user may lack while still allowed to erase a file in it.
    HANDLE h = CreateFileW(parent.c_str(), kParentAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return FailLastWin32();
    ObjectInfo now;
    if (DescribeHandle(h, &now) != 0) {
        CloseHandle(h);
        return kFailed;
    }
    if (now.kind != kObjectFolder) {
        CloseHandle(h);
        return Fail(ENOTDIR);
    }
    std::string utf8;
    if (!ToUtf8(name.data(), name.size(), &utf8)) {
        CloseHandle(h);
        return kFailed;
    }
    if (MakeFolder(h, static_cast<uint32_t>(now.id.volume), out) != 0) return kFailed;
    leaf->swap(utf8);
    return 0;
}

int OpenSubFolder(Folder parent, const char* name, const ObjectId& seen, Folder* out) {
    *out = nullptr;
    std::wstring wide;
    if (!ToChildName(name, &wide)) return kFailed;
    HANDLE h;
    NTSTATUS status = OpenRelative(parent->handle, wide, kFolderAccess, FILE_DIRECTORY_FILE | kRelativeOptions, &h);
    if (status == kStatusNotADirectory) {
        Fail(ENOTDIR);
        return kChanged;
    }
    if (status < 0) return FailNt(status);
    ObjectInfo now;
    DWORD attrs, tag;
    int r = DescribeHandle(h, &now, &attrs, &tag);
    if (r == 0) r = ReachedByName(parent->handle, wide, h);
    if (r != 1) {
        CloseHandle(h);
        if (r == kFailed) return kFailed;
        Fail(ELOOP);
        return kChanged;
    }
    int verdict = 0;
    if (now.kind == kObjectOther || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        // Wine opens a FIFO or a device node even when asked for a folder.
        Fail(ENOTDIR);
        verdict = kChanged;
    } else if (now.id.volume != parent->volume) {
        Fail(EXDEV);
        verdict = kOtherVolume;
    } else if (now.kind == kObjectLink) {
        bool volume = tag == IO_REPARSE_TAG_MOUNT_POINT && LeadsToVolume(h);
        Fail(volume ? EXDEV : ELOOP);
        verdict = volume ? kOtherVolume : kChanged;
    } else if (seen.file != 0 && !SameObject(seen, now.id)) {
        Fail(ENOENT);
        verdict = kChanged;
    }
    if (verdict != 0) {
        CloseHandle(h);
        return verdict;
    }
    return MakeFolder(h, static_cast<uint32_t>(now.id.volume), out);
}

int DescribeFolder(Folder f, ObjectInfo* info) { return DescribeHandle(f->handle, info); }

void CloseFolder(Folder f) {
    if (!f) return;
    CloseHandle(f->handle);
    free(f->batch);
    delete f;
}

int ReadFolder(Folder f, Entry* e) {
    if (g_hooks.extraEntry) {
        const char* extra = g_hooks.extraEntry();
        if (extra) {
            e->name = extra;
            e->kind = kObjectFile;
            e->id = ObjectId{0, 0};
            return 1;
        }
    }
    if (g_hooks.listing) {
        int err = g_hooks.listing();
        if (err != 0) return Fail(err);
    }
    for (;;) {
        if (f->next >= f->length) {
            if (f->ended) return 0;
            if (!f->batch) {
                f->batchSize = BatchSize(f->handle);
                f->batch = static_cast<unsigned char*>(malloc(f->batchSize));
                if (!f->batch) return Fail(ENOMEM);
            }
            IO_STATUS_BLOCK io = {};
            bool first = !f->started;
            NTSTATUS status;
            for (;;) {
                const ListingForm& form = kListingForms[f->form];
                status = 0;
                if (first && g_hooks.listClass) status = g_hooks.listClass(static_cast<int>(form.infoClass));
                if (status == 0)
                    status = NtQueryDirectoryFile(f->handle, nullptr, nullptr, nullptr, &io, f->batch, f->batchSize,
                                                  form.infoClass, FALSE, nullptr, first ? TRUE : FALSE);
                // A file system that lacks a class says so on the first query; a plainer one
                // is asked then. Later in a listing the same answer is a failure.
                if (!first || !ListingClassUnanswered(status) || f->form + 1 >= kListingFormCount) break;
                ++f->form;
                io = IO_STATUS_BLOCK();
            }
            f->started = true;
            f->next = f->length = 0;
            // An empty root folder has no "." and ".." to list and says so on the first query.
            if (status == kStatusNoMoreFiles || (first && status == kStatusNoSuchFile)) {
                f->ended = true;
                return 0;
            }
            if (status != 0) {
                f->ended = true;
                return status == kStatusBufferOverflow ? Fail(ENAMETOOLONG) : FailNt(status);
            }
            if (io.Information == 0 || io.Information > f->batchSize) {
                f->ended = true;
                return Fail(EIO);
            }
            f->length = static_cast<ULONG>(io.Information);
        }
        const ListingForm& form = kListingForms[f->form];
        const ULONG header = form.nameOffset;
        if (f->length - f->next < header) {
            f->ended = true;
            return Fail(EIO);
        }
        const unsigned char* d = f->batch + f->next;
        const ULONG nameBytes = ReadU32(d + form.nameLengthOffset);
        if (nameBytes > f->length - f->next - header) {
            f->ended = true;
            return Fail(EIO);
        }
        ULONG step = ReadU32(d);
        f->next = step == 0 || step > f->length - f->next ? f->length : f->next + step;
        size_t chars = nameBytes / sizeof(wchar_t);
        const wchar_t* name = reinterpret_cast<const wchar_t*>(d + header);
        if ((chars == 1 && name[0] == L'.') || (chars == 2 && name[0] == L'.' && name[1] == L'.')) continue;
        if (!ToUtf8(name, chars, &e->name)) return kFailed;
        // For a reparse point the listing puts the tag where the extended attributes' size
        // goes (the 128-bit form has a field of its own there).
        const DWORD attributes = ReadU32(d + form.attributesOffset);
        DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ReadU32(d + form.eaSizeOffset) : 0;
        e->kind = KindOf(attributes, tag);
        if (form.idOffset == 0) {
            e->id = ObjectId{f->volume, 0, 0};
        } else if (form.wideId) {
            e->id = IdOfFile(f->volume, 0, d + form.idOffset);
        } else {
            uint64_t id64;
            std::memcpy(&id64, d + form.idOffset, sizeof id64);
            e->id = IdOfFile(f->volume, id64, nullptr);
        }
        if (e->id.file != 0 && g_hooks.fileId) g_hooks.fileId(&e->id);
        return 1;
    }
}

int NameExists(Folder f, const char* name) {
    if (g_hooks.lookup) {
        int err = g_hooks.lookup();
        if (err != 0) return Fail(err);
    }
    std::wstring wide;
    if (!ToChildName(name, &wide)) return kFailed;
    HANDLE h;
    NTSTATUS status = OpenRelative(f->handle, wide, kLookAccess, kRelativeOptions, &h);
    if (status >= 0) {
        CloseHandle(h);
        return 1;
    }
    if (NotFound(status)) return 0;
    // Denied, shared away or being deleted: something is there. Any other answer (a removed
    // disk, a dropped share) says nothing about the name, and asking again would not either.
    if (status == kStatusAccessDenied || status == kStatusSharingViolation || status == kStatusDeletePending) return 1;
    return FailNt(status);
}

// ---------------------------------------------------------------- one object below a folder

struct ObjectState {
    HANDLE handle;
    HANDLE deleter;    // the same object with delete access, once a rename or removal asked
    ObjectId id;       // as opened: the object every later step must still find
    bool throughLink;  // the system opened a link's target: nothing is done by this handle
    DWORD readOnlyCleared;  // the attributes to give back, once read-only was cleared for the removal
};

int OpenObject(Folder f, const char* name, Object* out, ObjectInfo* info) {
    *out = nullptr;
    std::wstring wide;
    if (!ToChildName(name, &wide)) return kFailed;
    HANDLE h;
    NTSTATUS status = OpenRelative(f->handle, wide, kLookAccess, kRelativeOptions, &h);
    if (status < 0) return FailNt(status);
    ObjectInfo now;
    int r = DescribeHandle(h, &now);
    if (r == 0) r = ReachedByName(f->handle, wide, h);
    if (r == kFailed) {
        CloseHandle(h);
        return kFailed;
    }
    ObjectState* o = new (std::nothrow) ObjectState();
    if (!o) {
        CloseHandle(h);
        return Fail(ENOMEM);
    }
    o->handle = h;
    o->id = now.id;
    o->throughLink = r == 0;
    if (o->throughLink) now.kind = kObjectLink;
    *out = o;
    *info = now;
    return 0;
}

int Describe(Object o, ObjectInfo* info) {
    ObjectInfo now;
    if (DescribeHandle(o->handle, &now) != 0) return kFailed;
    if (o->throughLink) now.kind = kObjectLink;
    *info = now;
    return 0;
}

namespace {

// The object opened again, relative to its own handle, with `access`; the same object or
// nothing. Returns 0 with *out, kChanged when the open reached another object, or kFailed.
int ReopenChecked(Object o, ACCESS_MASK access, HANDLE* out) {
    HANDLE h;
    NTSTATUS status = OpenRelative(o->handle, std::wstring(), access, kRelativeOptions, &h);
    if (status < 0) return FailNt(status);
    // Windows opens the object itself again; Wine opens its path, which may lead elsewhere.
    ObjectInfo now;
    if (DescribeHandle(h, &now) != 0) {
        CloseHandle(h);
        return kFailed;
    }
    if (!SameObject(now.id, o->id)) {
        CloseHandle(h);
        Fail(ENOENT);
        return kChanged;
    }
    *out = h;
    return 0;
}

// The user chose the file, read-only or not; Windows refuses to open a read-only file's data
// for writing (Wine run as root does not), so the attribute goes first, through a handle on
// the object itself. Returns 0 with *h (null when the file was not read-only) and the
// attributes to give back should the data open fail; kChanged or kFailed.
int ClearReadOnly(Object o, HANDLE* h, DWORD* attributes) {
    *h = nullptr;
    ObjectInfo now;
    DWORD attrs = 0;
    if (DescribeHandle(o->handle, &now, &attrs) != 0) return kFailed;
    if (!(attrs & FILE_ATTRIBUTE_READONLY)) return 0;
    HANDLE writer;
    int r = ReopenChecked(o, FILE_WRITE_ATTRIBUTES | kLookAccess, &writer);
    // Wine asks for write permission on the Linux file for attribute access, which a
    // read-only file lacks, yet sets attributes through a handle without it.
    if (r == kFailed && LastError() == EACCES) r = ReopenChecked(o, kLookAccess, &writer);
    if (r != 0) return r;
    NTSTATUS status = SetAttributes(writer, attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), SystemSetInformation);
    if (status < 0) {
        CloseHandle(writer);
        return FailNt(status);
    }
    *h = writer;
    *attributes = attrs;
    return 0;
}

}  // namespace

int OpenData(Object o, int* fd) {
    *fd = -1;
    ObjectInfo now;
    if (Describe(o, &now) != 0) return kFailed;
    if (now.kind != kObjectFile)
        return Fail(now.kind == kObjectFolder ? EISDIR : now.kind == kObjectLink ? ELOOP : ENXIO);
    HANDLE attributes = nullptr;
    DWORD readOnly = 0;
    int cleared = ClearReadOnly(o, &attributes, &readOnly);
    if (cleared != 0) return cleared;
    HANDLE h = ReOpenFile(o->handle, GENERIC_WRITE, kShareAll, 0);
    if (h == INVALID_HANDLE_VALUE) {
        FailLastWin32();
        // The file stays as it was found.
        if (attributes) {
            SetAttributes(attributes, readOnly, SystemSetInformation);
            CloseHandle(attributes);
        }
        return kFailed;
    }
    if (attributes) CloseHandle(attributes);
    // Windows reopens the object itself; Wine opens the path it keeps for the handle again,
    // which may reach another object by now, and a fresh look at the first handle may follow
    // that path too. So the new handle must be the object that was opened and checked.
    ObjectInfo reopened;
    if (DescribeHandle(h, &reopened) != 0) {
        CloseHandle(h);
        return kFailed;
    }
    if (reopened.kind != kObjectFile || !SameObject(reopened.id, o->id)) {
        CloseHandle(h);
        Fail(ENOENT);
        return kChanged;
    }
    return ToDescriptor(h, _O_WRONLY | _O_BINARY, fd);
}

namespace {

// Whether `name` in the folder still reaches the object. Returns 0 when it does, kChanged
// when it reaches another object or nothing, kFailed when that cannot be learned.
int StillNamed(Folder f, Object o, const std::wstring& name) {
    ObjectId id;
    int r = Identify(f->handle, name, &id);
    if (r == kFailed) return kFailed;
    if (r == 1 && SameObject(id, o->id)) return 0;
    Fail(ENOENT);
    return kChanged;
}

// The object opened again with delete access: an open relative to its own handle with an
// empty name. Returns 0 with o->deleter, kChanged when the open reached another object, or
// kFailed (another process holding the object without sharing deletion, among others).
int DeleteAccess(Object o) {
    if (o->deleter) return 0;
    // A read-only object may need its attribute cleared before it can be removed: the handle
    // that removes it asks for that right too (Wine refuses it on a read-only file, yet
    // clears the attribute through a handle without it).
    ObjectInfo seen;
    DWORD attrs = 0;
    if (DescribeHandle(o->handle, &seen, &attrs) != 0) return kFailed;
    int r = kFailed;
    if (attrs & FILE_ATTRIBUTE_READONLY) r = ReopenChecked(o, kDeleteAccess | FILE_WRITE_ATTRIBUTES, &o->deleter);
    if (r == kFailed) r = ReopenChecked(o, kDeleteAccess, &o->deleter);
    if (r != 0) o->deleter = nullptr;
    return r;
}

// Readies the object for its removal before anything is renamed: what could not then be
// removed keeps its name. Returns 0 or kFailed.
int ReadyRemoval(Object o) {
    if (o->readOnlyCleared) return 0;
    ObjectInfo now;
    DWORD attrs = 0;
    if (DescribeHandle(o->deleter, &now, &attrs) != 0) return kFailed;
    bool cleared = false;
    NTSTATUS status = PrepareRemoval(o->deleter, attrs, SystemSetInformation, &cleared);
    if (status < 0) return FailNt(status);
    if (cleared) o->readOnlyCleared = attrs;
    return 0;
}

// Gives back a read-only attribute that ReadyRemoval cleared, when the object stays.
void KeepReadOnly(Object o) {
    if (!o->readOnlyCleared) return;
    int saved = LastError();
    SetAttributes(o->deleter, o->readOnlyCleared, SystemSetInformation);
    o->readOnlyCleared = 0;
    Fail(saved);
}

}  // namespace

namespace {
// Whether the handle's volume takes a rename only as a bare name. A volume that does not say
// keeps the form with a root folder.
bool RenamesBare(HANDLE h) {
    struct {
        DWORD deviceType;
        ULONG characteristics;
    } device = {};
    IO_STATUS_BLOCK io = {};
    if (NtQueryVolumeInformationFile(h, &io, &device, sizeof device, kFileFsDeviceInformation) < 0) return false;
    return RenamesWithoutRoot(device.deviceType, device.characteristics);
}

// Gives the handle's object the name `to` in the folder, never replacing anything. Returns
// the NT status; STATUS_NO_MEMORY when the request cannot be made.
NTSTATUS RenameHandle(HANDLE h, HANDLE folder, const std::wstring& to) {
    size_t bytes = to.size() * sizeof(wchar_t);
    ULONG size = static_cast<ULONG>(FIELD_OFFSET(FILE_RENAME_INFO, FileName) + bytes);
    FILE_RENAME_INFO* ri = static_cast<FILE_RENAME_INFO*>(calloc(1, size + sizeof(wchar_t)));
    if (!ri) return static_cast<NTSTATUS>(0xC0000017L);
    ri->ReplaceIfExists = FALSE;
    // A share's server takes the new name only bare, renamed in the object's own folder;
    // everywhere else the name is placed relative to the folder that was checked.
    ri->RootDirectory = RenamesBare(h) ? nullptr : folder;
    ri->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(ri->FileName, to.data(), bytes);
    // The NT call: Wine's SetFileInformationByHandle reads the new name as a path of its own
    // and loses RootDirectory.
    IO_STATUS_BLOCK io = {};
    NTSTATUS status = NtSetInformationFile(h, &io, ri, size, kFileRenameInformation);
    free(ri);
    return status;
}
}  // namespace

int RenameObject(Folder f, Object o, const char* oldName, const char* newName) {
    if (g_hooks.rename) {
        int err = g_hooks.rename();
        if (err != 0) return Fail(err);
    }
    std::wstring from, to;
    if (!ToChildName(oldName, &from) || !ToChildName(newName, &to)) return kFailed;
    if (o->throughLink) return Fail(ELOOP);
    int r = StillNamed(f, o, from);
    if (r == 0) r = DeleteAccess(o);
    if (r == 0) r = ReadyRemoval(o);
    if (r != 0) return r;
    RaceCheckpoint(kRaceInRename, oldName);
    NTSTATUS status = RenameHandle(o->deleter, f->handle, to);
    if (status < 0) {
        FailNt(status);
        KeepReadOnly(o);
        return kFailed;
    }
    // The object is still the one the handle holds, whatever id the rename gave it (FAT
    // derives the id from the name's place). But Wine renames the path it keeps for the
    // handle, and whatever was swapped in under the old name meanwhile has moved instead: the
    // new name must reach the handle's object, or the move is undone and that object left alone.
    ObjectInfo now;
    ObjectId named = {0, 0};
    r = DescribeHandle(o->deleter, &now);
    if (r == 0) r = Identify(f->handle, to, &named);
    if (r == 1 && SameObject(named, now.id)) {
        o->id = now.id;
        return 0;
    }
    // The move is undone only through the new name's own object. Wine's handle on the moved
    // object keeps the path a link there points to, and a rename by it would bring the link's
    // target into this folder; a link moved here keeps the random name instead.
    HANDLE moved;
    if (OpenRelative(f->handle, to, kDeleteAccess, kRelativeOptions, &moved) >= 0) {
        if (ReachedByName(f->handle, to, moved) == 1) RenameHandle(moved, f->handle, from);
        CloseHandle(moved);
    }
    Fail(ENOENT);
    KeepReadOnly(o);
    return kChanged;
}

namespace {
// Marks the object for deletion when its last handle closes. Returns 0 or kFailed (a folder
// that is not empty says so here).
int MarkForDeletion(HANDLE h) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) ? 0 : FailLastWin32();
}

// Opens `name` below `root` with delete access, marks it and closes it, so it goes at once
// unless another handle holds it. Returns 0 or kFailed.
int DeleteRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options) {
    HANDLE h;
    NTSTATUS status = OpenRelative(root, name, access, options, &h);
    if (status < 0) return FailNt(status);
    int r = MarkForDeletion(h);
    CloseHandle(h);
    return r;
}
}  // namespace

int RemoveObject(Folder f, Object o, const char* name) {
    std::wstring wide;
    if (!ToChildName(name, &wide)) return kFailed;
    if (o->throughLink) return Fail(ELOOP);
    int r = StillNamed(f, o, wide);
    if (r == 0) r = DeleteAccess(o);
    if (r == 0) r = ReadyRemoval(o);
    if (r != 0) return r;
    ObjectInfo now;
    DWORD attrs = 0;
    if (DescribeHandle(o->deleter, &now, &attrs) != 0) return kFailed;
    NTSTATUS status = MarkForRemoval(o->deleter, attrs, SystemSetInformation);
    if (status < 0) {
        FailNt(status);
        KeepReadOnly(o);
        return kFailed;
    }
    // The names that stay keep the attribute: it belongs to the data they still reach.
    if (now.links >= 2) KeepReadOnly(o);
    return 0;
}

void CloseObject(Object o) {
    if (!o) return;
    if (o->deleter) CloseHandle(o->deleter);
    CloseHandle(o->handle);
    delete o;
}

// ---------------------------------------------------------------- streams

namespace {
typedef NTSTATUS(NTAPI* QueryInformationFileFn)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
}  // namespace

namespace {
// The answers of a file system that keeps no streams: Wine's (not implemented), FAT's
// (invalid parameter or device request) and a system without the class at all.
bool NoStreamsKept(NTSTATUS status) {
    return status == static_cast<NTSTATUS>(0xC0000002L) ||  // STATUS_NOT_IMPLEMENTED
           status == static_cast<NTSTATUS>(0xC0000003L) ||  // STATUS_INVALID_INFO_CLASS
           status == static_cast<NTSTATUS>(0xC000000DL) ||  // STATUS_INVALID_PARAMETER
           status == static_cast<NTSTATUS>(0xC0000010L);    // STATUS_INVALID_DEVICE_REQUEST
}
}  // namespace

StreamQuery LookupStreamQuery() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return nullptr;
    return reinterpret_cast<StreamQuery>(GetProcAddress(ntdll, "NtQueryInformationFile"));
}

int QueryStreams(StreamQuery q, Folder, Object o, StreamList* list) {
    list->length = 0;
    list->data = nullptr;
    if (!q) return Fail(ENOSYS);
    QueryInformationFileFn fn = reinterpret_cast<QueryInformationFileFn>(q);
    // A list that does not fit is asked for again with twice the room: a stream left out of
    // the list would never be overwritten.
    const NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
    const NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
    for (size_t room = kStreamListBytes; room <= kStreamListLimit; room *= 2) {
        list->data = static_cast<unsigned char*>(Alloc(room));
        if (!list->data) return Fail(ENOMEM);
        IO_STATUS_BLOCK io = {};
        NTSTATUS status = fn(o->handle, &io, list->data, static_cast<ULONG>(room), kFileStreamInformation);
        if (status == kBufferOverflow || status == kBufferTooSmall) {
            Free(list->data);
            list->data = nullptr;
            continue;
        }
        if (status < 0) return NoStreamsKept(status) ? 0 : FailNt(status);
        // Only what the query wrote is a list: the rest of the buffer was never filled.
        if (io.Information > room) return Fail(EIO);
        list->length = io.Information;
        return 0;
    }
    return Fail(E2BIG);
}

void FreeStreamList(StreamList* list) {
    Free(list->data);
    list->data = nullptr;
    list->length = 0;
}

namespace {
struct WideCall {
    StreamFn fn;
    void* ctx;
};
void CallWide(const char16_t* stream, void* ctx) {
    WideCall* call = static_cast<WideCall*>(ctx);
    call->fn(reinterpret_cast<const wchar_t*>(stream), call->ctx);
}
}  // namespace

// A stream is opened relative to its file's handle: the file's name plays no part.
void ForEachStream(const StreamList& list, const char*, StreamFn fn, void* ctx) {
    if (!list.data || list.length == 0) return;
    WideCall call = {fn, ctx};
    WalkStreamInformation(list.data, list.length, u"", CallWide, &call);
}

int OpenStream(Folder, Object o, const StreamChar* stream, bool forWriting, int* fd) {
    *fd = -1;
    if (o->throughLink) return Fail(ELOOP);
    // Only ":name:$DATA" below the file's own handle: anything else would reach another object.
    size_t n = stream ? wcsnlen(stream, kStreamPathChars) : 0;
    if (n < 2 || n >= kStreamPathChars || stream[0] != L':') return Fail(EINVAL);
    for (size_t i = 0; i < n; ++i)
        if (IsSep(stream[i])) return Fail(EINVAL);
    std::wstring name;
    try {
        name.assign(stream, n);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    HANDLE h;
    // Writing takes reading too: a compressed stream is made plain through this handle first.
    ACCESS_MASK access = forWriting ? FILE_GENERIC_READ | FILE_GENERIC_WRITE : FILE_GENERIC_READ;
    NTSTATUS status = OpenRelative(o->handle, name, access, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, &h);
    if (status < 0) return FailNt(status);
    return ToDescriptor(h, (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY, fd);
}

bool HasNamedStreams(Folder, Object o) {
    if (o->throughLink) return false;
    DWORD flags = 0;
    return GetVolumeInformationByHandleW(o->handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_NAMED_STREAMS) != 0;
}

int CreateStream(Folder, Object o, const char*, int* fd, std::string* made) {
    *fd = -1;
    if (o->throughLink) return Fail(ELOOP);
    // A one-letter name keeps the attribute's header short, so its value reaches further
    // into the record; a name still there from before is passed over.
    for (const char* c = "0123456789abcdefghijklmnopqrstuvwxyz"; *c; ++c) {
        std::wstring name = std::wstring(L":") + static_cast<wchar_t>(*c) + L":$DATA";
        HANDLE h;
        NTSTATUS status = OpenRelative(o->handle, name, FILE_GENERIC_WRITE,
                                       FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, &h, FILE_CREATE);
        if (status == static_cast<NTSTATUS>(0xC0000035)) continue;  // STATUS_OBJECT_NAME_COLLISION
        if (status < 0) return FailNt(status);
        if (made) made->assign(1, *c);
        return ToDescriptor(h, _O_WRONLY | _O_BINARY, fd);
    }
    return Fail(EEXIST);
}

int RemoveStream(Folder, Object o, const char*, const std::string& made) {
    if (o->throughLink || made.size() != 1) return Fail(EINVAL);
    std::wstring name = std::wstring(L":") + static_cast<wchar_t>(made[0]) + L":$DATA";
    return DeleteRelative(o->handle, name, DELETE | SYNCHRONIZE, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT);
}

// ---------------------------------------------------------------- making and removing what is ours

int MakeSubFolder(Folder f, const char* name, Folder* out) {
    *out = nullptr;
    std::wstring wide;
    if (!ToChildName(name, &wide)) return kFailed;
    HANDLE h;
    NTSTATUS status = OpenRelative(f->handle, wide, kFolderAccess | DELETE, FILE_DIRECTORY_FILE | kRelativeOptions, &h,
                                   FILE_CREATE);
    if (status < 0) return FailNt(status);
    return MakeFolder(h, f->volume, out);
}

int CreateFileIn(Folder f, const char* name, int* fd) {
    *fd = -1;
    if (g_hooks.create) {
        int err = g_hooks.create(name);
        if (err != 0) return Fail(err);
    }
    std::wstring wide;
    if (!ToChildName(name, &wide)) return kFailed;
    HANDLE h;
    NTSTATUS status = OpenRelative(f->handle, wide, FILE_GENERIC_WRITE, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT,
                                   &h, FILE_CREATE);
    if (status < 0) return FailNt(status);
    return ToDescriptor(h, _O_WRONLY | _O_BINARY, fd);
}

int RemoveName(Folder f, const char* name, bool folder) {
    std::wstring wide;
    if (!ToChildName(name, &wide)) return kFailed;
    // By POSIX deletion where the volume has it: the name goes at once even while another
    // program (an indexer, an antivirus) holds the object, so the folder it was in can go too.
    HANDLE h;
    NTSTATUS status = OpenRelative(f->handle, wide, kDeleteAccess,
                                   (folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE) | kRelativeOptions, &h);
    if (status < 0) return FailNt(status);
    status = MarkForRemoval(h, 0, g_removalSet);
    CloseHandle(h);
    return status < 0 ? FailNt(status) : 0;
}

int64_t FreeBytes(Folder f) {
    if (g_hooks.freeBytes) return g_hooks.freeBytes();
    // FileFsSizeInformation: the caller's free allocation units and their size.
    struct {
        LARGE_INTEGER total, available;
        ULONG sectorsPerUnit, bytesPerSector;
    } size = {};
    IO_STATUS_BLOCK io = {};
    NTSTATUS status = NtQueryVolumeInformationFile(f->handle, &io, &size, sizeof size, static_cast<FS_INFORMATION_CLASS>(3));
    if (status < 0) {
        FailNt(status);
        return -1;
    }
    return size.available.QuadPart * size.sectorsPerUnit * size.bytesPerSector;
}

// NTFS keeps no blocks back from writes that a fill would have to reach.
int LowerReserve(Folder, int64_t*) { return Fail(ENOTSUP); }
void RestoreReserve(Folder, int64_t) {}
int ReadReserve(Folder, int64_t*) { return Fail(ENOTSUP); }

// A volume's whole cache can be flushed only through a handle on the volume itself, which
// takes an administrator; every file this program writes is flushed on its own instead.
int SyncFileSystem(Folder) { return Fail(ENOSYS); }

// ---------------------------------------------------------------- text

std::vector<std::string> Arguments(int, char**) {
    // Only the wide command line: the run time's argv went through the ANSI code page, where
    // a name outside it became a look-alike that may name another existing file.
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> args;
    if (!wide) {
        FailLastWin32();
        return args;
    }
    try {
        for (int i = 0; i < n; ++i) {
            std::string a;
            WideToWtf8(wide[i], wcslen(wide[i]), &a);
            args.push_back(a);
        }
    } catch (const std::bad_alloc&) {
        Fail(ENOMEM);
        args.clear();
    }
    LocalFree(wide);
    return args;
}

// ---------------------------------------------------------------- process

void SeedRandom(uint32_t seed) { srand(seed); }
int Random() { return rand(); }
bool IsAlnumByte(unsigned char c) { return isalnum(c) != 0; }
uint32_t ProcessId() { return GetCurrentProcessId(); }
int64_t TimeNow() { return _time64(nullptr); }

void* Alloc(size_t n) {
    if (g_hooks.alloc) return g_hooks.alloc(n);
    return malloc(n == 0 ? 1 : n);
}

void Free(void* p) { free(p); }

namespace win32 {
HANDLE ObjectHandle(Object o, ObjectId* id) {
    *id = o->id;
    return o->throughLink ? nullptr : o->handle;
}
HANDLE FolderHandle(Folder f) { return f->handle; }
int ErrnoOf(DWORD code) { return ErrnoFromWin32(code); }
int FailWith(int err) { return Fail(err); }
bool ChildName(const char* name, std::wstring* out) { return ToChildName(name, out); }
int AdoptHandle(HANDLE h, int flags, int* fd) { return ToDescriptor(h, flags, fd); }
NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE* out,
                      ULONG disposition) {
    return plat::OpenRelative(folder, name, access, options, out, disposition);
}
}  // namespace win32

}  // namespace plat
