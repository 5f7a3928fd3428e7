// POSIX: what the erase and the scrub make and remove of their own, and the volume's free
// bytes, ext4 and XFS reserve and sync.
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "internal.h"
#include "storage.h"

#include <linux/fsmap.h>

#include <vector>

namespace plat {

using namespace posix;

// ---------------------------------------------------------------- making and removing what is ours

Status MakeSubFolder(Folder f, const char* name, Folder* out) {
    *out = nullptr;
    if (::mkdirat(f->fd, name, 0700) != 0) return Fail();
    Fd fd(::openat(f->fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0) return Fail();
    return MakeFolder(std::move(fd), out, nullptr);
}

Status sys::CreateFileIn(Folder f, const char* name, int* fd) {
    *fd = -1;
    Fd made(::openat(f->fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (made < 0) return Fail();
    *fd = made.Release();
    return {};
}

Status RemoveName(Folder f, const char* name, bool folder) {
    return ::unlinkat(f->fd, name, folder ? AT_REMOVEDIR : 0) == 0 ? Status() : Fail();
}

Status sys::FreeBytes(Folder f, int64_t* bytes) {
    *bytes = -1;
    struct statvfs v;
    if (::fstatvfs(f->fd, &v) != 0) return Fail();
    // As root the blocks kept for root are free too, and they hold old data as well.
    fsblkcnt_t blocks = ::geteuid() == 0 ? v.f_bfree : v.f_bavail;
    *bytes = static_cast<int64_t>(blocks) * static_cast<int64_t>(v.f_frsize);
    return {};
}

Status sys::SyncFileSystem(Folder f) {
    if (::syncfs(f->fd) == 0) return {};
    if (errno != EBADF) return Fail();
    // A folder opened only to act on one child (O_PATH) cannot be synced itself: the same
    // folder is opened again through its own descriptor's /proc path, for reading.
    char path[64];
    if (!FdPath(f->fd, path, sizeof path)) return Fail();
    Fd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0) return Fail();
    return ::syncfs(fd) == 0 ? Status() : Fail();
}

namespace posix {
// ext4's knob for the clusters it keeps back from writes, for the folder's block device.
std::string ReserveKnob(Folder f) {
    char link[64], target[512];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(f->dev), minor(f->dev));
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return "";
    target[n] = 0;
    const char* name = std::strrchr(target, '/');
    return std::string("/sys/fs/ext4/") + (name ? name + 1 : target) + "/reserved_clusters";
}

bool ReadNumber(const std::string& path, int64_t* value) {
    FILE* in = std::fopen(path.c_str(), "re");
    if (!in) return false;
    long long v = 0;
    bool ok = std::fscanf(in, "%lld", &v) == 1;
    std::fclose(in);
    *value = v;
    return ok;
}

bool WriteNumber(const std::string& path, int64_t value) {
    FILE* out = std::fopen(path.c_str(), "we");
    if (!out) return false;
    bool ok = std::fprintf(out, "%lld\n", static_cast<long long>(value)) > 0;
    return std::fclose(out) == 0 && ok;
}

namespace {
// XFS keeps back blocks of its own too (5% of the volume, at most 8192 blocks): free on the
// disk, never given to a file's writes. Its ioctls, as the kernel defines them
// (xfs_fsop_resblks), asked on any descriptor of the volume; setting needs CAP_SYS_ADMIN.
struct XfsResblks {
    uint64_t resblks;
    uint64_t resblksAvail;
};
const unsigned long kXfsSetResblks = _IOWR('X', 114, XfsResblks);
const unsigned long kXfsGetResblks = _IOR('X', 115, XfsResblks);

bool OnXfs(Folder f) {
    struct statfs v;
    return ::fstatfs(f->fd, &v) == 0 && static_cast<uint32_t>(v.f_type) == 0x58465342u;  // XFS_SUPER_MAGIC
}

// A descriptor an ioctl takes: a folder opened only to act on one child (O_PATH) is opened
// again for reading through its /proc path.
Fd Readable(Folder f) {
    int flags = ::fcntl(f->fd, F_GETFL);
    if (flags >= 0 && (flags & O_PATH) == 0) return Fd(::fcntl(f->fd, F_DUPFD_CLOEXEC, 0));
    char path[64];
    if (!FdPath(f->fd, path, sizeof path)) return Fd(-1);
    return Fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool XfsReserve(Folder f, bool set, int64_t* value) {
    Fd fd = Readable(f);
    if (fd < 0) return false;
    XfsResblks r = {set ? static_cast<uint64_t>(*value) : 0, 0};
    if (::ioctl(fd, set ? kXfsSetResblks : kXfsGetResblks, &r) != 0) return false;
    if (!set) *value = static_cast<int64_t>(r.resblks);
    return true;
}
}  // namespace

bool ReadVolumeReserve(Folder f, int64_t* value) {
    if (OnXfs(f)) return XfsReserve(f, false, value);
    std::string knob = ReserveKnob(f);
    return !knob.empty() && ReadNumber(knob, value);
}

bool SetVolumeReserve(Folder f, int64_t value) {
    if (OnXfs(f)) return XfsReserve(f, true, &value);
    std::string knob = ReserveKnob(f);
    return !knob.empty() && WriteNumber(knob, value);
}

int64_t LoweredReserve(Folder f) {
    // XFS takes the blocks that writing out delayed allocations needs at the last from its
    // reserve: with none left there, data a write took is lost at the writeback with the disk
    // full, and the volume reports it on every later sync. A few blocks stay in it.
    return OnXfs(f) ? 8 : 0;
}

int64_t MostReserve(Folder f, int64_t blocks) {
    // ext4 keeps back 2% of its clusters, never more than 4096; XFS 5%, never more than 8192.
    if (OnXfs(f)) return std::min<int64_t>(8192, blocks / 20);
    return std::min<int64_t>(4096, blocks / 50);
}
}  // namespace posix

Status LowerReserve(Folder f, int64_t* saved) {
    if (!ReadVolumeReserve(f, saved)) return Fail(ENOTSUP);
    const int64_t lowered = LoweredReserve(f);
    if (*saved <= lowered) return Fail(ENOTSUP);
    return SetVolumeReserve(f, lowered) ? Status() : Fail();
}

Status ReadReserve(Folder f, int64_t* value) {
    return ReadVolumeReserve(f, value) ? Status() : Fail(ENOTSUP);
}

void RestoreReserve(Folder f, int64_t saved) { (void)SetVolumeReserve(f, saved); }

Status FreeBytesOnDisk(Folder f, int64_t* bytes) {
    *bytes = -1;
    // The file system's own map of its disk (GETFSMAP, for CAP_SYS_ADMIN): its free extents
    // as its free-space index holds them, whatever share of them it lets writes take.
    Fd fd = Readable(f);
    if (fd < 0) return Fail();
    const unsigned kRecords = 256;
    std::vector<unsigned char> buffer(sizeof(struct fsmap_head) + kRecords * sizeof(struct fsmap));
    struct fsmap_head* head = reinterpret_cast<struct fsmap_head*>(buffer.data());
    head->fmh_count = kRecords;
    head->fmh_keys[1].fmr_device = UINT32_MAX;
    head->fmh_keys[1].fmr_flags = UINT32_MAX;
    head->fmh_keys[1].fmr_physical = UINT64_MAX;
    head->fmh_keys[1].fmr_owner = UINT64_MAX;
    head->fmh_keys[1].fmr_offset = UINT64_MAX;
    int64_t free = 0;
    for (;;) {
        if (::ioctl(fd, FS_IOC_GETFSMAP, head) != 0) return Fail();
        if (head->fmh_entries == 0) break;
        for (unsigned i = 0; i < head->fmh_entries; ++i)
            if (head->fmh_recs[i].fmr_owner == FMR_OWN_FREE) free += static_cast<int64_t>(head->fmh_recs[i].fmr_length);
        const struct fsmap& last = head->fmh_recs[head->fmh_entries - 1];
        if (last.fmr_flags & FMR_OF_LAST) break;
        fsmap_advance(head);
    }
    *bytes = free;
    return {};
}

Status LookVolumeKeeps(const char* path, VolumeKeeps* keeps, std::string* fileSystem) {
    *keeps = VolumeKeeps::kNothingKnown;
    fileSystem->clear();
    struct statfs v;
    if (::statfs(path, &v) != 0) return Fail();
    const uint32_t magic = static_cast<uint32_t>(v.f_type);
    if (magic == 0x58465342u) {  // XFS_SUPER_MAGIC
        *keeps = VolumeKeeps::kUnproven;
        *fileSystem = "xfs";
        return {};
    }
    if (const char* remote = NetworkFileSystem(magic, std::string())) {
        *keeps = VolumeKeeps::kRemote;
        *fileSystem = remote;
        return {};
    }
    if (magic == 0x4d44u || magic == 0x2011BAB0u) {  // MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC
        *keeps = VolumeKeeps::kNamesStay;
        *fileSystem = magic == 0x4d44u ? "vfat" : "exfat";
        return {};
    }
    // EXT4_SUPER_MAGIC (ext2, ext3 and ext4 alike), and FUSE, whose mount type tells more.
    if (magic != 0xEF53u && magic != 0x65735546u) return {};
    struct stat st;
    if (::stat(path, &st) != 0) return Fail();
    FILE* in = std::fopen("/proc/self/mountinfo", "re");
    if (!in) return Fail();
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, n);
    std::fclose(in);
    std::string options, type, source;
    if (!MountSuperOptions(text, major(st.st_dev), minor(st.st_dev), &options, &type, &source)) return {};
    if (magic == 0xEF53u) {
        if (JournalsData(options)) {
            *keeps = VolumeKeeps::kJournalledData;
            *fileSystem = "ext4";
        }
    } else if (const char* remote = NetworkFileSystem(magic, type)) {
        *keeps = VolumeKeeps::kRemote;
        *fileSystem = remote;
    } else if (type == "fuse.fusefat") {
        *keeps = VolumeKeeps::kNamesStay;
        *fileSystem = "vfat";
    } else if (type == "fuseblk" || type.compare(0, 10, "fuse.exfat") == 0) {
        // A block device's FUSE driver (ntfs-3g, exfat-fuse) is not named by the mount: the
        // volume's boot sector tells, where this user may read the device.
        Fd device(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        unsigned char sector[512];
        if (device >= 0 && ::pread(device, sector, sizeof sector, 0) == static_cast<ssize_t>(sizeof sector)) {
            if (const char* fat = FatVolumeKind(sector, sizeof sector)) {
                *keeps = VolumeKeeps::kNamesStay;
                *fileSystem = fat;
            }
        }
    }
    return {};
}

Status MayJournalFileData(Object o, bool* may) {
    *may = false;
    struct statfs v;
    if (::fstatfs(o->fd, &v) != 0) return Fail();
    *may = static_cast<uint32_t>(v.f_type) == 0xEF53u;
    return {};
}

Status JournalsFileData(Object o, bool* journalled) {
    *journalled = false;
    // The object is held by an O_PATH descriptor, on which no ioctl works: the flags are asked
    // through a descriptor of that same object (its /proc link, never the name), opened without
    // blocking and checked to be it. Write access suffices where reading is not allowed.
    struct stat held;
    if (::fstat(o->fd, &held) != 0) return Fail();
    if (!S_ISREG(held.st_mode)) return {};
    char path[64];
    if (!FdPath(o->fd, path, sizeof path)) return Fail(ENOTSUP);
    Fd fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd < 0 && errno == EACCES) fd = Fd(::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd < 0) return Fail();
    struct stat opened;
    if (::fstat(fd, &opened) != 0) return Fail();
    if (opened.st_dev != held.st_dev || opened.st_ino != held.st_ino) return Fail(ESTALE);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        // A volume without per-file flags journals no file's data on its own.
        if (errno == ENOTTY || errno == ENOTSUP || errno == EINVAL) return {};
        return Fail();
    }
    const int kJournalData = 0x00004000;  // FS_JOURNAL_DATA_FL
    const int kInlineData = 0x10000000;   // FS_INLINE_DATA_FL (ext4)
    *journalled = (flags & (kJournalData | kInlineData)) != 0;
    return {};
}

Status WritesInPlace(const char* path, bool* inPlace, std::string* fileSystem) {
    *inPlace = true;
    fileSystem->clear();
    struct statfs v;
    if (::statfs(path, &v) != 0) return Fail();
    const char* cow = CopyOnWriteFileSystem(static_cast<uint64_t>(static_cast<uint32_t>(v.f_type)));
    if (cow) {
        *inPlace = false;
        *fileSystem = cow;
    }
    return {};
}

}  // namespace plat
