// The decisions about packed files and shadow copies, the same on every platform.
#include <cstring>
#include "storage.h"

#include <cerrno>

#include "answers.h"

namespace plat {

Backing BackingOfStatus(uint32_t status) {
    switch (status) {
    case 0x00000000u: return kBackingPresent;
    case 0xC000046Du:  // STATUS_OBJECT_NOT_EXTERNALLY_BACKED
    case 0xC0000010u:  // STATUS_INVALID_DEVICE_REQUEST: no backing service runs (before 8.1, or stopped)
        return kBackingNone;
    default: return kBackingUnknown;
    }
}

PackPlan PlanPacking(const PackLook& look) {
    PackPlan plan = {};
    // The overlay filter marks every file it backs with its own reparse tag; its answer to
    // the backing query says the same where the tag could not be read.
    plan.dropBacking = ((look.attributes & kAttrReparse) && look.reparseTag == kTagWof) ||
                       look.backing == kBackingPresent;
    plan.decompress = (look.attributes & kAttrCompressed) != 0;
    plan.sparse = (look.attributes & kAttrSparse) != 0;
    return plan;
}

namespace {
// The hooks answer with an error number, 0 when done.
int Look(Object o, PackLook* look) {
    *look = PackLook{0, 0, kBackingNone};
    return sys::LookPackingOf(o, look);
}
int Control(Object o, PackControl what) {
    return sys::ControlPackingOf(o, what);
}
}  // namespace

Status Unpack(Object o, PackPlan* plan, bool* unpacked) {
    *plan = PackPlan{};
    *unpacked = false;
    PackLook look;
    int err = Look(o, &look);
    if (err != 0) return Status::Failed(err);
    *plan = PlanPacking(look);
    if (!plan->Packed()) return {};
    // The backing goes first: what it held becomes the file's own data, which may then be
    // compressed as the file's folder asks.
    int firstError = 0;
    if (plan->dropBacking) firstError = Control(o, kDropBacking);
    if (plan->decompress) {
        int e = Control(o, kDecompress);
        if (firstError == 0) firstError = e;
    }
    // Only the file as it is now tells: a control may fail on a file that another program
    // decompressed meanwhile, and one may succeed and leave the file packed.
    err = Look(o, &look);
    if (err != 0) return Status::Failed(err);
    if (PlanPacking(look).Packed()) return Status::Failed(firstError);
    *unpacked = true;
    return {};
}

StreamPacking StreamPackingOf(uint32_t status, uint16_t format) {
    switch (status) {
    case 0x00000000u: return format == 0 ? kStreamPlain : kStreamCompressed;  // COMPRESSION_FORMAT_NONE
    // A file system that compresses nothing (FAT, exFAT, ReFS, most network volumes, Wine)
    // does not know the control.
    case 0xC0000010u:  // STATUS_INVALID_DEVICE_REQUEST
    case 0xC00000BBu:  // STATUS_NOT_SUPPORTED
    case 0xC0000002u:  // STATUS_NOT_IMPLEMENTED
        return kStreamPlain;
    default: return kStreamUnknown;
    }
}

namespace {
int LookStream(int fd, StreamPacking* packing) {
    *packing = kStreamPlain;
    return sys::LookStreamPackingOf(fd, packing);
}
}  // namespace

Status UnpackStream(int fd, bool* unpacked) {
    *unpacked = false;
    StreamPacking packing;
    int err = LookStream(fd, &packing);
    if (err == 0 && packing == kStreamUnknown) err = EIO;
    if (err != 0) return Status::Failed(err);
    if (packing == kStreamPlain) return {};
    int controlError = sys::PlainStreamOf(fd);
    // As for the main data, only the stream as it is now tells.
    err = LookStream(fd, &packing);
    if (err == 0 && packing != kStreamPlain) err = controlError != 0 ? controlError : EIO;
    if (err != 0) return Status::Failed(err);
    *unpacked = true;
    return {};
}

bool IsShadowCopyName(const std::string& name) {
    static const char kPrefix[] = "HarddiskVolumeShadowCopy";
    const size_t n = sizeof kPrefix - 1;
    if (name.size() <= n || name.compare(0, n, kPrefix) != 0) return false;
    for (size_t i = n; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

const char* CopyOnWriteFileSystem(uint64_t magic) {
    switch (magic) {
    case 0x9123683Eu: return "btrfs";
    case 0xCA451A4Eu: return "bcachefs";
    case 0x2FC12FC1u: return "zfs";
    case 0xF2F52010u: return "f2fs";
    case 0x3434u: return "nilfs2";
    default: return nullptr;
    }
}

bool MountSuperOptions(const std::string& mountinfo, unsigned major, unsigned minor, std::string* options,
                       std::string* mountType, std::string* sourceOut) {
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    size_t at = 0;
    while (at < mountinfo.size()) {
        size_t end = mountinfo.find('\n', at);
        if (end == std::string::npos) end = mountinfo.size();
        const std::string line = mountinfo.substr(at, end - at);
        at = end + 1;
        // "id parent major:minor root mount-point options [optional fields...] - type source super"
        size_t first = line.find(' ');
        size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        size_t third = second == std::string::npos ? second : line.find(' ', second + 1);
        if (third == std::string::npos || line.compare(second + 1, third - second - 1, device) != 0) continue;
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        size_t type = line.find(' ', dash + 3);
        size_t source = type == std::string::npos ? type : line.find(' ', type + 1);
        if (source == std::string::npos) continue;
        *options = line.substr(source + 1);
        if (mountType) *mountType = line.substr(dash + 3, type - dash - 3);
        if (sourceOut) *sourceOut = line.substr(type + 1, source - type - 1);
        return true;
    }
    return false;
}

const char* NetworkFileSystem(uint64_t magic, const std::string& mountType) {
    switch (magic) {
    case 0x6969u: return "nfs";
    case 0xFF534D42u: return "cifs";
    case 0xFE534D42u: return "smb3";
    case 0x517Bu: return "smbfs";
    case 0x01021997u: return "9p";
    case 0x00C36400u: return "ceph";
    case 0x5346414Fu: return "afs";
    case 0x6B414653u: return "afs";
    case 0x73757245u: return "coda";
    case 0x65735546u: {  // FUSE: the mount's type names the program that serves it
        static const char* const kRemote[] = {"fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse",
                                              "fuse.curlftpfs", "fuse.davfs", "fuse.smbnetfs"};
        for (const char* remote : kRemote)
            if (mountType == remote) return remote + 5;
        return nullptr;
    }
    default: return nullptr;
    }
}

const char* FatVolumeKind(const unsigned char* sector, size_t size) {
    if (size < 90) return nullptr;
    if (std::memcmp(sector + 3, "EXFAT   ", 8) == 0) return "exfat";
    // FAT's boot sector names its kind at 54 (FAT12, FAT16) or 82 (FAT32), after a boot
    // signature 0x29; NTFS's holds neither.
    if (sector[38] == 0x29 && (std::memcmp(sector + 54, "FAT12   ", 8) == 0 || std::memcmp(sector + 54, "FAT16   ", 8) == 0))
        return "vfat";
    if (sector[66] == 0x29 && std::memcmp(sector + 82, "FAT32   ", 8) == 0) return "vfat";
    return nullptr;
}

bool WindowsNamesStay(const std::string& fileSystem) {
    std::string name = fileSystem;
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name == "fat" || name == "fat32" || name == "exfat" || name == "fat12" || name == "fat16";
}

bool JournalsData(const std::string& superOptions) {
    size_t at = 0;
    while (at <= superOptions.size()) {
        size_t end = superOptions.find(',', at);
        if (end == std::string::npos) end = superOptions.size();
        if (superOptions.compare(at, end - at, "data=journal") == 0) return true;
        at = end + 1;
    }
    return false;
}

bool WindowsWritesInPlace(const std::string& fileSystem, uint32_t integrityError, uint16_t checksum) {
    std::string name = fileSystem;
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name != "refs") return true;
    // A setting that cannot be told counts as on: a refusal costs the user one option, a
    // false "erased" costs him the data.
    return integrityError == 0 && checksum == 0;  // CHECKSUM_TYPE_NONE
}

}  // namespace plat
