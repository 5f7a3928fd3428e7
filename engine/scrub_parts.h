// The free-space scrub as one object whose work is split by role across four files: scrub.cpp
// (the run and its cleanup), scrub_churn.cpp (the small files, the empty folders below and the
// folder's own records), scrub_fill.cpp (the file of zeros and the volume's reserve) and
// scrub_leftovers.cpp (the record of what it makes, and what killed scrubs left). Not for the
// front ends, which call ScrubFreeSpace (eraser.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eraser.h"
#include "handles.h"
#include "platform.h"
#include "random_name.h"
#include "scrub_record.h"
#include "storage.h"

namespace scrub {

const int kNameLength = 200;      // long names grow the folder's index over its old space
const int kNameFiles = 300;       // in the folder that stays: its index outgrows its old slack
const int kRecordFiles = 2000;    // enough synchronous creations to wrap a 16 MiB journal
const int kFolderStreams = 20;    // small streams that fill the folder's own records
const int kRecordBytes = 480;     // small enough to stay inside an NTFS file record
// Files made between two syncs of the volume, where the system has the call: one commit of the
// journal then carries a batch instead of a single file, and costs the same.
const int kSyncBatch = 16;
// An emptied folder below the one given keeps the names it held in its own index blocks (NTFS
// keeps them allocated, unused): entries made in it take them again. At least this many,
// more for a folder whose index the system tells is larger.
const int kEmptyFolderFiles = 40;
const int kEmptyFolderMost = 20000;
const int64_t kIndexBytesPerFile = 256;  // about half of a long name's entry in an index block
// Folders deeper than this below the one given are not looked into (and that is told).
const int kEmptyFolderDepth = 128;
const uint32_t kFillChunk = 1u << 20;

// Zeros past the free space seen at the start, plus this much, take no room where they land
// (a compressed or deduplicating folder, a file system that drops zeros): the fill would never
// end. The margin covers what other programs free meanwhile.
inline int64_t FillBound(int64_t total) { return total + total / 8 + (int64_t(256) << 20); }

// Every name the scrub gives in the folder it was given starts so: its folder ("qe-scrub-" and
// 12 letters and digits) and its long-named files there. The name only tells the user whose
// they are: what a scrub killed before its cleanup left is known by the record in the user's
// own state folder (scrub_record.h), never by a name anyone who may write the folder can give.
const char kPrefix[] = "qe-scrub-";
const size_t kPrefixLength = sizeof kPrefix - 1;
// The records in the state folder: "scrub-" and 16 letters and digits.
const char kRecordPrefix[] = "scrub-";
const size_t kRecordPrefixLength = sizeof kRecordPrefix - 1;
// A record is read whole; none the scrub writes comes near this.
const size_t kRecordMost = size_t(64) << 20;

inline bool BearsPrefix(const std::string& name) { return name.compare(0, kPrefixLength, kPrefix) == 0; }

class Scrub {
public:
    explicit Scrub(IEraseEvents* events) : m_events(events) {}
    ~Scrub() { Clean(); }

    EraseOutcome Run(const char* folder);

private:
    std::string Shown(const std::string& name) const { return ShownPath(m_shown, name); }
    bool Cancelled() { return m_events && m_events->Cancelled(); }
    void Prepared();

    EraseOutcome Failure(EraseStep step, const std::string& path, int error);

    // Small files with long names, each written (`bytes` of zeros, none for 0) and on the disk
    // before the batch after it is made. A full disk ends the creations early; whatever was made
    // still took records. On Windows each stays open, delete-on-close, in *hold until the cleanup:
    // an ending that gives no time for it takes them. A failure for any other reason than a full
    // disk (which the files took, as far as they went) leaves records and index space untaken:
    // it is noticed, and the scrub goes on. Each file goes into the record as the record's
    // `place` (the scrub's own folder, -1, is there as a whole); one that cannot is removed
    // again at once, and no more are made.
    void MakeFiles(plat::Folder in, const std::string& shownIn, int count, std::vector<std::string>* made, int bytes,
                   int place, plat::ScratchHold* hold = nullptr);

    // One sync for a batch of small files; the first failure's reason is kept for one notice.
    void SyncBatch(plat::Folder in, int* firstError);

    // Gives entries to every empty folder below the one given, and removes them again: an
    // emptied folder's index keeps the names it held (NTFS keeps its index blocks allocated,
    // their old entries readable), and only entries made in that folder take them. Every
    // other folder below gets the streams over its records' tails (FillRecordsOf). Folders
    // are reached as the erase reaches them, never through a link nor into another volume;
    // one the scrub cannot look into is told.
    void ChurnEmptyFolders(const char* folder, const plat::ObjectId& given);

    // The walk of ChurnEmptyFolders (scrub_churn.cpp).
    class ChurnVisit;

    // Makes entries in the empty folder `dir` (`leaf` in `parent`), enough to take its index
    // again, and removes them. A folder the record cannot name gets none: a kill would leave
    // them where no later scrub could know them.
    void ChurnIn(plat::Folder dir, const std::string& shown, plat::Folder parent, const std::string& leaf);

    // Removes one of the scrub's files from a folder that stays; one that stays is told.
    void RemoveNoticed(plat::Folder dir, const std::string& shown, const std::string& name);

    // Writes what the folder's file system holds in memory to its disk. A system without the
    // call has nothing to tell; any other failure is noticed: what was meant to reach the disk
    // may not have.
    // Returns the failure's reason, 0 when done.
    int Sync(plat::Folder f, const std::string& shown);

    EraseOutcome FillWithZeros();

    // What the fill wrote so far and how it ended.
    struct FillState {
        int64_t total = -1;  // free bytes when the fill began; -1 when the volume did not tell
        int64_t done = 0;
        int error = 0;
        bool interrupted = false;
        bool overfilled = false;
    };
    // Writes zeros at the end of the fill file until the volume is full, in smaller and
    // smaller pieces.
    void FillPass(int fd, const unsigned char* zeros, FillState* state);

    // Removes the small files made in the scrub's own folder and in the folder that stays
    // (the fill file stays). Returns true when any went.
    bool DropSmallFiles();

    // Grows small streams on the folder that stays, 16 bytes at a time, then one that outgrows
    // its record, and removes them all again: the tails of the folder's records hold its old
    // names, and only what the folder itself grows reaches them. Nothing of this fails the
    // scrub; a volume without streams has no such tails to fill.
    void FillFolderRecords(const char* folder);

    // The same for the folder `leaf` of `parent`, when it is the object `seen` (any, for none).
    void FillRecordsOf(plat::Folder parentFolder, const std::string& leaf, const plat::ObjectId* seen);

    // Removes `name` from the folder; the first failure's reason is kept. Returns true when
    // it went.
    // A file that went with its last handle (the scrub's own files on Windows) is gone already.
    bool Remove(plat::Folder in, const std::string& name, bool folder, bool mayBeGone = false);

    // Opens the user's own state folder, where the records of this user's scrubs are kept.
    EraseOutcome OpenRecords(const plat::ObjectId& given);

    // Starts this scrub's own record, naming the volume and the folder given.
    EraseOutcome BeginRecord();

    // Appends a line to this scrub's record. Done once the system holds all of it: a process
    // killed after that loses none of it.
    plat::Status Append(const std::string& line);

    // Names the folder in the record (its path from anywhere and its identity); *place is its
    // index there.
    plat::Status AddPlace(plat::Folder f, int* place);

    // Removes this scrub's record once everything it names is gone; kept (and its lock let go)
    // otherwise, for the next scrub to finish.
    void EndRecord(bool finished = true);

    // Finishes what scrubs of this volume killed before their cleanup left, from their records
    // alone: each record's reserve comes back (while the volume still reads 0, within what the
    // system itself keeps back), and each object it names goes while it is still the object
    // made. A record another scrub holds is its run's, still going.
    void FinishKilledScrubs();

    static plat::Status ReadRecord(int fd, std::string* text);

    // Undoes one killed scrub's record. Returns true when nothing it names is left to undo.
    bool Finish(const ScrubRecord& record);

    // Removes one object a killed scrub made, if the name still reaches it: its own folder
    // with the files in it, or one of its files. Another object under the name is the user's
    // and stays. Returns false when it stays for a reason worth another try.
    bool RemoveMade(plat::Folder in, const std::string& shownIn, const ScrubRecord::Made& m);

    // What bears the scrub's names in the folder given and is none of its objects: made or
    // renamed so by someone who may write the folder, or left by a scrub whose record is gone.
    // It stays, and is named.
    void NoticeOthersNamedAsOurs();

    // Tells that `name` stays: the first removal's reason, else `error` (a failed open's).
    void Notice(const std::string& name, int error = 0);

    // Tells the events of a step that went wrong without failing the scrub.
    void NoticeStep(NoticeKind kind, const std::string& path, int error);

    // Removes every file the scrub made and its folder. Returns true when all are gone.
    bool Clean();

    IEraseEvents* m_events;
    int m_made = 0;        // small files made, for the events
    int64_t m_free = -1;   // free bytes at the start, for the events
    plat::FolderHandle m_parent;
    plat::FolderHandle m_own;
    std::string m_shown, m_name, m_fillName;
    plat::ScratchFd m_fill;  // the fill file, open from before the small files until the zeros are in
    std::vector<std::string> m_files;        // in the scrub's own folder
    std::vector<std::string> m_parentFiles;  // in the folder that stays
    plat::ScratchHold m_hold;                // the small files of both, kept open (Windows)
    int m_cleanError = 0;
    bool m_volumeSyncs = true;  // the system writes out a whole volume at once (not Windows)
    // The record of this scrub in the user's own state folder, and what it names.
    plat::FolderHandle m_state;
    std::string m_recordShown, m_recordName;
    plat::UniqueFd m_record;
    uint64_t m_volume = 0, m_serial = 0;
    int m_places = 0;     // places named in the record so far
    bool m_kept = false;  // a file the record names stayed: the record stays for the next scrub
};

}  // namespace scrub
