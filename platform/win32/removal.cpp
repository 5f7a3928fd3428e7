// Removal of an object by its handle, and the table of the system's reasons.
#include "removal.h"

#include <winternl.h>

#include <cerrno>

#include "platform.h"

namespace plat {

namespace {

const LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002L);
const LONG kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003L);
const LONG kStatusInvalidParameter = static_cast<LONG>(0xC000000DL);
const LONG kStatusInvalidDeviceRequest = static_cast<LONG>(0xC0000010L);
const LONG kStatusNotSupported = static_cast<LONG>(0xC00000BBL);
const LONG kStatusCannotDelete = static_cast<LONG>(0xC0000121L);

// The NT statuses of the Cloud Files filter (OneDrive and other sync providers) fill one
// block, 0xC000CF00 to 0xC000CFFF, which not every system's table converts.
bool CloudStatus(LONG status) { return (static_cast<ULONG>(status) & 0xFFFFFF00u) == 0xC000CF00u; }

// The Win32 codes of the same, for calls that answer through GetLastError.
const DWORD kErrorCloudProviderNotRunning = 362;
const DWORD kErrorCloudNotSupported = 379;
const DWORD kErrorCloudUnsuccessful = 389;
const DWORD kErrorCloudInUse = 391;
const DWORD kErrorCloudAccessDenied = 395;
const DWORD kErrorCloudProviderTerminated = 404;

LONG SetDisposition(HANDLE h, ULONG flags, SetInformationFn set) {
    ULONG info = flags;
    return set(h, &info, sizeof info, kDispositionExClass);
}

LONG SetClassicDisposition(HANDLE h, SetInformationFn set) {
    BOOLEAN info = TRUE;
    return set(h, &info, sizeof info, kDispositionClass);
}

}  // namespace

LONG SystemSetInformation(HANDLE h, void* info, ULONG length, ULONG infoClass) {
    IO_STATUS_BLOCK io = {};
    return NtSetInformationFile(h, &io, info, length, static_cast<FILE_INFORMATION_CLASS>(infoClass));
}

bool UnknownRequest(LONG status) {
    return status == kStatusNotImplemented || status == kStatusInvalidInfoClass || status == kStatusInvalidParameter ||
           status == kStatusInvalidDeviceRequest || status == kStatusNotSupported;
}

LONG SetAttributes(HANDLE h, DWORD attributes, SetInformationFn set) {
    struct {
        LARGE_INTEGER created, accessed, written, changed;  // zero: left as they are
        ULONG attributes;
    } basic = {};
    // Zero would leave the attributes as they are: none at all is said by "normal".
    basic.attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return set(h, &basic, sizeof basic, kBasicInformationClass);
}

LONG PrepareRemoval(HANDLE h, DWORD attributes, SetInformationFn set, bool* cleared) {
    *cleared = false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return 0;
    // A request that deletes nothing tells whether the removal can be told to pass over the
    // attribute (Windows 10 1809 and later, on volumes that take the request).
    LONG status = SetDisposition(h, kDispositionIgnoreReadOnly, set);
    if (status >= 0) return 0;
    if (!UnknownRequest(status)) return status;
    status = SetAttributes(h, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), set);
    if (status >= 0) *cleared = true;
    return status;
}

LONG MarkForRemoval(HANDLE h, DWORD attributes, SetInformationFn set) {
    // Each request the system or volume does not know gives way to the next: POSIX deletion
    // takes the name away at once, also while the indexer, an antivirus or a sync client
    // holds the file, so the emptied folder can go and no later listing shows the name.
    static const ULONG kTries[] = {
        kDispositionDelete | kDispositionPosix | kDispositionIgnoreReadOnly,
        kDispositionDelete | kDispositionIgnoreReadOnly,
        kDispositionDelete | kDispositionPosix,
    };
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    LONG status = 0;
    for (ULONG flags : kTries) {
        status = SetDisposition(h, flags, set);
        if (status >= 0) return status;
        if (status == kStatusCannotDelete && readOnly) break;
        if (!UnknownRequest(status)) return status;
    }
    status = SetClassicDisposition(h, set);
    // A volume that took the attribute request as a test but not in a removal: the attribute
    // goes now, and comes back if the removal still fails.
    if (status == kStatusCannotDelete && readOnly) {
        LONG cleared = SetAttributes(h, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), set);
        if (cleared < 0) return status;
        status = SetClassicDisposition(h, set);
        if (status < 0) SetAttributes(h, attributes, set);
    }
    return status;
}

int ErrnoFromStatus(LONG status) {
    if (status >= 0) return 0;
    switch (static_cast<ULONG>(status)) {
        // The system's own table turns these into "access denied" (Windows and Wine alike).
        case 0xC0000056: return kErrorDeletePending;  // STATUS_DELETE_PENDING
        case 0xC0000043:                              // STATUS_SHARING_VIOLATION
        case 0xC0000054:                              // STATUS_FILE_LOCK_CONFLICT
        case 0xC0000055:                              // STATUS_LOCK_NOT_GRANTED
        case 0xC0000243: return EBUSY;                // STATUS_USER_MAPPED_FILE
        default: break;
    }
    DWORD code = RtlNtStatusToDosError(status);
    // The filter's in-use answer is a sharing problem like any other.
    if (CloudStatus(status) && code != kErrorCloudInUse) return kErrorCloudProvider;
    return ErrnoFromWin32(code);
}

int ErrnoFromWin32(DWORD code) {
    switch (code) {
        case ERROR_SUCCESS: return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_NO_MORE_FILES: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
        // Another program holds the object in a way that excludes this use: the user can do
        // something about that (close it), which "permission denied" would not suggest.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
        case kErrorCloudInUse:
        case ERROR_BUSY: return EBUSY;
        case ERROR_DELETE_PENDING: return kErrorDeletePending;
        case kErrorCloudProviderNotRunning:
        case kErrorCloudNotSupported:
        case kErrorCloudUnsuccessful:
        case kErrorCloudAccessDenied:
        case kErrorCloudProviderTerminated: return kErrorCloudProvider;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_DIRECTORY: return ENOTDIR;  // NT's "not a directory"
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK: return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_NO_UNICODE_TRANSLATION: return EILSEQ;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED: return ENOSYS;
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_IO_DEVICE:
        case ERROR_FILE_CORRUPT:
        case ERROR_DISK_CORRUPT: return EIO;
        default: return EIO;  // an input/output failure the table does not name
    }
}

}  // namespace plat
