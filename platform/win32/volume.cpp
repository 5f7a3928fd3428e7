// Win32: what the erase and the scrub make and remove of their own, and the volume's free
// bytes, reserve and sync.
#include "internal.h"
#include "storage.h"

namespace plat {

using namespace win32;

// ---------------------------------------------------------------- making and removing what is ours

Status MakeSubFolder(Folder f, const char* name, Folder* out) {
    *out = nullptr;
    std::wstring wide;
    if (Status failed = ToChildName(name, &wide); !failed.ok()) return failed;
    Handle h;
    NTSTATUS status = OpenRelative(f->handle, wide, kFolderAccess | DELETE, FILE_DIRECTORY_FILE | kRelativeOptions,
                                   h.Receive(), FILE_CREATE);
    if (status < 0) return FailNt(status);
    return MakeFolder(std::move(h), f->volume, out);
}

Status sys::CreateFileIn(Folder f, const char* name, int* fd) {
    *fd = -1;
    std::wstring wide;
    if (Status failed = ToChildName(name, &wide); !failed.ok()) return failed;
    Handle h;
    NTSTATUS status = OpenRelative(f->handle, wide, FILE_GENERIC_WRITE, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT,
                                   h.Receive(), FILE_CREATE);
    if (status < 0) return FailNt(status);
    return ToDescriptor(std::move(h), _O_WRONLY | _O_BINARY, fd);
}

Status RemoveName(Folder f, const char* name, bool folder) {
    std::wstring wide;
    if (Status failed = ToChildName(name, &wide); !failed.ok()) return failed;
    // By POSIX deletion where the volume has it: the name goes at once even while another
    // program (an indexer, an antivirus) holds the object, so the folder it was in can go too.
    Handle h;
    NTSTATUS status = OpenRelative(f->handle, wide, kDeleteAccess,
                                   (folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE) | kRelativeOptions,
                                   h.Receive());
    if (status < 0) return FailNt(status);
    status = MarkForRemoval(h, 0, sys::SetRemovalInformation);
    return status < 0 ? FailNt(status) : Status();
}

Status sys::FreeBytes(Folder f, int64_t* bytes) {
    *bytes = -1;
    // FileFsSizeInformation: the caller's free allocation units and their size.
    struct {
        LARGE_INTEGER total, available;
        ULONG sectorsPerUnit, bytesPerSector;
    } size = {};
    IO_STATUS_BLOCK io = {};
    NTSTATUS status = NtQueryVolumeInformationFile(f->handle, &io, &size, sizeof size, static_cast<FS_INFORMATION_CLASS>(3));
    if (status < 0) return FailNt(status);
    *bytes = size.available.QuadPart * size.sectorsPerUnit * size.bytesPerSector;
    return {};
}

// NTFS keeps no free clusters back from writes: its free bytes are all there are.
Status FreeBytesOnDisk(Folder f, int64_t* bytes) { return FreeBytes(f, bytes); }

// NTFS keeps no blocks back from writes that a fill would have to reach.
Status LowerReserve(Folder, int64_t*) { return Fail(ENOTSUP); }
void RestoreReserve(Folder, int64_t) {}
Status ReadReserve(Folder, int64_t*) { return Fail(ENOTSUP); }

// A volume's whole cache can be flushed only through a handle on the volume itself, which
// takes an administrator; every file this program writes is flushed on its own instead.
Status sys::SyncFileSystem(Folder) { return Fail(ENOSYS); }

namespace {
// The path's object, looked at only (no data access, never through a link), in *h, and the
// file system of its volume, as Windows names it, in *fileSystem.
Status LookAtVolume(const char* path, Handle* h, std::string* fileSystem) {
    std::wstring full;
    if (Status failed = FullPath(path, &full); !failed.ok()) return failed;
    h->Attach(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h->Valid()) return FailLastWin32();
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(*h, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
        return FailLastWin32();
    return ToUtf8(name, wcslen(name), fileSystem);
}
}  // namespace

// Besides WritesInPlace's judgement, FAT's and exFAT's folder entries keep removed names.
Status LookVolumeKeeps(const char* path, VolumeKeeps* keeps, std::string* fileSystem) {
    *keeps = VolumeKeeps::kNothingKnown;
    fileSystem->clear();
    Handle h;
    std::string found;
    if (Status failed = LookAtVolume(path, &h, &found); !failed.ok()) return failed;
    if (WindowsNamesStay(found)) {
        *keeps = VolumeKeeps::kNamesStay;
        *fileSystem = found;
    }
    return {};
}

// No Windows file system writes a file's own data through a journal.
Status MayJournalFileData(Object, bool* may) {
    *may = false;
    return {};
}
Status JournalsFileData(Object, bool* journalled) {
    *journalled = false;
    return {};
}

Status WritesInPlace(const char* path, bool* inPlace, std::string* fileSystem) {
    *inPlace = true;
    fileSystem->clear();
    Handle h;
    if (Status failed = LookAtVolume(path, &h, fileSystem); !failed.ok()) return failed;
    // FSCTL_GET_INTEGRITY_INFORMATION; its buffer as MS-FSCC 2.3.20 lays it out.
    const DWORD kGetIntegrity = 0x0009027C;
    struct {
        WORD checksumAlgorithm, reserved;
        DWORD flags, chunkBytes, clusterBytes;
    } integrity = {};
    DWORD got = 0, error = 0;
    // Only a volume where the integrity setting decides (one that counts as written elsewhere
    // while it is unknown) is asked.
    bool decides = !WindowsWritesInPlace(*fileSystem, 1, 1);
    if (decides && !DeviceIoControl(h, kGetIntegrity, nullptr, 0, &integrity, sizeof integrity, &got, nullptr))
        error = GetLastError();
    h.Attach(nullptr);
    *inPlace = WindowsWritesInPlace(*fileSystem, error, integrity.checksumAlgorithm);
    return {};
}

}  // namespace plat
