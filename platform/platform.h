// The one interface between the erase engine and the operating system.
// The files of win32/ implement it with the C run time and the wide Win32 and NT calls, those
// of posix/ with POSIX. Every function states its return contract; nothing here
// shows a message or logs.
//
// Names and paths are UTF-8 on both platforms (on Windows, a name that is not valid UTF-16
// travels as the generalised form that keeps lone surrogates, so every name on a disk can be
// reached). An erase acts on objects, not on names: a folder is opened once and every child
// is reached relative to it; a file is opened once, checked on its handle, and written,
// renamed and removed through that handle (or, where the system has no call for that, by
// name with the object checked again before and after). Whatever is swapped in under a name
// meanwhile is refused, never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "status.h"

namespace plat {

// The path separator of the platform: the byte that ends a folder part of a path. Windows
// also takes '/' as one wherever a path is split.
extern const char kSep;

// Every call that can fail returns a Status (status.h): done, or its outcome and the system's
// reason. Values come out through the out-parameters.

// ---------------------------------------------------------------- descriptors

// Opens an existing file for writing in binary mode by path. Never creates and never
// truncates. Done with the descriptor in *fd, or failed (and *fd = -1).
Status OpenWrite(const char* path, int* fd);

// Writes up to n bytes at the current position. Done with the number written in *written
// (at least 1 when n is), or failed (*written = 0).
Status Write(int fd, const void* data, unsigned n, unsigned* written);

// Writes up to n bytes at the absolute 64-bit offset; where the descriptor's position is
// left afterwards is not told. Done with the number written in *written (at least 1 when n
// is), or failed (*written = 0).
Status WriteAt(int fd, const void* data, unsigned n, int64_t offset, unsigned* written);

// Reads up to n bytes. Done with the number read in *got (0 at the end), or failed (*got = 0).
Status Read(int fd, void* data, unsigned n, unsigned* got);

// Reads up to n bytes at the absolute 64-bit offset; where the descriptor's position is left
// afterwards is not told. Done with the number read in *got (0 at the end), or failed
// (*got = 0).
Status ReadAt(int fd, void* data, unsigned n, int64_t offset, unsigned* got);

// Moves the position to the absolute 64-bit offset. Done, or failed.
Status Seek(int fd, int64_t offset);

// Flushes the descriptor's data to the disk. kUnsupported: the system cannot flush this kind
// of file, and nothing was lost; kFailed: an input/output failure, the written bytes may not
// be on the disk.
Status Flush(int fd);

// Cuts the file to zero length. Done when the length is now zero.
Status TruncateToZero(int fd);

// Sets the length of the open file or stream; bytes added read as zeros. Done, or failed.
Status SetLength(int fd, int64_t size);

// Whether the open stream's bytes are kept inside its file's own record (NTFS keeps a small
// value there, and a longer one in clusters of its own). Done with *inRecord; kUnsupported
// where the system does not tell.
Status InRecord(int fd, bool* inRecord);

Status Close(int fd);

// A stretch of a file: `length` bytes from `offset`.
struct Range {
    int64_t offset;
    int64_t length;
};

// The stretches of the file open as fd, within its first `size` bytes, that hold data, in
// order; a hole (a sparse file's unallocated part) holds none and reads as zeros. Where the
// file system cannot tell, the whole of the `size` bytes is one stretch. Done with *ranges
// (empty when the file holds no data at all), or failed when the question itself failed
// (the file may hold data anywhere then). Where the descriptor's position is left is not told.
Status DataRanges(int fd, int64_t size, std::vector<Range>* ranges);

// ---------------------------------------------------------------- objects

enum ObjectKind {
    kObjectMissing = 0,
    kObjectFile,    // a regular file, also one carrying a reparse point that is not a link
    kObjectFolder,  // a folder, not a link to one
    kObjectLink,    // a symbolic link, junction or mount point: never followed, never written
    kObjectOther,   // a FIFO, socket or device node: never opened for data
};

// What names one object for as long as it exists: device and inode, or volume serial and
// file id. A zero file part means the listing could not tell it. Where the volume gives a
// 128-bit file id (ReFS, whose 64-bit id need not be unique), `file` holds its low half and
// `fileHigh` its high half; elsewhere fileHigh is 0.
struct ObjectId {
    uint64_t volume;
    uint64_t file;
    uint64_t fileHigh = 0;
};
inline bool SameObject(const ObjectId& a, const ObjectId& b) {
    return a.volume == b.volume && a.file == b.file && a.fileHigh == b.fileHigh;
}

struct ObjectInfo {
    ObjectKind kind;
    ObjectId id;
    int64_t size;    // bytes of a regular file's main data
    uint32_t links;  // names that reach the data; 0 when the system cannot tell
};

// Status of the path itself, links not followed. Done when something exists under the path,
// failed otherwise (*info untouched then).
Status StatPath(const char* path, ObjectInfo* info);

// The number of names that reach the file's data (1 or more) in *count, or failed when it
// cannot be learned.
Status LinkCount(const char* path, int* count);

// ---------------------------------------------------------------- folders

typedef struct FolderState* Folder;

// Opens the folder the path names, for listing and for acting on its children. The last part
// of the path must be a folder itself, not a link to one; the parts before it are the user's
// choice and are followed. Done with *out and its *info, or kFailed.
Status OpenFolder(const char* path, Folder* out, ObjectInfo* info);

// Opens the folder that holds the path's last part and gives that part's name in *leaf. The
// folder is opened for acting on that part only (never listed through this handle), so a
// folder the user may enter but not list will do.
// Done, or kFailed (also for a path that ends in a separator or names a root).
Status OpenParent(const char* path, Folder* out, std::string* leaf);

// Opens the sub-folder `name` of parent, never through a link. `seen` is the object the
// listing showed (a zero file part skips that check). Done, kChanged when the name now
// reaches another object or no folder, kOtherVolume for a mount point, or kFailed.
Status OpenSubFolder(Folder parent, const char* name, const ObjectId& seen, Folder* out);

// Describes the open folder itself.
Status DescribeFolder(Folder f, ObjectInfo* info);

void CloseFolder(Folder f);

struct Entry {
    std::string name;  // never "." or ".."
    ObjectKind kind;   // as the listing tells it; a kObjectMissing kind means it could not
    ObjectId id;       // zero file part when the listing cannot tell
};
// Gives the folder's next entry: done with *e, or with *end = true at the normal end of the
// listing; kFailed when the listing broke off.
Status ReadFolder(Folder f, Entry* e, bool* end);

// Whether `name` is taken in the folder: *taken is true when something exists under it (also
// one this process may not look at, or one being deleted), false when nothing does. kFailed
// when the lookup itself failed (a removed disk, a dropped share).
Status NameExists(Folder f, const char* name, bool* taken);

// ---------------------------------------------------------------- one object below a folder

typedef struct ObjectState* Object;

// Opens what `name` reaches in the folder without following a link and without data access
// (a FIFO does not block, a device is not touched), and describes it. Done with *out and
// *info, kOtherVolume when the name is a mount point (a volume or a bind mount over a file:
// writing it would write what is mounted there), or kFailed.
Status OpenObject(Folder f, const char* name, Object* out, ObjectInfo* info);

// Describes the open object as it is now.
Status Describe(Object o, ObjectInfo* info);

// A descriptor for writing the open regular file's own data (never another object's), to be
// closed with Close. Done with *fd, kChanged when the open for writing reached another
// object than the one opened (also when it had to go by name and found another object there),
// or kFailed (*fd = -1).
Status OpenData(Object o, int* fd);

// Gives the open object the name `newName` in the same folder, never replacing anything.
// Done once the object, and nothing else, bears the new name; kChanged when `oldName`
// reached another object; kNameTaken when `newName` is taken, where kRenameTellsTaken;
// kFailed otherwise (the object keeps its old name then).
Status RenameObject(Folder f, Object o, const char* oldName, const char* newName);

// Whether RenameObject itself tells a taken new name (kNameTaken), so a caller need not ask
// NameExists first. Where it is false, a taken name fails the rename like any other reason.
extern const bool kRenameTellsTaken;

// Removes the open object (a file, a link or an empty folder) under `name`. Done when the
// name is gone (on Windows: once the object is closed), kChanged when it reached
// another object, kFailed otherwise.
Status RemoveObject(Folder f, Object o, const char* name);

void CloseObject(Object o);

// ---------------------------------------------------------------- alternate data streams

// Lists the open file's alternate streams as names OpenStream takes (opaque to the caller).
// Done with *names (empty: no streams, also where the volume keeps none), or kFailed when
// the list could not be read (the file may have streams then; the error tells why: ENOMEM
// when memory was short). A stream whose name could not be made is listed as an empty
// name: the caller counts it as not overwritten. The main data is never listed.
Status ListStreams(Folder f, Object o, const char* fileName, std::vector<std::string>* names);

// Opens a stream ListStreams named, of the open file, for reading or for writing, binary,
// never creating or truncating; a stream of any other object is refused. Done with the
// descriptor, or failed.
Status OpenStream(Folder f, Object o, const std::string& stream, bool forWriting, int* fd);

// Removes a stream ListStreams named, of the open file, so that its name leaves the file's
// record. Done once it is gone; kChanged when the name reaches a stream of another object
// (nothing is removed then), or failed.
Status RemoveListedStream(Folder f, Object o, const std::string& stream);

// Whether the open file's or folder's volume keeps named streams (NTFS, on Linux through
// ntfs-3g's stream interface).
bool HasNamedStreams(Folder f, Object o);

// Creates a new, empty stream with a one-letter name on the open file or folder (never one
// that exists) and opens it for writing; *made names it for RemoveStream. Done with the
// descriptor, or failed.
Status CreateStream(Folder f, Object o, const char* fileName, int* fd, std::string* made = nullptr);

// Removes a stream that CreateStream made.
Status RemoveStream(Folder f, Object o, const char* fileName, const std::string& made);

// ---------------------------------------------------------------- extended attributes

// Lists the open regular file's extended attributes that hold what its users and programs
// attached to it (on Linux the user.*, trusted.* and security.* namespaces; system.* holds
// the access lists the system keeps, and is never listed). Done with *names (empty for
// anything but a regular file and where the volume keeps none; always empty on Windows, whose
// named streams ListStreams lists), or failed.
Status ListAttributes(Object o, std::vector<std::string>* names);

// Writes zeros over the value of the open file's attribute `name`, in place and at its own
// length. Done; kUnsupported when this process may not change an attribute of that kind
// (another namespace than user.*, without the privilege): nothing changed; or failed.
Status OverwriteAttribute(Object o, const std::string& name);

// Removes the open file's attribute `name`. Done (also when it was gone already);
// kUnsupported as for OverwriteAttribute; or failed.
Status RemoveAttribute(Object o, const std::string& name);

// ---------------------------------------------------------------- making and removing what is ours

// Makes a new folder `name` in f (never an existing one) and opens it.
Status MakeSubFolder(Folder f, const char* name, Folder* out);

// Makes a new file `name` in f (never an existing one), open for writing. Done with the
// descriptor, or kFailed.
Status CreateFileIn(Folder f, const char* name, int* fd);

// Removes the file or empty folder `name` of f, links not followed.
Status RemoveName(Folder f, const char* name, bool folder);

// Bytes free for this process on the folder's volume in *bytes, or failed when the system
// cannot tell.
Status FreeBytes(Folder f, int64_t* bytes);

// Some file systems keep free blocks back that no write of a file may take (ext4 keeps a
// share for its own bookkeeping), so a fill of the free space never reaches them. Lets the
// folder's volume give those to writes until RestoreReserve, as far as this process may;
// *saved is what RestoreReserve needs. Done when there was a reserve to lower, kFailed when
// not (nothing changed then).
Status LowerReserve(Folder f, int64_t* saved);
void RestoreReserve(Folder f, int64_t saved);
// The reserve as it is now, for a record that outlives a process killed before RestoreReserve.
// Done with *value, or kFailed where the volume keeps no such reserve.
Status ReadReserve(Folder f, int64_t* value);

// The free blocks the folder's volume holds on its disk, in bytes: those it keeps back from
// every write (XFS: each allocation group's reservation for its own metadata) among them, so
// that after a fill that took all a write may take, it is what the fill could not reach.
// Done, or kFailed where the system cannot tell.
Status FreeBytesOnDisk(Folder f, int64_t* bytes);

// Writes everything the folder's file system holds in memory to its disk: the folders'
// own blocks and the journal among it. Done, or kFailed (also where the system has no such
// call: ENOSYS).
Status SyncFileSystem(Folder f);

// ---------------------------------------------------------------- the user's own records

// Opens the running user's own state folder, where a run keeps what it must find again after
// a kill: root's /var/lib/quelmerase, another user's quelmerase in $XDG_STATE_HOME (or in
// ~/.local/state); on Windows QuelmErase in the user's local application data. Made
// owner-only when missing. Done with the folder, its path in *shown either way; kFailed, EPERM
// when it is a link, not this user's own, or open to others' writes (nothing in it is read).
Status OpenStateFolder(Folder* out, std::string* shown);

// Opens the record `name` of the state folder for reading and writing (made new, owner-only,
// when `create`) and locks it for as long as the descriptor stays open. kFailed: EBUSY when
// another process holds it (its run goes on), ENOENT when it is gone or its run removed it
// meanwhile, EPERM when it is no plain owner-only file of this user's own.
Status OpenRecord(Folder state, const char* name, bool create, int* fd);

// Appends the whole of `data` to a record OpenRecord opened. Done once the system holds it all
// (a process killed afterwards loses none of it), or failed.
Status AppendRecord(int fd, const std::string& data);

// The identity of the object the descriptor has open, and when it was made in *born where the
// system tells it in a form no user can set (Linux: its birth time in nanoseconds; 0 where it is
// not told). An id the file system gives a new object once the old one is gone is told apart
// from that old one by it.
Status DescribeFd(int fd, ObjectId* id, uint64_t* born);
// The same *born for an open object, or for an open folder.
Status Born(Object o, uint64_t* born);
Status FolderBorn(Folder f, uint64_t* born);

// A path that reaches the open folder from anywhere (absolute, the system's own form), or
// kFailed where the folder has none (removed meanwhile).
Status FolderPath(Folder f, std::string* path);

// A number the folder's volume keeps as its own across mounts (the file system's id, the
// volume's serial), to tell it from another mounted later under the same device.
Status VolumeSerial(Folder f, uint64_t* serial);

// Gives the folder's volume back a reserve a record kept (LowerReserve's *saved), only while
// it reads 0, and never more than the system itself keeps back on a volume of that size.
// Done with what was set in *restored (0: nothing changed), kFailed where the volume keeps
// no such reserve.
Status RestoreRecordedReserve(Folder f, int64_t recorded, int64_t* restored);

// ---------------------------------------------------------------- text

// The program's arguments in UTF-8: on Windows from the wide command line alone, since the
// narrow argv holds best-fit stand-ins for names outside the code page (none when the wide
// command line cannot be read).
std::vector<std::string> Arguments(int argc, char** argv);

// ---------------------------------------------------------------- process

// Seeds and draws from the run time's generator of the calling thread.
void SeedRandom(uint32_t seed);
int Random();  // 0 .. RAND_MAX; only the low 8 bits are used
bool IsAlnumByte(unsigned char c);  // the default locale: exactly the 62 ASCII letters and digits
uint32_t ProcessId();
int64_t TimeNow();  // seconds since 1970-01-01 UTC

// ---------------------------------------------------------------- race points

// Points in an erase where a test may change the file system, to make a race happen every
// time rather than by chance.
enum RacePoint {
    kRaceListed,        // a folder's entry was read, nothing was done with it yet
    kRaceBeforeOpen,    // a child was looked at and is about to be opened
    kRaceBeforeRename,  // the open file is about to get its random name
    kRaceBeforeData,    // the open file is about to be opened for writing its data
    kRaceInRename,      // the rename's own checks passed; the system's rename call is next
    kRaceInWrite,       // a write, cut or new length through a stream descriptor that goes by
                        // its path (ntfs-3g) is next; its look that the path still reaches the
                        // stream's file comes after this point
    kRaceInRemove,      // the removal's own checks passed; the system's removal call is next
};

// Marks a race point. Nothing in the programs; a test build's seam (seam/seam.h) may change
// the file system there.
void RaceCheckpoint(RacePoint point, const char* name);

// Allocation that yields nullptr instead of throwing; released with Free.
void* Alloc(size_t n);
void Free(void* p);

// What Alloc gave, freed when its owner goes; release() hands it to a caller that frees it
// itself.
struct AllocFree {
    void operator()(void* p) const { Free(p); }
};
template <typename T>
using Allocated = std::unique_ptr<T, AllocFree>;
// Alloc's n bytes, owned; empty when memory is short.
template <typename T>
Allocated<T> Allocate(size_t n) {
    return Allocated<T>(static_cast<T*>(Alloc(n)));
}

}  // namespace plat
