// The erase engine: one CEraser per erase command.
// It knows the platform layer only; a front end follows it through IEraseEvents and learns
// why it failed from its EraseOutcome.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace plat {
struct FolderState;
struct ObjectState;
struct ObjectId;
struct Range;
struct FolderCloser;
class Status;
}  // namespace plat

// What an erase was doing when it failed: the outcome names the step, the object and the
// system's reason, so that a front end never has to look at the disk again to explain it.
enum class EraseStep {
    kNone = 0,     // nothing failed
    kScheme,       // the scheme number names no scheme; nothing was touched
    kPath,         // the path is empty, names a root, or ends in a separator
    kFolder,       // the chosen folder cannot be opened (missing, not a folder, a link, denied)
    kList,         // a folder's listing broke off, or a sub-folder cannot be opened
    kChanged,      // another object took the name between the look and the act: left alone
    kMounted,      // a volume mounted inside the tree: never walked into
    kStat,         // the file cannot be opened to be looked at (missing, denied)
    kStreams,      // the file's stream list is too long to be read: its streams cannot be reached
    kOpen,         // the file cannot be opened for writing
    kMemory,       // no memory for the pass buffer or a name
    kWrite,        // a write or seek of a pass failed
    kFlush,        // a pass could not be flushed to the disk
    kGrown,        // another program made the file longer during its passes
    kCut,          // the cut to zero length failed
    kClose,        // the close after the cut failed (the last writes may be lost)
    kRename,       // the random rename failed
    kRemove,       // the removal failed (a folder that is not empty, among others)
    kHardLinks,    // other hard links still reach the data: only this name went (a policy)
    kTailFill,     // the fill of the file record's unused tail failed; the erase stands
    kAttributes,   // an extended attribute could not be written over or removed; the erase stands
    kScrub,        // the free-space scrub could not make its folder or its files
    kPacked,       // the file is stored compressed (NTFS, WOF) and could not be laid out plainly:
                   // nothing of it was written. As a notice: it was, and the clusters its
                   // compressed data took were freed unwritten (only the scrub reaches them)
    kOverfill,     // the scrub wrote more zeros than the volume had free: they take no room there
    kCloudOnly,    // a cloud placeholder whose data is not all on this computer: an open of its
                   // data would download it only to overwrite it. Nothing of it was touched
    kInterrupted,  // the user stopped the erase (a file keeps its name; `touched` tells whether
                   // its data was written) or the free-space scrub (its files are gone again)
    kStreamLeft,   // an overwritten and cut stream could not be removed: its name stays in the
                   // file's record until the record is reused; the erase stands
    kReadOnly,     // the file is read-only and the command did not ask to make it writable:
                   // nothing of it was touched
    kRecord,       // the free-space scrub's record in the user's own state folder could not be
                   // made, written or read (the folder is not the user's own, among others)
    kNotOurs,      // bears the name the free-space scrub gives its own, but is none of what a
                   // scrub of this user made: left alone
};

// The step's own short words, for messages ("open", "write", ...).
const char* StepName(EraseStep step);

struct EraseOutcome {
    bool ok = true;
    EraseStep step = EraseStep::kNone;
    std::string path;  // the object the failure concerns, as the user would write it
    int error = 0;     // the system's error number (errno values), 0 when not the system's
    bool touched = false;  // the file was written to before the failure
};

// What the engine tells while it works, in its own words. Every method has an empty default.
class IEraseEvents {
public:
    // A file's erase begins. `index` counts the files of a folder walk from 1; it is 0 for a
    // file erased alone. `path` may be null (a command without a path).
    virtual void FileStarted(int index, const char* path) { (void)index, (void)path; }
    // One step of a file's erase is done; a file has at most nine.
    virtual void StepDone() {}
    // Pass `pass` of `passes` over the main data or a stream is written and flushed.
    virtual void PassDone(int pass, int passes) { (void)pass, (void)passes; }
    // The file's data is overwritten, cut and closed; its random rename and removal follow.
    virtual void DataErased() {}
    // A failure, as it happens. In a walk that keeps going the walk goes on after it.
    virtual void Failed(const EraseOutcome& outcome) { (void)outcome; }
    // Something went wrong that does not fail the erase (the outcome's ok stays true): a file
    // laid out plainly first, an alternate stream that could not be overwritten, cut or closed,
    // the record's tail left unwritten, an emptied folder that stays, a step of the scrub.
    virtual void Noticed(const EraseOutcome& notice) { (void)notice; }
    // `done` of the `size` bytes that pass `pass` of `passes` writes over the main data or a
    // stream are written; told after each write of a pass (at most 1 MiB), so that a large
    // file's progress can be shown while it is written.
    virtual void Written(int pass, int passes, int64_t done, int64_t size) {
        (void)pass, (void)passes, (void)done, (void)size;
    }
    // The file the last FileStarted named is erased and gone.
    virtual void FileErased() {}
    // The free-space scrub, before its zeros: `made` of the `count` small files that take the
    // freed file records are written; `free` bytes of the volume were free at its start (-1:
    // not told). Told from its start on, so that the long first part shows too.
    virtual void Preparing(int made, int count, int64_t free) { (void)made, (void)count, (void)free; }
    // The free-space scrub has written `done` of about `total` bytes of zeros.
    virtual void Filled(int64_t done, int64_t total) { (void)done, (void)total; }
    // Asked between the writes of a pass, between the files of a walk and between the scrub's
    // steps: true stops the erase there (the file at hand keeps its name) or ends the scrub,
    // which then removes its files.
    virtual bool Cancelled() { return false; }

protected:
    ~IEraseEvents() = default;
};

// One open file or stream under overwrite.
struct EraseTarget {
    int fd;              // open for writing in binary mode; -1 when closed
    const char* path;    // the file's path, not owned
    int64_t size;        // bytes to overwrite from offset 0
    unsigned char* buffer;  // the pass buffer; allocated by Overwrite, released by its caller
    uint16_t blockSize;  // length of the pass buffer and of every whole-block write
    int64_t scheme;      // position in the scheme list; -1 when none is selected
    // How many copies of the pass block the buffer has room for; 0 or 1: the block alone.
    // Overwrite makes room for up to 1 MiB, so that a large target takes few writes; the
    // bytes on the disk are the same as with one write per block.
    uint32_t bufferBlocks;
    // The stretches that hold data, set by Overwrite for its passes; null: all of size. A
    // sparse file's holes hold nothing, and writing them would only fill the volume.
    const std::vector<plat::Range>* ranges = nullptr;
};

// One step of a scheme: a fill byte, a three-byte pattern, or `count` passes of bytes drawn
// from the generator (any byte, or only letters and digits).
enum class PassKind : uint8_t { kFill, kPattern, kRandom, kAlnum };
struct PassSpec {
    PassKind kind;
    uint8_t bytes[3];  // the fill byte first, or the pattern
    uint8_t count;     // passes this step writes: 1 for a fill or a pattern
};

struct SchemeSpec {
    const char* label;      // the text of the dialog's list and of --list-schemes
    const PassSpec* steps;
    int stepCount;
    int passes;             // passes over the data in all
};

enum { kSchemeCount = 9 };
// The nine schemes in list order: the position of a scheme is its number.
extern const SchemeSpec kSchemes[kSchemeCount];
inline bool IsScheme(int64_t scheme) { return scheme >= 0 && scheme < kSchemeCount; }

// folder + separator (unless the folder already ends with one) + name: a path only to show.
std::string ShownPath(const std::string& folder, const std::string& name);

// What an erase does with a read-only file (POSIX: its owner may not write it; Windows: the
// read-only attribute).
enum class ReadOnlyFiles {
    kAsSystem,  // as the system lets this process: Windows' attribute is passed over, since the
                // user chose the file (the dialog); on POSIX only the owner's rights decide
    kRefused,   // failed with kReadOnly before anything of it is touched
    kForced,    // made writable for its owner first, through the object checked, as shred -f
};

class CEraser {
public:
    explicit CEraser(IEraseEvents* events, bool keepGoing = false)
        : m_nFileCount(0), m_pEvents(events), m_bKeepGoing(keepGoing) {}

    int m_nFileCount;         // files started by the folder walk during this command
    IEraseEvents* m_pEvents;  // borrowed; may be null
    // A walk that keeps going erases every file it can, reports each failure as it happens
    // and fails at its end; otherwise the first failure ends the walk.
    bool m_bKeepGoing;
    ReadOnlyFiles m_readOnly = ReadOnlyFiles::kAsSystem;

    // Erases every file below folder, depth first, and removes the emptied sub-folders; the
    // folder itself stays. Paths are UTF-8. Returns 1 when the walk ran to its end, 0 at the
    // first failure, also when a sub-folder changed into something else or is a mounted
    // volume (neither is ever walked into). An unknown scheme touches nothing.
    int EraseFolder(const char* folder, int64_t scheme);

    // Overwrites the file's streams and main data, cuts them to zero length, gives the file
    // a random name and removes it. Returns 1 on success, 0 otherwise. An unknown scheme
    // touches nothing. `expected`, when given, is the object the caller's look at the path
    // showed: anything else found under the path is refused (kChanged), nothing touched.
    int EraseFile(const char* path, int64_t scheme, const plat::ObjectId* expected = nullptr);

    // Why the last failure happened; ok while nothing failed in this command.
    const EraseOutcome& Outcome() const { return m_outcome; }

    // The erase of the child `name` of an open folder, from the look at the object on: the
    // object is opened once and every later step acts on it. `seen` is the object the
    // folder's listing showed under the name (a zero file part: none), and anything else
    // found there is refused.
    int EraseChild(plat::FolderState* dir, const char* name, const plat::ObjectId& seen, int64_t scheme);

    // RenameAndRemove on an open object: the random name and the removal reach that object
    // and nothing that took its name meanwhile. Returns 1 or 0.
    int RenameAndRemoveObject(plat::FolderState* dir, plat::ObjectState* obj, const char* name);

    // Runs every pass of the target's scheme. Allocates target->buffer (null when the
    // allocation failed); the caller releases it whatever the result.
    // Returns 0 when every pass succeeded, -1 otherwise.
    int Overwrite(EraseTarget* target);

    int FillPass(EraseTarget* target, int pass, uint8_t byte);
    int PatternPass(EraseTarget* target, int pass, uint8_t b1, uint8_t b2, uint8_t b3);
    int RandomPass(EraseTarget* target, int firstPass, int count);
    int AlnumPass(EraseTarget* target, int firstPass, int count);
    // Writes the buffer over the whole target once and flushes it: 0 or -1.
    int WritePass(EraseTarget* target, int pass);

    // Gives the file or directory a random 14-character name in its own directory, then
    // removes it. Returns 1 when both happened, 0 otherwise.
    int RenameAndRemove(const char* path);

private:
    friend class FolderWalk;
    friend struct StreamPass;

    // Notes a failure of `step` on `path` with the reason of the platform call that failed,
    // tells the events, and returns 0 for the caller to pass on.
    int Fail(EraseStep step, const std::string& path, const plat::Status& status);
    // The same for a failure of the engine's own (`error`: an errno value, or 0).
    int Fail(EraseStep step, const std::string& path, int error = 0);
    // Tells the events of something that went wrong without failing the erase.
    void Notice(EraseStep step, const std::string& path, int error);
    std::string Shown(const char* name) const { return ShownPath(m_shownFolder, name); }
    // Opens the folder that holds the path's last part and notes that folder as the user
    // wrote it, for the paths shown. Done with *dir and *leaf, or the open's failure.
    plat::Status OpenParentShown(const char* path, std::unique_ptr<plat::FolderState, plat::FolderCloser>* dir,
                        std::string* leaf);
    // The random rename and removal of the open object without reporting: kNone when both
    // happened, else the step that failed with the system's reason in *error.
    // *nameNow (when given) is the name the object still bears after a failure, empty when
    // not known.
    EraseStep RenameRemove(plat::FolderState* dir, plat::ObjectState* obj, const char* name, int* error,
                           std::string* nameNow = nullptr);
    // Its two halves, for a file whose record is written between them: the random rename alone
    // (kNone with the name given in *newName; else the object keeps its name), and the
    // removal of the object under that name.
    EraseStep RandomRename(plat::FolderState* dir, plat::ObjectState* obj, const char* name, int* error,
                           std::string* newName);
    EraseStep RemoveRenamed(plat::FolderState* dir, plat::ObjectState* obj, const std::string& newName, int* error);

    // Notes why a pass failed (a write or seek, or the flush) with the system's reason; -1.
    int PassFailed(EraseStep step, const plat::Status& status);
    // True once the events ask the erase to stop; PassStopped notes that as the pass's end.
    bool Stopped();
    int PassStopped();
    // Tells the events how far the pass has come over the target.
    void Written(const EraseTarget* t, int pass, int64_t done, int64_t size);
    // Writes over the unused tail of the file's record (NTFS) once it bears its random name,
    // before that name goes: the rename shrinks the name's attribute and leaves the end of the
    // old name behind in that tail.
    // *made names the stream it grew (empty when none), for its removal should the file stay.
    void FillRecordTail(plat::FolderState* dir, plat::ObjectState* obj, const char* name, const std::string& shown,
                        std::string* made);
    // Writes over and removes the file's extended attributes (Linux) before its name goes.
    void EraseAttributes(plat::FolderState* dir, plat::ObjectState* obj, const std::string& shown);

    EraseOutcome m_outcome;
    EraseStep m_passStep = EraseStep::kNone;  // why the last Overwrite failed
    int m_passError = 0;
    std::string m_shownFolder;  // the open folder's path as the user would write it
    bool m_touched = false;     // the current file was written to
    // The random names this command gave. Where another program holds a removed file (an
    // antivirus, the indexer), the name stays until it lets go, and a later batch of the
    // folder's listing may show it: that file is done, not a new one to erase.
    std::unordered_set<std::string> m_given;
};

// One erase command: seeds the generator, builds the command's CEraser over the events and
// erases a file (kind 0) or a folder's contents (any other kind). Returns the outcome; a null
// path erases nothing and succeeds. `expected` (file mode) is the object the caller looked
// at under the path; see EraseFile.
EraseOutcome RunEraseCommand(const char* path, int64_t scheme, int kind, IEraseEvents* events, bool keepGoing,
                             const plat::ObjectId* expected = nullptr,
                             ReadOnlyFiles readOnly = ReadOnlyFiles::kAsSystem);

// Scrubs the free space and the freed records of the volume that holds `folder`: in a
// folder of its own below it, many small files with long random names take over freed file
// records and folder index space, a burst of synchronous creations wraps the file system's
// journal, and one file of zeros fills every free block; then all of it is flushed and
// removed again. Events get Filled while the zeros are written and may cancel. A folder
// that is not one, or a scrub that could not write its zeros, fails.
EraseOutcome ScrubFreeSpace(const char* folder, IEraseEvents* events);

// The same for the dialog: 1 when the command succeeded, 0 otherwise.
int RunErase(const char* path, int scheme, int kind, IEraseEvents* events);

// Releases a target's pass buffer and clears the field.
void FreePassBuffer(EraseTarget* target);
