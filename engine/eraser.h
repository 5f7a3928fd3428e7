// Inside the erase engine: one CEraser per erase command, the schemes' passes and the calls
// the request's run (erase.h) is made of. Front ends include erase.h alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "erase.h"

namespace plat {
struct FolderState;
struct ObjectState;
struct ObjectId;
struct Range;
struct FolderCloser;
class Status;
}  // namespace plat

// One open file or stream under overwrite. Only the stretches that hold data are written:
// a sparse file's holes hold nothing, and writing them would only fill the volume.
struct EraseTarget {
    int fd;              // open for writing in binary mode; -1 when closed
    const char* path;    // the file's path, not owned
    int64_t size;        // bytes to overwrite from offset 0
    uint16_t blockSize;  // length of the pass block and of every whole-block write
    int64_t scheme;      // position in the scheme list; -1 when none is selected
};

// How a step of an erase ended: done (kNone), or the step that failed with the system's
// reason (an errno value; 0 when the failure is not the system's).
struct StepResult {
    EraseStep step = EraseStep::kNone;
    int error = 0;
    bool ok() const { return step == EraseStep::kNone; }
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

// The nine schemes in list order: the position of a scheme is its number.
extern const SchemeSpec kSchemes[kSchemeCount];

// folder + separator (unless the folder already ends with one) + name: a path only to show.
std::string ShownPath(const std::string& folder, const std::string& name);

// What an erase does with a file whose own data goes through the volume's journal (ext4's
// journal-data attribute, or data inline in the inode): the journal keeps older copies of it
// that no write to the file reaches.
enum class JournalledFiles {
    kNotLooked,  // not asked (where the caller judges its volumes otherwise)
    kRefused,    // left untouched, failed as kJournalled
    kScrubbed,   // erased: the scrub that follows the erase pushes the journal round
    kConsented,  // erased, and told (NoticeKind::kJournalled)
};

class CEraser {
public:
    // A walk that keeps going erases every file it can, reports each failure as it happens
    // and fails at its end; otherwise the first failure ends the walk. `events` is borrowed
    // and may be null.
    explicit CEraser(IEraseEvents* events, bool keepGoing = false, ReadOnlyFiles readOnly = ReadOnlyFiles::kAsSystem,
                     JournalledFiles journalled = JournalledFiles::kNotLooked)
        : m_pEvents(events), m_bKeepGoing(keepGoing), m_readOnly(readOnly), m_journalled(journalled) {}

    // Files started by the folder walk during this command.
    int FileCount() const { return m_nFileCount; }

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

    // Runs every pass of the target's scheme, each written and flushed before the next;
    // the pass buffer lives only as long as the passes. Ends at the first pass that failed
    // (kWrite, kFlush, kChanged, kInterrupted) or before any (kMemory, kScheme, and kWrite
    // for a negative size or an empty block).
    StepResult Overwrite(const EraseTarget& target);


private:
    // The walk's visit of a folder's tree for EraseFolder (erase_folder.cpp).
    class FolderErase;
    // The pass over a file's alternate streams (erase_streams.h).
    struct StreamPass;

    // Notes a failure of `step` on `path` with the reason of the platform call that failed,
    // tells the events, and returns 0 for the caller to pass on.
    int Fail(EraseStep step, const std::string& path, const plat::Status& status);
    // The same for a failure of the engine's own (`error`: an errno value, or 0).
    int Fail(EraseStep step, const std::string& path, int error = 0);
    // Tells the events of something that went wrong without failing the erase.
    void Notice(NoticeKind kind, const std::string& path, int error);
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

    // True once the events ask the erase to stop.
    bool Stopped() { return m_pEvents && m_pEvents->Cancelled(); }
    // Writes over the unused tail of the file's record (NTFS) once it bears its random name,
    // before that name goes: the rename shrinks the name's attribute and leaves the end of the
    // old name behind in that tail.
    // *made names the stream it grew (empty when none), for its removal should the file stay.
    void FillRecordTail(plat::FolderState* dir, plat::ObjectState* obj, const char* name, const std::string& shown,
                        std::string* made);
    // Writes over and removes the file's extended attributes (Linux) before its name goes.
    void EraseAttributes(plat::FolderState* dir, plat::ObjectState* obj, const std::string& shown);

    // The streams a folder's fill grows: one over its base record, one over the record its
    // index root went to when the base ran out of room.
    static const int kFolderFills = 2;
    // Writes over the unused tails of the records of the folder `name` of `parent` (NTFS), with
    // up to `fills` streams grown on it; made[] names them, for their removal should the folder
    // stay.
    void FillFolderTail(plat::FolderState* parent, plat::ObjectState* obj, const char* name, const std::string& shown,
                        std::string made[], int fills = kFolderFills);
    // Removes the streams FillFolderTail grew on a folder that stays.
    void DropFills(plat::FolderState* parent, plat::ObjectState* obj, const char* name, const std::string& shown,
                   const std::string made[]);
    // Reaches the folder `path` that stays again by its name and, while it is still the object
    // `id`, writes over its records' tails with up to `fills` streams and removes them again. A
    // name that reaches another object meanwhile is noticed as `changed` and gets nothing.
    void FillKeptFolder(const std::string& path, const plat::ObjectId& id, const std::string& shown,
                        NoticeKind changed, int fills);
    // The same for the open folder that held the file a file-mode erase removed.
    void FillHoldingFolder(plat::FolderState* dir);

    int m_nFileCount = 0;
    IEraseEvents* m_pEvents;
    bool m_bKeepGoing;
    ReadOnlyFiles m_readOnly;
    JournalledFiles m_journalled;
    // The volumes asked whether they journal a file's data on their own (MayJournalFileData),
    // by volume id, and their answer: a walk asks each volume once.
    std::vector<std::pair<uint64_t, bool>> m_journalVolumes;
    // Whether the journal keeps copies of the open file's data (JournalsFileData): kNone when
    // the erase may go on, else the failure.
    EraseStep CheckJournalled(plat::ObjectState* obj, const plat::ObjectInfo& info, const std::string& shown,
                              int* error);
    EraseOutcome m_outcome;
    std::string m_shownFolder;  // the open folder's path as the user would write it
    bool m_touched = false;     // the current file was written to
    bool m_recordTails = false; // a file's record tail was filled: its volume keeps such records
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
                             ReadOnlyFiles readOnly = ReadOnlyFiles::kAsSystem,
                             JournalledFiles journalled = JournalledFiles::kNotLooked);

// Scrubs the free space and the freed records of the volume that holds `folder`: in a
// folder of its own below it, many small files with long random names take over freed file
// records and folder index space, a burst of synchronous creations wraps the file system's
// journal, and one file of zeros fills every free block; then all of it is flushed and
// removed again. Events get Filled while the zeros are written and may cancel. A folder
// that is not one, or a scrub that could not write its zeros, fails.
EraseOutcome ScrubFreeSpace(const char* folder, IEraseEvents* events);

