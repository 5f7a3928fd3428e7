// How a volume may keep a file's data elsewhere than where a write in place lands: NTFS
// compression, the Windows overlay filter's (WOF) compressed backing, sparse files, and the
// volume's shadow copies. storage.cpp holds the decisions (the same on every platform);
// win32/storage.cpp and posix/storage.cpp the calls that look and act.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace plat {

// The values Windows reports (FILE_ATTRIBUTE_*, IO_REPARSE_TAG_WOF), spelled out so that the
// decisions build and are tested on every platform.
enum : uint32_t {
    kAttrSparse = 0x200,
    kAttrReparse = 0x400,
    kAttrCompressed = 0x800,
    kTagWof = 0x80000017u,
};

// What the system answered when asked for a file's external backing.
enum Backing {
    kBackingNone,     // not externally backed, or no backing service on this system
    kBackingPresent,  // backed: the data lives in the provider's hidden stream
    kBackingUnknown,  // the question failed for another reason
};

// Windows' answer to FSCTL_GET_EXTERNAL_BACKING (an NTSTATUS) as a Backing.
Backing BackingOfStatus(uint32_t status);

// What the handle shows of how the file's data is stored.
struct PackLook {
    uint32_t attributes;
    uint32_t reparseTag;  // 0 without a reparse point
    Backing backing;
};

// What must happen before the file's data is overwritten in place.
struct PackPlan {
    bool dropBacking;  // WOF: the hidden compressed stream would be freed, never overwritten
    bool decompress;   // NTFS compression: a unit of zeros becomes a hole and frees, unwritten
    bool sparse;       // holes take no clusters; nothing is needed for an overwrite
    bool Packed() const { return dropBacking || decompress; }
};

// The decision: from what the handle shows to what must be done.
PackPlan PlanPacking(const PackLook& look);

enum PackControl { kDropBacking, kDecompress };

// The file as the system stores it now, looked at through the object's own handle.
Status LookPacking(Object o, PackLook* look);
// Sends one control to the file, through a handle opened anew on the same object for reading
// and writing its data (checked to be the object opened).
Status ControlPacking(Object o, PackControl what);

// Lays the file's data out plainly, so that a write in place reaches every cluster that holds
// it. Done with *unpacked false when the file was stored plainly already, true when it was
// packed and is plain now (the clusters the packed data took were freed unwritten: only the
// free-space scrub reaches them), or kFailed when it stays packed or cannot be looked at
// (nothing of the file was written then). *plan tells what was found.
Status Unpack(Object o, PackPlan* plan, bool* unpacked);

// Makes a new file `name` in f for the free-space scrub, open for writing, stored plainly
// (a compressed zero file would take no clusters), and gone again once its descriptor closes
// or the process ends however it ends (on Windows; on POSIX a record of the scrub's own
// finds it). Done with the descriptor, or kFailed (nothing left then).
Status CreateScratchFile(Folder f, const char* name, int* fd);

// Creates a new, empty stream with a one-letter name on the open file or folder for the scrub,
// as CreateStream does (RemoveStream removes it), open for writing. On Windows it goes with its
// last handle, like the scrub's files, so that one kept by KeepScratch goes with the process
// however it ends. Done with the descriptor, or kFailed.
Status CreateScratchStream(Folder f, Object o, const char* fileName, int* fd, std::string* made);

// Closes a file made by CreateScratchFile and, on Windows, removes it by POSIX deletion where
// the volume has it, so that its name goes at once even while another program (an indexer, an
// antivirus) holds it. On POSIX it only closes it. Done, or kFailed with the first
// failure's reason (the file still goes once the last program holding it closes it).
Status CloseScratchFile(int fd);

// The scrub's small files kept open until the scrub's end.
struct ScratchHold {
    std::vector<void*> handles;
};
// Keeps the file (or stream) made by CreateScratchFile (CreateScratchStream) and open as fd while its descriptor is closed (a run
// time has too few descriptors for thousands of files): on Windows the handle stays in *hold,
// so that the file goes with the process however it ends; on POSIX the file is only closed,
// and its name stays until removed. Done, or kFailed (the file is closed then).
Status KeepScratch(ScratchHold* hold, int fd);
// Removes (as CloseScratchFile) and closes every file kept in *hold, which is empty afterwards.
// Done, or kFailed with the first failure's reason.
Status ReleaseScratch(ScratchHold* hold);

// Asks the folder to store files made in it plainly. Done when it does now, kFailed
// otherwise.
Status StorePlainly(Folder f);

// What the answer to a stream's compression query (FSCTL_GET_COMPRESSION: an NTSTATUS and the
// compression format it gave) says: NTFS compresses each stream on its own.
enum StreamPacking {
    kStreamPlain,       // stored plainly, or on a volume that compresses nothing
    kStreamCompressed,  // a unit of zeros written to it would become a hole
    kStreamUnknown,     // the question failed for another reason: it may be compressed
};
StreamPacking StreamPackingOf(uint32_t status, uint16_t format);

// The stream open as fd (for reading and writing its data), looked at through its own handle.
// Done with *packing, or failed.
Status LookStreamPacking(int fd, StreamPacking* packing);
// Stores the stream open as fd plainly, through its own handle.
Status PlainStream(int fd);

// Lays a named stream of a file out plainly before it is overwritten, as Unpack does for the
// main data. Done with *unpacked false when it was plain already, true when it was
// compressed and is plain now, or kFailed when it stays compressed or cannot be looked at
// (nothing of it was written then).
Status UnpackStream(int fd, bool* unpacked);

// Volumes that write every change to new blocks and free the old ones unwritten: an overwrite
// in place never reaches the old data there, which stays until something else happens to be
// written over it. The Linux file system of a statfs magic number that writes so ("btrfs",
// "bcachefs", "zfs", "f2fs", "nilfs2"), or nullptr for one that writes in place.
const char* CopyOnWriteFileSystem(uint64_t magic);

// Windows: ReFS writes a file with integrity streams to new clusters (it checksums every
// write); without them, and every other file system Windows has, overwrites in place.
// `fileSystem` is the volume's name (FileFsAttributeInformation), `integrityError` the Win32
// error of FSCTL_GET_INTEGRITY_INFORMATION (0 when answered, with its ChecksumAlgorithm in
// `checksum`). A ReFS object whose integrity cannot be told counts as written elsewhere.
bool WindowsWritesInPlace(const std::string& fileSystem, uint32_t integrityError, uint16_t checksum);

// Whether an overwrite of the file or folder the path names (and of the files below a folder,
// created with its setting) lands on the blocks that hold the old data. Done with *inPlace and
// the file system's name in *fileSystem (as the user knows it: "btrfs", "ReFS"), or kFailed
// when the volume could not be asked.
Status WritesInPlace(const char* path, bool* inPlace, std::string* fileSystem);

// What a volume keeps of what the erase writes over, besides the old blocks of a volume that
// does not write in place (WritesInPlace).
enum class VolumeKeeps {
    kNothingKnown,
    // ext4 mounted with data=journal: every block written goes through the journal first, so
    // the journal holds copies of file data that the passes do not reach.
    kJournalledData,
    // XFS: the erase is not proven here to reach its freed folder blocks and inodes (the names
    // and extended attribute values erased), nor the scrub all of its free blocks.
    kUnproven,
    // A network file system: the server's volume, which nothing here can look at, keeps what
    // it keeps.
    kRemote,
    // FAT and exFAT: a removed or renamed file's folder entries are only marked free, and keep
    // its name (all of it but the first byte of each) until a new entry takes their place.
    kNamesStay,
};
// Done with what the volume of the path keeps in *keeps and its file system's name in
// *fileSystem, or kFailed when the volume could not be asked.
Status LookVolumeKeeps(const char* path, VolumeKeeps* keeps, std::string* fileSystem);

// Whether the volume of the open file may write a file's own data through its journal (ext4,
// whose files can be journalled one by one or hold their data inline in the inode): done with
// *may, or kFailed when the volume could not be asked. Cheap to ask once per volume.
Status MayJournalFileData(Object o, bool* may);
// Whether the open regular file's data goes through the journal (ext4: the journal-data
// attribute, or data held inline in its inode), so that the journal keeps copies of what
// was written to it that no write to the file reaches. Done with *journalled, or kFailed
// when the file could not be asked.
Status JournalsFileData(Object o, bool* journalled);

// Linux's /proc/self/mountinfo: the super options (the last field) of the first mount of the
// device major:minor in `mountinfo`, in *options; false when no line names it.
// *mountType (when given) gets the mount's file system type ("ext4", "fuse.sshfs").
bool MountSuperOptions(const std::string& mountinfo, unsigned major, unsigned minor, std::string* options,
                       std::string* mountType = nullptr, std::string* source = nullptr);
// "exfat" or "vfat" for the first sector of a volume that holds one (its boot sector's own
// names), null for any other (NTFS among them).
const char* FatVolumeKind(const unsigned char* sector, size_t size);
// Whether a Windows volume's file system (its name as Windows gives it) keeps the names of
// removed files in its folder entries: FAT, FAT32, exFAT.
bool WindowsNamesStay(const std::string& fileSystem);
// The name of a file system whose data lies on another computer, by statfs's type and, for a
// FUSE volume, the mount's type; null for a local one. The server's own file system decides
// where a write lands and what it keeps (snapshots, versions, its own copy-on-write).
const char* NetworkFileSystem(uint64_t magic, const std::string& mountType);
// Whether a mount's super options journal file data ("data=journal" among them).
bool JournalsData(const std::string& superOptions);

// Whether a name in the object directory \Device is a shadow copy of a volume.
bool IsShadowCopyName(const std::string& name);

// The number of shadow copies on this computer in *count, or failed when this process may
// not look (they need an administrator's rights) or the system keeps none.
Status CountShadowCopies(int* count);

}  // namespace plat
