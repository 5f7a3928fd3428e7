// Win32: NTFS compression, WOF backing, the scrub's plain delete-on-close files and the
// shadow copies, through the handles objects.cpp opened and checked.
#include <windows.h>
#include <winternl.h>
#include <winioctl.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "internal.h"
#include "removal.h"
#include "storage.h"

extern "C" NTSTATUS NTAPI NtOpenDirectoryObject(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
extern "C" NTSTATUS NTAPI NtQueryDirectoryObject(HANDLE handle, PVOID buffer, ULONG length, BOOLEAN singleEntry,
                                                 BOOLEAN restartScan, PULONG context, PULONG returned);

namespace plat {

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Windows 8.1 Update and later; the headers show them only to programs built for Windows 8.
const DWORD kGetExternalBacking = CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 196, METHOD_BUFFERED, FILE_ANY_ACCESS);
const DWORD kDeleteExternalBacking = CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 197, METHOD_BUFFERED, FILE_SPECIAL_ACCESS);

int NtError(NTSTATUS status) { return win32::ErrnoOf(RtlNtStatusToDosError(status)); }

// The attributes and reparse tag the handle reports. Returns 0 or an error number.
int AttributesOf(HANDLE h, PackLook* look) {
    FILE_ATTRIBUTE_TAG_INFO ti = {};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti)) return win32::ErrnoOf(GetLastError());
    look->attributes = ti.FileAttributes;
    look->reparseTag = (ti.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ti.ReparseTag : 0;
    return 0;
}

// Sets the compression state of what the handle is open on to none. Returns 0 or an error
// number.
int SetPlain(HANDLE h) {
    USHORT none = COMPRESSION_FORMAT_NONE;
    DWORD got = 0;
    return DeviceIoControl(h, FSCTL_SET_COMPRESSION, &none, sizeof none, nullptr, 0, &got, nullptr)
               ? 0
               : win32::ErrnoOf(GetLastError());
}


}  // namespace

Status LookPacking(Object o, PackLook* look) {
    *look = PackLook{0, 0, kBackingNone};
    ObjectId id;
    HANDLE h = win32::ObjectHandle(o, &id);
    if (!h) return win32::FailWith(ELOOP);
    int err = AttributesOf(h, look);
    if (err != 0) return win32::FailWith(err);
    // The query takes no access of its own; the answer is followed by the provider's record.
    unsigned char out[1024];
    IO_STATUS_BLOCK io = {};
    NTSTATUS status =
        NtFsControlFile(h, nullptr, nullptr, nullptr, &io, kGetExternalBacking, nullptr, 0, out, sizeof out);
    look->backing = BackingOfStatus(static_cast<uint32_t>(status));
    return {};
}

Status ControlPacking(Object o, PackControl what) {
    ObjectId id;
    HANDLE look = win32::ObjectHandle(o, &id);
    if (!look) return win32::FailWith(ELOOP);
    // Both controls need the data's own access; the look handle has none.
    win32::Handle h(ReOpenFile(look, FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                                         SYNCHRONIZE, kShareAll, 0));
    if (!h.Valid()) return win32::FailWith(win32::ErrnoOf(GetLastError()));
    // Wine reopens the path it keeps for the handle, which may reach another object by now.
    BY_HANDLE_FILE_INFORMATION bi;
    if (!GetFileInformationByHandle(h, &bi)) return win32::FailWith(win32::ErrnoOf(GetLastError()));
    ObjectId now = {bi.dwVolumeSerialNumber, static_cast<uint64_t>(bi.nFileIndexHigh) << 32 | bi.nFileIndexLow};
    if (!SameObject(now, id) || (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return win32::FailWith(ENOENT);
    int err = 0;
    if (what == kDecompress) {
        err = SetPlain(h);
    } else {
        DWORD got = 0;
        if (!DeviceIoControl(h, kDeleteExternalBacking, nullptr, 0, nullptr, 0, &got, nullptr))
            err = win32::ErrnoOf(GetLastError());
    }
    h.Attach(nullptr);
    return err == 0 ? Status() : win32::FailWith(err);
}

namespace {
// Stores the open file or folder uncompressed. Returns 0, or the error number (EIO when the
// volume keeps it compressed all the same).
int MakePlain(HANDLE h) {
    PackLook look = {};
    int err = AttributesOf(h, &look);
    if (err == 0 && (look.attributes & FILE_ATTRIBUTE_COMPRESSED)) {
        err = SetPlain(h);
        if (err == 0) err = AttributesOf(h, &look);
        if (err == 0 && (look.attributes & FILE_ATTRIBUTE_COMPRESSED)) err = EIO;
    }
    return err;
}
}  // namespace

Status sys::CreateScratchFile(Folder f, const char* name, int* fd) {
    *fd = -1;
    std::wstring wide;
    if (Status failed = win32::ChildName(name, &wide); !failed.ok()) return failed;
    // Deleted when its last handle closes: also when the process is ended at a logoff, a
    // shutdown or a closed console, before any cleanup of ours could run.
    win32::Handle h;
    NTSTATUS status = win32::OpenRelative(win32::FolderHandle(f), wide, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE,
                                          FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_DELETE_ON_CLOSE,
                                          h.Receive(), FILE_CREATE);
    if (status < 0) return win32::FailWith(NtError(status));
    // A file made in a compressed folder is compressed: its zeros would take no clusters.
    int err = MakePlain(h);
    if (err != 0) return win32::FailWith(err);
    return win32::AdoptHandle(std::move(h), _O_WRONLY | _O_BINARY, fd);
}

Status CreateScratchStream(Folder, Object o, const char*, int* fd, std::string* made) {
    *fd = -1;
    ObjectId id;
    HANDLE object = win32::ObjectHandle(o, &id);
    if (!object) return win32::FailWith(ELOOP);
    // A one-letter name keeps the attribute's header short; one still there from before is
    // passed over. The stream is named below the object's own handle: it is that object's.
    for (const char* c = "0123456789abcdefghijklmnopqrstuvwxyz"; *c; ++c) {
        std::wstring name = std::wstring(L":") + static_cast<wchar_t>(*c) + L":$DATA";
        win32::Handle h;
        NTSTATUS status =
            win32::OpenRelative(object, name, FILE_GENERIC_WRITE | DELETE,
                                FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_DELETE_ON_CLOSE,
                                h.Receive(), FILE_CREATE);
        if (status == static_cast<NTSTATUS>(0xC0000035)) continue;  // STATUS_OBJECT_NAME_COLLISION
        if (status < 0) return win32::FailWith(NtError(status));
        made->assign(1, *c);
        return win32::AdoptHandle(std::move(h), _O_WRONLY | _O_BINARY, fd);
    }
    return win32::FailWith(EEXIST);
}

namespace {
// Marks the scratch file open as h for removal with POSIX semantics first (the name goes when
// this handle closes, whoever else holds the file); it was made delete-on-close all the same,
// so a refusal here only leaves it to go once its last holder closes it. Returns 0 or the
// error number.
int MarkScratch(HANDLE h) {
    LONG status = MarkForRemoval(h, 0, sys::SetRemovalInformation);
    return status < 0 ? ErrnoFromStatus(status) : 0;
}
}  // namespace

Status CloseScratchFile(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    int err = h == INVALID_HANDLE_VALUE ? EBADF : MarkScratch(h);
    if (_close(fd) != 0 && err == 0) err = errno;
    return err == 0 ? Status() : win32::FailWith(err);
}

Status KeepScratch(ScratchHold* hold, int fd) {
    // A handle of its own on the same open file: the file goes only when the last one closes.
    HANDLE own = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    win32::Handle kept;
    int err = 0;
    if (own == INVALID_HANDLE_VALUE) {
        err = EBADF;
    } else if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), kept.Receive(), 0, FALSE,
                                DUPLICATE_SAME_ACCESS)) {
        err = win32::ErrnoOf(GetLastError());
        // A failed duplicate made nothing, whatever it left in the slot.
        (void)kept.Release();
    } else {
        try {
            hold->handles.push_back(kept);
            // The hold closes it now.
            (void)kept.Release();
        } catch (const std::bad_alloc&) {
            err = ENOMEM;
        }
    }
    _close(fd);
    return err == 0 ? Status() : win32::FailWith(err);
}

Status ReleaseScratch(ScratchHold* hold) {
    int first = 0;
    for (void* p : hold->handles) {
        win32::Handle h(static_cast<HANDLE>(p));
        int err = MarkScratch(h);
        if (first == 0) first = err;
    }
    hold->handles.clear();
    return first == 0 ? Status() : win32::FailWith(first);
}

Status LookStreamPacking(int fd, StreamPacking* packing) {
    *packing = kStreamPlain;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return win32::FailWith(EBADF);
    USHORT format = 0;
    IO_STATUS_BLOCK io = {};
    NTSTATUS status = NtFsControlFile(h, nullptr, nullptr, nullptr, &io, FSCTL_GET_COMPRESSION, nullptr, 0, &format,
                                      sizeof format);
    *packing = StreamPackingOf(static_cast<uint32_t>(status), format);
    return {};
}

// The stream's own handle was opened below the file's checked handle, so it is that file's.
Status PlainStream(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    int err = h == INVALID_HANDLE_VALUE ? EBADF : SetPlain(h);
    return err == 0 ? Status() : win32::FailWith(err);
}

Status StorePlainly(Folder f) {
    win32::Handle h;
    NTSTATUS status = win32::OpenRelative(
        win32::FolderHandle(f), std::wstring(),
        FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
        FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, h.Receive());
    if (status < 0) return win32::FailWith(NtError(status));
    int err = MakePlain(h);
    h.Attach(nullptr);
    return err == 0 ? Status() : win32::FailWith(err);
}

namespace {
// The shadow copies among the devices, or -1 when this process may not list them.
int CountShadowDevices() {
    // The snapshots are devices in the object directory \Device; listing it takes no
    // administrator, and a process that may not list it learns nothing.
    wchar_t path[] = L"\\Device";
    UNICODE_STRING us = {static_cast<USHORT>(sizeof path - sizeof(wchar_t)), static_cast<USHORT>(sizeof path), path};
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    win32::Handle dir;
    const ACCESS_MASK kDirectoryQuery = 0x0001;
    if (NtOpenDirectoryObject(dir.Receive(), kDirectoryQuery, &oa) < 0) return -1;
    struct Entry {
        UNICODE_STRING name;
        UNICODE_STRING type;
    };
    // One entry at a time, with room for the longest name an object may have.
    std::vector<ULONG_PTR> buffer((sizeof(Entry) * 2 + 2 * 65536) / sizeof(ULONG_PTR));
    const ULONG bytes = static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR));
    const NTSTATUS kNoMoreEntries = static_cast<NTSTATUS>(0x8000001AL);
    ULONG context = 0, returned = 0;
    int count = 0;
    for (bool first = true;; first = false) {
        NTSTATUS status = NtQueryDirectoryObject(dir, buffer.data(), bytes, TRUE, first, &context, &returned);
        if (status == kNoMoreEntries) break;
        if (status < 0) {
            if (first) count = -1;
            break;
        }
        const Entry* e = reinterpret_cast<const Entry*>(buffer.data());
        std::string name;
        for (USHORT i = 0; i < e->name.Length / sizeof(wchar_t); ++i) {
            wchar_t c = e->name.Buffer[i];
            name += c < 0x80 ? static_cast<char>(c) : '?';
        }
        if (IsShadowCopyName(name)) ++count;
    }
    return count;
}

}  // namespace

Status sys::CountShadowCopies(int* count) {
    *count = CountShadowDevices();
    return *count >= 0 ? Status() : win32::FailWith(EACCES);
}

}  // namespace plat
