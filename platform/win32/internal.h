// What the Win32 files of the platform share: the NT constants and layouts they use, the open
// folder's and object's state, and the helpers for errors, names, relative opens and describing.
// Not for the engine.
//
// Every child of a folder is opened relative to the folder's handle and never through a
// link, then checked on its own handle. Wine cannot open a Linux symbolic link itself: it
// opens what the link points to and keeps that object's path for the later calls by handle
// (a rename or a delete would reach the target). The path a handle reports gives such an
// open away, so every relative open is also checked against the name it was asked for.
#pragma once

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

#include "answers.h"
#include "platform.h"
#include "sys.h"
#include "decisions.h"
#include "handle.h"
#include "removal.h"
#include "wtf8.h"

namespace plat {

struct FolderState {
    win32::Handle handle;
    uint32_t volume;
    unsigned char* batch;  // the entries of one query, kept for the next ReadFolder calls
    ULONG batchSize;
    ULONG length;  // bytes of the batch the query wrote
    ULONG next;    // offset of the next entry; length once the batch is used up
    bool started;  // the first query restarts the scan
    bool ended;
    int form;      // which of the listing forms below the folder's file system answers
};

struct ObjectState {
    win32::Handle handle;
    win32::Handle deleter;  // the same object with delete access, once a rename or removal asked
    ObjectId id;       // as opened: the object every later step must still find
    bool throughLink;  // the system opened a link's target: nothing is done by this handle
    DWORD readOnlyCleared;  // the attributes to give back, once read-only was cleared for the removal
};

namespace win32 {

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

// ---------------------------------------------------------------- errors (errors.cpp)

// A failure with its reason: an error number, or the one a Win32 code or NT status maps to.
Status Fail(int err);
Status FailWin32(DWORD code);
Status FailLastWin32();
Status FailNt(NTSTATUS status);
bool NotFound(NTSTATUS status);

// ---------------------------------------------------------------- names and paths (paths.cpp)

Status ToWide(const char* text, std::wstring* out);
Status ToUtf8(const wchar_t* text, size_t n, std::string* out);
bool IsSep(wchar_t c);
Status ToChildName(const char* name, std::wstring* out);
size_t AnchorLength(const std::wstring& p);
Status FullPath(const char* path, std::wstring* out);
size_t RootLength(const std::wstring& p);
Status SplitLeaf(const std::wstring& full, std::wstring* parent, std::wstring* leaf, bool* split);
Status HandlePath(HANDLE h, std::wstring* path);
Status ReachedByName(HANDLE folder, const std::wstring& name, HANDLE h, bool* reached);
Status OpenPathLeaf(const std::wstring& full, DWORD access, Handle* out, bool* isLink);

// ---------------------------------------------------------------- describing (describe.cpp)

ObjectKind KindOf(DWORD attrs, DWORD tag);
Status DescribeHandle(HANDLE h, ObjectInfo* info, DWORD* attributes = nullptr, DWORD* tag = nullptr);
bool LeadsToVolume(HANDLE h);

// objects.cpp: the read-only attribute cleared through a handle checked to reach the object;
// *h (null when it was not read-only) and the attributes it had, to be given back or not.
Status ClearReadOnly(Object o, Handle* h, DWORD* attributes);

// ---------------------------------------------------------------- relative opens (nt_open.cpp)

// Opens `name` relative to the folder handle (an empty name: the folder itself again), with
// full sharing. Returns the NT status; *out is null on failure.
NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE* out,
                      ULONG disposition = FILE_OPEN);
Status TrimmedReport(HANDLE folder, const std::wstring& name, const wchar_t* reported, size_t n, HANDLE h,
                     bool* itself);
Status Identify(HANDLE folder, const std::wstring& name, ObjectId* id, bool* found);
// Makes a run time descriptor own the handle. Done with *fd, or kFailed (the handle closed).
Status ToDescriptor(Handle h, int flags, int* fd);

// ---------------------------------------------------------------- folders and objects

Status MakeFolder(Handle h, uint32_t volume, Folder* out);                                      // folders.cpp
Status MarkForDeletion(HANDLE h);                                                                 // objects.cpp

// ---------------------------------------------------------------- for the other Win32 parts

// The handle the object was opened and checked with (look access only) and the object it
// was found to be; null when the open reached a link's target.
HANDLE ObjectHandle(Object o, ObjectId* id);
HANDLE FolderHandle(Folder f);
// The error number of a Win32 code; a failure with an error number.
int ErrnoOf(DWORD code);
Status FailWith(int err);
// A child's name as the NT calls take it; failed (EINVAL) when it is none.
Status ChildName(const char* name, std::wstring* out);
// Makes a run time descriptor own the handle. Done with *fd, or kFailed (handle closed).
Status AdoptHandle(Handle h, int flags, int* fd);

}  // namespace win32
}  // namespace plat
