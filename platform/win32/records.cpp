// Win32: the running user's own state folder (QuelmErase in the local application data) and
// the records kept in it, which a run killed before its cleanup leaves for the next run.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include <memory>

#include "internal.h"
#include "storage.h"

namespace plat {

using namespace win32;

namespace {

// The token's SID of the given class (TokenUser, TokenOwner): the owner this process gives
// what it makes is one of them (an elevated administrator's is the Administrators group).
bool TokenSid(TOKEN_INFORMATION_CLASS what, std::unique_ptr<unsigned char[]>* buffer, PSID* sid) {
    Handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return false;
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    bool ok = false;
    if (size > 0) {
        buffer->reset(new (std::nothrow) unsigned char[size]);
        if (*buffer && GetTokenInformation(token, what, buffer->get(), size, &size)) {
            *sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer->get())->User.Sid
                                     : reinterpret_cast<TOKEN_OWNER*>(buffer->get())->Owner;
            ok = *sid != nullptr;
        }
    }
    return ok;
}

// The folder's owner is this process's user (or the owner it gives what it makes).
Status OwnedByThisUser(const std::wstring& path, HANDLE folder) {
    Handle h(CreateFileW(path.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.Valid()) return FailLastWin32();
    ObjectInfo seen, now;
    Status r = DescribeHandle(folder, &seen);
    if (r.ok()) r = DescribeHandle(h, &now);
    if (r.ok() && !SameObject(seen.id, now.id)) r = Fail(EPERM);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (r.ok()) {
        DWORD err = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd);
        if (err != ERROR_SUCCESS) r = FailWin32(err);
    }
    h.Attach(nullptr);
    if (r.ok()) {
        std::unique_ptr<unsigned char[]> user, made;
        PSID userSid = nullptr, madeSid = nullptr;
        const bool mine = owner && ((TokenSid(TokenUser, &user, &userSid) && EqualSid(owner, userSid)) ||
                                    (TokenSid(TokenOwner, &made, &madeSid) && EqualSid(owner, madeSid)));
        if (!mine) r = Fail(EPERM);
    }
    if (sd) LocalFree(sd);
    return r;
}

}  // namespace

Status OpenStateFolder(Folder* out, std::string* shown) {
    *out = nullptr;
    std::wstring base;
    if (const char* given = sys::StateFolderBase()) {
        if (Status failed = ToWide(given, &base); !failed.ok()) return failed;
    } else {
        wchar_t buffer[32768];
        DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 32768);
        if (n == 0 || n >= 32768) return Fail(ENOENT);
        base.assign(buffer, n);
    }
    const std::wstring path = base + L"\\QuelmErase";
    if (Status named = ToUtf8(path.c_str(), path.size(), shown); !named.ok()) return named;
    // Made owner-only: full access for this user alone, nothing inherited from above.
    std::unique_ptr<unsigned char[]> user;
    PSID userSid = nullptr;
    wchar_t* sidText = nullptr;
    PSECURITY_DESCRIPTOR only = nullptr;
    if (TokenSid(TokenUser, &user, &userSid) && ConvertSidToStringSidW(userSid, &sidText)) {
        const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sidText + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &only, nullptr))
            only = nullptr;
        LocalFree(sidText);
    }
    if (!only) return FailLastWin32();
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, only, FALSE};
    const bool made = CreateDirectoryW(path.c_str(), &attributes) || GetLastError() == ERROR_ALREADY_EXISTS;
    const DWORD madeError = GetLastError();
    LocalFree(only);
    if (!made) return FailWin32(madeError);
    ObjectInfo info;
    Status opened = OpenFolder(shown->c_str(), out, &info);
    // A link in its place is no folder of this user's own.
    if (!opened.ok()) return opened.error() == ELOOP ? Fail(EPERM) : opened;
    if (Status owned = OwnedByThisUser(path, FolderHandle(*out)); !owned.ok()) {
        CloseFolder(*out);
        *out = nullptr;
        return owned;
    }
    return {};
}

Status OpenRecord(Folder state, const char* name, bool create, int* fd) {
    *fd = -1;
    std::wstring wide;
    if (Status failed = ToChildName(name, &wide); !failed.ok()) return failed;
    Handle h;
    NTSTATUS status = OpenRelative(FolderHandle(state), wide, FILE_GENERIC_READ | FILE_GENERIC_WRITE,
                                   FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                                   h.Receive(), create ? FILE_CREATE : FILE_OPEN);
    if (status < 0) return FailNt(status);
    Status r;
    ObjectInfo info;
    DWORD attributes = 0, tag = 0;
    if (!(r = DescribeHandle(h, &info, &attributes, &tag)).ok()) {
    } else if (info.kind != kObjectFile || tag != 0) {
        r = Fail(EPERM);
    } else {
        // A byte far past any record's end: the lock keeps another run out, not a reader.
        OVERLAPPED at = {};
        at.Offset = 0;
        at.OffsetHigh = 0x7FFFFFFF;
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            r = GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING ? Fail(EBUSY)
                                                                                             : FailLastWin32();
        } else {
            FILE_STANDARD_INFO standard = {};
            if (GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
                (standard.DeletePending || standard.NumberOfLinks == 0))
                r = Fail(ENOENT);
        }
    }
    if (!r.ok()) return r;
    return ToDescriptor(std::move(h), _O_RDWR | _O_BINARY, fd);
}

Status AppendRecord(int fd, const std::string& data) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return Fail(EBADF);
    size_t done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
        if (!WriteFile(h, data.data() + done, want, &n, nullptr)) return FailLastWin32();
        if (n == 0) return Fail(EIO);
        done += n;
    }
    return {};
}

// A file's creation time on Windows is its owner's to set: the file id, whose sequence number
// NTFS changes when it gives a record to a new file, is all that tells objects apart here.
Status DescribeFd(int fd, ObjectId* id, uint64_t* born) {
    *born = 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return Fail(EBADF);
    ObjectInfo info;
    if (Status failed = DescribeHandle(h, &info); !failed.ok()) return failed;
    *id = info.id;
    return {};
}

Status Born(Object, uint64_t* born) {
    *born = 0;
    return {};
}

Status FolderBorn(Folder, uint64_t* born) {
    *born = 0;
    return {};
}

Status FolderPath(Folder f, std::string* path) {
    std::wstring buffer(32768, L'\0');
    DWORD n = GetFinalPathNameByHandleW(FolderHandle(f), &buffer[0], static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return FailLastWin32();
    if (n >= buffer.size()) return Fail(ENAMETOOLONG);
    return ToUtf8(buffer.c_str(), n, path);
}

Status VolumeSerial(Folder f, uint64_t* serial) {
    ObjectInfo info;
    if (Status failed = DescribeHandle(FolderHandle(f), &info); !failed.ok()) return failed;
    *serial = info.id.volume;
    return {};
}

// NTFS keeps no blocks back from writes (LowerReserve): a record names none to give back.
Status RestoreRecordedReserve(Folder, int64_t, int64_t* restored) {
    *restored = 0;
    return Fail(ENOTSUP);
}

}  // namespace plat
