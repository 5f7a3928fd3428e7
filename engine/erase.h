// The erase engine's one face. A front end builds an EraseRequest from what its user asked,
// follows the run through IEraseEvents and presents the EraseReport; it never opens, looks at
// or judges a path itself. Every rule about what may be erased (the system's root, the kind of
// each target, copy-on-write volumes, cloud sync roots, read-only files) is decided here, so
// the dialog and the command line refuse the same things for the same reasons, as rm's main
// fills its options and its engine enforces them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

enum { kSchemeCount = 9 };
inline bool IsScheme(int64_t scheme) { return scheme >= 0 && scheme < kSchemeCount; }
// The text of the dialog's list and of --list-schemes for scheme `scheme`; null for none.
const char* SchemeLabel(int64_t scheme);

struct TargetReport;
struct VolumeNote;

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
    kJournalled,   // the file's data is written through the volume's journal (ext4: journalled
                   // for this file, or held inline in its inode), whose older copies no write to
                   // the file reaches, and no scrub follows nor did the user consent: nothing of
                   // it was touched
};

// The step's own short words, for messages ("open", "write", ...).
const char* StepName(EraseStep step);

// What went wrong without failing the erase: data or names that may remain, told so that the
// user knows, while the file (or the scrub) is done all the same.
enum class NoticeKind {
    kStreamWrite,   // an alternate stream could not be overwritten: its bytes may remain
    kStreamCut,     // an alternate stream was overwritten but could not be cut to zero length
    kStreamClose,   // closing an overwritten alternate stream failed: its last writes may be lost
    kStreamLeft,    // an overwritten and cut stream could not be removed: its name may remain
    kTailFill,      // the unused tail of a file's or folder's record could not be written over
    kAttributes,    // an extended attribute could not be written over and removed
    kPacked,        // the file was stored compressed and laid out plainly first: the clusters
                    // its compressed data took were freed unwritten
    kFolderMounted, // an emptied folder is another volume's mount point: it stays
    kFolderChanged, // another object took the name of an emptied folder: neither was removed
    kFolderStays,   // an emptied folder could not be removed
    kScrubFiles,    // the scrub could not make all its small files; it went on without them
    kScrubFlush,    // what the file system held in memory could not be written to the disk
    kScrubList,     // the scrub could not read a folder below the one given
    kScrubMemory,   // no memory for a step of the scrub
    kScrubLeft,     // the scrub's own files or folders could not all be removed
    kRecord,        // the scrub's record could not be kept or read (EPERM: not the user's own)
    kNotOurs,       // bears the scrub's name, but no scrub of this user made it: left alone
    kJournalled,    // the file's data went through the volume's journal (see EraseStep), and the
                    // user consented: the journal keeps older copies until a scrub pushes it round
};

// The kind's own short words, for messages and tests.
const char* NoticeName(NoticeKind kind);

struct EraseNotice {
    NoticeKind kind;
    std::string path;  // the object it concerns, as the user would write it
    int error = 0;     // the system's error number, 0 when not the system's
};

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
    // Something went wrong that does not fail the erase: a file laid out plainly first, an
    // alternate stream that could not be overwritten, cut or closed, the record's tail left
    // unwritten, an emptied folder that stays, a step of the scrub.
    virtual void Noticed(const EraseNotice& notice) { (void)notice; }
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

    // The run of a request (RunRequest, ScrubAfter) around each of its targets.
    // The target was refused by the checks before anything of it was touched.
    virtual void Refused(const TargetReport& target) { (void)target; }
    // Something about a volume that the erase cannot reach, told before the files it concerns
    // are erased; the erase goes on.
    virtual void VolumeNoted(const VolumeNote& note) { (void)note; }
    // The target passed the checks and its erase begins; once it is over its report is final.
    virtual void TargetStarted(const TargetReport& target) { (void)target; }
    virtual void TargetFinished(const TargetReport& target) { (void)target; }
    // A free-space scrub of the volume of `folder` begins; it ended with `outcome`.
    virtual void ScrubStarted(const std::string& folder) { (void)folder; }
    virtual void ScrubFinished(const std::string& folder, const EraseOutcome& outcome) {
        (void)folder, (void)outcome;
    }

protected:
    ~IEraseEvents() = default;
};

// What an erase does with a read-only file (POSIX: its owner may not write it; Windows: the
// read-only attribute).
enum class ReadOnlyFiles {
    kAsSystem,  // as the system lets this process: Windows' attribute is passed over, since the
                // user chose the file (the dialog); on POSIX only the owner's rights decide
    kRefused,   // failed with kReadOnly before anything of it is touched
    kForced,    // made writable for its owner first, through the object checked, as shred -f
};


enum class EraseMode {
    kFile,       // each target is one file: its streams and data overwritten, then it goes
    kFolder,     // each target is a folder whose files are erased; the folder itself stays
    kFreeSpace,  // each target is a folder whose volume's free space is scrubbed
};

// What the engine tells of a target's volume besides failures: the erase goes on.
struct VolumeNote {
    enum Kind {
        kCopyOnWrite,     // the passes reach no old block (`scrubFollows`: the scrub will)
        kSyncRoot,        // a cloud sync root keeps its own copies; told once per root
        kJournalledData,  // the journal keeps copies of the data written (`scrubFollows`: the
                          // scrub after the erase pushes the journal round)
        kUnproven,        // nothing proves the erase (`scrubbing`: the scrub) reaches all it
                          // leaves on this kind of volume
        kRemote,          // a network file system: the server's volume keeps what it keeps
        kNamesStay,       // FAT, exFAT: freed folder entries keep the erased names
    } kind;
    std::string path;        // kCopyOnWrite: the target; kSyncRoot: the root
    std::string fileSystem;  // kCopyOnWrite
    std::string provider;    // kSyncRoot
    bool scrubFollows = false;
    bool scrubbing = false;  // the target's run is the free-space scrub itself
};

struct RequestTarget {
    std::string path;  // UTF-8, as the user gave it
    // The object a look of the front end's showed under the path, when it looked; the erase
    // acts on that object alone. Without it the checks' own look decides.
    bool looked = false;
    plat::ObjectId seen = {0, 0};
};

struct EraseRequest {
    std::vector<RequestTarget> targets;
    EraseMode mode = EraseMode::kFile;
    int64_t scheme = -1;
    // A failure does not end the run: every target (and every file of a walk) is erased that
    // can be, and the run fails at its end.
    bool keepGoing = false;
    ReadOnlyFiles readOnly = ReadOnlyFiles::kAsSystem;
    // The system's own root is refused (see CheckSystemRoots).
    bool preserveRoot = true;
    // Each target is looked at first and refused unless it is what the mode erases (a file,
    // or a folder): never a link, a device, or a folder named as a file. Without it a file
    // erase of a folder gives the folder a random name and removes it when it is empty.
    bool checkKinds = true;
    // A volume that writes every change to new blocks is refused unless the scrub follows or
    // the user consents (copyOnWriteOk); told as a VolumeNote when it goes on.
    bool checkCopyOnWrite = true;
    bool copyOnWriteOk = false;
    // With checkCopyOnWrite: a volume that keeps what the passes cannot reach (a data journal
    // no scrub follows; one where nothing proves the erase or the scrub reaches all it leaves)
    // is refused, and so is a file whose own data goes through the journal, unless the user
    // consents (volumeKeepsOk); told as a VolumeNote, or a notice per file, when it goes on.
    bool volumeKeepsOk = false;
    // Each folder walked to its end gets its volume's free space scrubbed after the run
    // (ScrubAfter); a cloud sync root refuses it.
    bool scrubAfter = false;
};

// Why a target was refused before anything of it was touched.
enum class Refusal {
    kNone,
    kLook,         // it cannot be looked at: `error` tells why (ENOENT: nothing is there)
    kNotFolder,    // a folder mode's target that is no folder
    kFolderLink,   // a folder mode's target that is a symbolic link
    kIsFolder,     // a file mode's target that is a folder
    kFileLink,     // a file mode's target that is a symbolic link
    kNotFile,      // a file mode's target that is neither file, folder nor link
    kSystemRoot,   // the system's own root, or its Windows folder
    kSyncRoot,     // in a cloud sync root, whose client would upload the scrub's fill
    kCopyOnWrite,  // on a volume that writes changes to new blocks, without consent
    kVolumeKeeps,  // on a volume that keeps what the passes cannot reach (`keeps`), without
                   // consent
};

enum class TargetOutcome {
    kNotAttempted,  // the run ended before this target (a failure without keepGoing)
    kRefused,
    kErased,        // erased (kFreeSpace: scrubbed)
    kFailed,
    kInterrupted,
};

struct TargetReport {
    std::string path;
    TargetOutcome outcome = TargetOutcome::kNotAttempted;
    Refusal refusal = Refusal::kNone;
    int error = 0;             // the system's reason for a kLook refusal
    std::string fileSystem;    // kCopyOnWrite, kVolumeKeeps: the volume's file system
    VolumeNote::Kind keeps = VolumeNote::kUnproven;  // kVolumeKeeps: what it keeps
    std::string syncRoot;      // kSyncRoot: the root's path and its provider (may be empty)
    std::string provider;
    EraseOutcome failure;      // the erase's (or scrub's) outcome; ok unless it failed
    bool walked = false;       // a folder walked to its end (with keepGoing: through its
                               // failures), so its scrub may follow
    bool wrote = false;        // something of it was written, or a walk began
    bool scrubRan = false;     // ScrubAfter scrubbed its volume's free space (scrubOk: and
    bool scrubOk = false;      // the scrub succeeded)
    int files = 0;             // files erased
    int64_t bytes = 0;         // bytes the passes wrote
    int passes = 0;            // passes written over data and streams
    int notices = 0;
};

struct EraseReport {
    std::vector<TargetReport> targets;  // one per target of the request, in its order
    bool ok = true;              // every target erased (or scrubbed)
    bool interrupted = false;    // the user stopped the run
    int refused = 0, erased = 0, failed = 0, notAttempted = 0;
    int files = 0;
    int64_t bytes = 0;
    // Shadow copies on the system that keep what was written (Windows), when anything was
    // written: -1 when not known, 0 when none.
    int shadowCopies = 0;
};

// The system's root (a volume's root or the Windows folder, and the paths that reach them)
// refused before anything else, the administrator's switch included: a walk of it would erase
// the system itself. Refused in folder mode, and in file mode where kinds are not checked
// (where they are, the root is refused as a folder). The index of the first target refused,
// or -1.
int CheckSystemRoots(const EraseRequest& request);

// Runs the request: seeds the random names, checks and erases each target in order, and
// tells the events as it goes. A target refused, failed or interrupted ends the run unless
// keepGoing (an interrupt always ends it); the targets after it are kNotAttempted. With no
// targets nothing is erased and the run succeeds.
EraseReport RunRequest(const EraseRequest& request, IEraseEvents* events);

// The scrubs a request's scrubAfter asks for, once RunRequest is done: the free space of the
// volume of every folder walked, when everything was erased, or with keepGoing unless the
// run was interrupted. True when each scrub that ran succeeded; false when one failed, the
// run had failed, or a scrub was interrupted (the report tells which).
bool ScrubAfter(const EraseRequest& request, EraseReport* report, IEraseEvents* events);
