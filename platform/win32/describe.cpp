// Win32: what an open handle is (kind, identity, size, links), and the pure decisions about
// attributes, ids and renames that tests feed tables to (decisions.h).
#include "internal.h"

namespace plat {

using namespace win32;

// ---------------------------------------------------------------- describing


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

namespace win32 {

ObjectKind KindOf(DWORD attrs, DWORD tag) { return KindOfAttributes(attrs, tag); }

// Describes what the handle is open on. Done with *info, or kFailed.
Status DescribeHandle(HANDLE h, ObjectInfo* info, DWORD* attributes, DWORD* tag) {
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
        return {};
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
    sys::TellFileId(&info->id);
    info->size = static_cast<int64_t>(static_cast<uint64_t>(bi.nFileSizeHigh) << 32 | bi.nFileSizeLow);
    info->links = bi.nNumberOfLinks;
    if (attributes) *attributes = bi.dwFileAttributes;
    if (tag) *tag = ti.ReparseTag;
    return {};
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
}  // namespace win32

}  // namespace plat
