/*
 * Turns the results of an erase into English text for the command line; the functions print
 * nothing and keep no state between calls, so each result depends on the arguments and on the
 * system's error texts. An error number passes through Reason and With into the two Explain
 * overloads, whose phrases leave the path out because they are meant to follow "path: ". Refusals
 * start at RefusalText, which picks a sentence by the kind of refusal and hands the two volume
 * cases to their own builders. Notes open with "note: " and refusals do not. Paths, file system
 * names and provider names pass through Shown before they enter a message.
 */
#include "messages.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "cli.h"
#include "erase.h"
#include "shown.h"
#include "status.h"

namespace cli {

// ---------------------------------------------------------------- messages

// The system's words for an error number, two of them in plainer words; empty for 0 (the
// failure was not the system's).
std::string Reason(int err) {
    // With depends on this empty result to leave out the colon, so 0 must not reach strerror,
    // which would supply words of its own for it.
    if (err == 0) return std::string();
    if (err == ENOSPC) return "the disk is full";
    if (err == EIO) return "input/output error";
    // Windows' run time has no words for it ("Unknown error"), Linux's speak of loops.
    if (err == ELOOP) return "it is a symbolic link";
    // Something the user can end: another program (an editor, an antivirus, a sync client)
    // holds it. The system's own words ("Device or resource busy") do not say so.
    if (err == EBUSY) return "in use by another program";
    // The two plat codes have to be matched before the strerror fallback, which would otherwise
    // choose the words for them.
    if (err == plat::kErrorDeletePending) return "being deleted; it goes once the programs holding it close it";
    if (err == plat::kErrorCloudProvider) return "the cloud sync provider refused it or is not running";
    // The text is copied into a std::string at once, because a later strerror call may reuse the
    // same buffer.
    const char* text = std::strerror(err);
    // A null or empty text falls back to the bare number, so error 1234 without words becomes
    // "error 1234" and a failure still shows something to look up.
    return text && *text ? std::string(text) : "error " + std::to_string(err);
}

// "what: reason", or what alone when there is no reason.
std::string With(const std::string& what, int err) {
    // With("cannot be opened", EIO) gives "cannot be opened: input/output error", while an error
    // of 0 gives just "cannot be opened". Callers append their "; ..." endings to the result, so
    // the reason always stands before them.
    std::string reason = Reason(err);
    return reason.empty() ? what : what + ": " + reason;
}

// What went wrong with the outcome's object, in plain words, after "path: ". The engine names
// the step and the system's reason; whether the file still bears its name follows from the
// step, and whether its data was changed from the outcome.
std::string Explain(const EraseOutcome& o, bool scrub) {
    // Shared ending for the steps at which the file still has its name but its data may or may not
    // have been reached. It begins with "; " so that it can be glued straight onto a phrase. Later
    // steps write their own endings, since by then the overwrite is complete or the name has
    // changed.
    const std::string kept = o.touched ? "; it keeps its name, but its data may be partly overwritten" : "; it keeps its name";
    // There is no default label: kNone, and any value without a case, reaches the general sentence
    // after the switch. A compiler that warns about unhandled enumerators can then point out a
    // newly added step.
    switch (o.step) {
    case EraseStep::kScheme: return "no such scheme";
    case EraseStep::kPath: return "names no file (a root, or a path that ends in a separator)";
    case EraseStep::kFolder: return With("the folder cannot be opened", o.error);
    case EraseStep::kList: return With("the folder could not be read", o.error);
    case EraseStep::kChanged: return "changed while it was being erased; left alone";
    case EraseStep::kMounted: return "a volume or another file is mounted there; left alone";
    case EraseStep::kStat: return With("cannot be opened", o.error);
    // The streams may fail to be read before or after the first write. Untouched gives "; left
    // alone"; touched gives the longer form of the shared ending, which admits a partial
    // overwrite.
    case EraseStep::kStreams:
        return With("its alternate streams could not all be read, so they cannot be reached", o.error) +
               (o.touched ? kept : "; left alone");
    case EraseStep::kOpen: return With("cannot be opened for writing", o.error);
    case EraseStep::kMemory: return "not enough memory to erase it";
    // The first write itself can fail, so this step doesn't prove that data changed; the ending
    // follows o.touched and says only "it keeps its name" when nothing was written.
    case EraseStep::kWrite: return With("could not be overwritten", o.error) + kept;
    case EraseStep::kFlush: return With("the overwrite could not be flushed to the disk", o.error) + kept;
    case EraseStep::kGrown: return "the file grew while it was being overwritten; it keeps its name";
    case EraseStep::kCut:
        return With("overwritten, but it could not be cut to zero length", o.error) + "; it keeps its name";
    case EraseStep::kClose:
        return With("overwritten and cut to zero length, but closing it failed, so the last writes may be lost", o.error) +
               "; it keeps its name";
    // Here o.touched tells whether the overwrite and the cut came before the failed rename. If it
    // is false, the message must not claim that the data is gone.
    case EraseStep::kRename:
        return With(o.touched ? "overwritten and cut to zero length, but it could not be renamed" : "could not be renamed",
                    o.error);
    case EraseStep::kRemove:
        // Tested before o.touched because the step is shared: during a scrub the objects left
        // behind are the scrub's own files and folder, not a file the user named.
        if (scrub) return With("the scrub's own files and folder could not all be removed", o.error);
        return With(o.touched ? "overwritten, cut to zero length and given a random name, but it could not be removed"
                              : "given a random name, but it could not be removed",
                    o.error);
    case EraseStep::kHardLinks:
        // An error of 0 means that this name was removed although the data was not overwritten.
        // Any other number means that the removal failed too: EBUSY ends the sentence with ": in
        // use by another program".
        return o.error == 0 ? "other hard links still reach its data, so it was not overwritten; this name was removed"
                            : With("other hard links still reach its data, so it was not overwritten; this name "
                                   "could not be removed either",
                                   o.error);
    case EraseStep::kScrub:
        return With("the free-space scrub could not make its folder or files", o.error);
    case EraseStep::kPacked:
        return With("is stored compressed and could not be decompressed, so an overwrite would not reach its data",
                    o.error) +
               "; left alone";
    case EraseStep::kOverfill:
        return "the free-space scrub wrote more zeros than the volume had free, so they take no room there (a "
               "compressed or deduplicated folder?); it stopped, and its files are removed again";
    case EraseStep::kCloudOnly:
        return "is a cloud placeholder whose data is not on this computer: erasing it here would first download it "
               "from the cloud, which keeps its own copies anyway; left alone (erase it in the cloud's own service)";
    case EraseStep::kInterrupted:
        // The scrub comes first again, as its files are temporary and the state of a user's file
        // says nothing about them. For an erase, a touched file reads "interrupted; it keeps its
        // name, but its data may be partly overwritten", and an untouched one is promised both its
        // name and its data.
        if (scrub) return "interrupted; the scrub's own files are removed again";
        return o.touched ? "interrupted" + kept : "interrupted before it was written to; it keeps its name and its data";
    // This step and the next two describe a file that is already erased with some remnant left
    // over, hence "erased, but". The overload for notices repeats the three texts word for word,
    // so a change of wording belongs in both places.
    case EraseStep::kStreamLeft:
        return With("erased, but one of its alternate streams, overwritten and cut, could not be removed", o.error) +
               "; its name may remain in the file's record";
    case EraseStep::kTailFill:
        return With("erased, but the unused tail of its file record could not be written over", o.error) +
               "; bytes of its old data may remain there";
    case EraseStep::kAttributes:
        return With("erased, but an extended attribute could not be written over and removed", o.error) +
               "; its value may remain on the disk";
    // Same opening as kOpen, with the -f hint added; the separate step keeps that hint away from
    // files that could not be opened for another reason.
    case EraseStep::kReadOnly:
        return With("cannot be opened for writing", o.error) + "; it is read-only (-f makes it writable first)";
    case EraseStep::kRecord:
        // EPERM at this step stands for a folder or file that fails the ownership and permission
        // conditions, so the full explanation replaces the system's short phrase. Other numbers
        // get the ordinary "what: reason" form.
        if (o.error == EPERM)
            return "is not a folder or file of this user's own that only this user may write, so the free-space scrub "
                   "keeps no record there and trusts none it finds there";
        return With("the free-space scrub's record of what it makes could not be kept or read", o.error);
    case EraseStep::kNotOurs:
        return "bears the name the free-space scrub gives its own files, but no scrub of this user made it; left alone";
    // o.error is not used here: the file is left alone because of how its data is stored, not
    // because a system call failed. The notice of the same name covers the opposite case, in which
    // the erase went ahead.
    case EraseStep::kJournalled:
        return "its data is written through the volume's journal (it is journalled on its own, or held in its "
               "inode), which keeps earlier copies that no overwrite of the file reaches; left alone (erase its "
               "folder with --folder --then-free-space, whose scrub pushes the journal round, or use --volume-ok "
               "to erase it knowingly)";
    case EraseStep::kNone: break;
    }
    return "the erase failed";
}

// Notices carry no touched flag and no scrub argument, so the kind alone fixes the wording and the
// error only adds the reason. Unlike an outcome, several of them report something that remained
// after an erase that did succeed, or a scrub that went on.
std::string Explain(const EraseNotice& n) {
    switch (n.kind) {
    case NoticeKind::kStreamWrite:
        return With("one of its alternate streams could not be overwritten", n.error) + "; its bytes may remain";
    case NoticeKind::kStreamCut:
        return With("one of its alternate streams was overwritten, but it could not be cut to zero length", n.error);
    case NoticeKind::kStreamClose:
        return With("one of its alternate streams was overwritten, but closing it failed, so its last writes may be lost",
                    n.error);
    case NoticeKind::kStreamLeft:
        return With("erased, but one of its alternate streams, overwritten and cut, could not be removed", n.error) +
               "; its name may remain in the file's record";
    case NoticeKind::kTailFill:
        return With("erased, but the unused tail of its file record could not be written over", n.error) +
               "; bytes of its old data may remain there";
    case NoticeKind::kAttributes:
        return With("erased, but an extended attribute could not be written over and removed", n.error) +
               "; its value may remain on the disk";
    // Differs from the step of the same name, where decompression failed and the file was left
    // alone. Here it worked, and the remaining concern is the clusters that were freed by it,
    // which an overwrite of the file no longer reaches.
    case NoticeKind::kPacked:
        return "was stored compressed and was decompressed before its overwrite; the clusters its compressed "
               "data took were freed without being written over, and only --free-space on its volume reaches them";
    case NoticeKind::kFolderMounted: return "a volume or another file is mounted there; left alone";
    case NoticeKind::kFolderChanged: return "another object took the name of the emptied folder; neither was removed";
    case NoticeKind::kFolderStays: return With("the emptied folder could not be removed", n.error);
    case NoticeKind::kScrubFiles:
        return With("the free-space scrub could not make all its small files over the freed file records", n.error) +
               "; it went on without them";
    case NoticeKind::kScrubFlush:
        return With("what the file system held in memory could not be written to the disk", n.error) +
               "; the free-space scrub may not have reached all of it";
    case NoticeKind::kScrubList: return With("the folder could not be read", n.error);
    case NoticeKind::kScrubMemory: return "not enough memory to erase it";
    case NoticeKind::kScrubLeft: return With("the scrub's own files and folder could not all be removed", n.error);
    // The notice is recast as an outcome so that the choice between EPERM and other errors is made
    // in one place. The braces confine o to this case; without them the jump to the later labels
    // would cross its initialisation. The true passed for scrub has no effect on this step.
    case NoticeKind::kRecord: {
        EraseOutcome o;
        o.step = EraseStep::kRecord;
        o.error = n.error;
        return Explain(o, true);
    }
    case NoticeKind::kNotOurs:
        return "bears the name the free-space scrub gives its own files, but no scrub of this user made it; left alone";
    case NoticeKind::kJournalled:
        return "erased, but its data was written through the volume's journal (it is journalled on its own, or held "
               "in its inode), which keeps earlier copies of it until --free-space on its volume pushes the journal "
               "round";
    }
    return "something went wrong";
}

// An empty provider drops the parentheses altogether, so the sentence reads on from "with the
// cloud" to the colon without a gap.
std::string SyncRootNote(const std::string& root, const std::string& provider) {
    return "note: " + Shown(root) + " is synchronised with the cloud" +
           (provider.empty() ? std::string() : " (" + Shown(provider) + ")") +
           ": the cloud keeps its own copies of the files erased there, with their earlier versions and its recycle "
           "bin (OneDrive keeps those for 30 to 93 days); erase them in the cloud's own service as well";
}

std::string ShadowCopyNote(int count) {
    // Covers both 0 (no copies) and -1 (not known): neither gives a number that could be stated. A
    // count of 1 yields "1 shadow copy", a count of 3 "3 shadow copies".
    if (count <= 0) return std::string();
    return "note: this computer keeps " + std::to_string(count) + (count == 1 ? " shadow copy" : " shadow copies") +
           " of its volumes (System Restore, Previous Versions); any taken of this volume before the erase still "
           "holds the erased data";
}

// The folder flag only changes the advice: --then-free-space is offered directly for a folder,
// while a single file is first sent to --folder. The text ends with "Nothing was touched", so it
// may be used only before the erase of this path has written anything.
std::string CopyOnWriteRefusal(const std::string& path, const std::string& fileSystem, bool folder) {
    return Shown(path) + ": lies on a " + Shown(fileSystem) +
           " volume, which writes every change to new blocks: the overwrite passes would land there, and the old "
           "blocks would keep the data until something happens to be written over them. " +
           (folder ? "Use --then-free-space to scrub the freed blocks after the erase"
                   : "Erase its folder with --folder --then-free-space to scrub the freed blocks after the erase") +
           ", or --cow-ok to erase knowingly without that. Snapshots of the volume keep the old data whatever is "
           "done. Nothing was touched";
}

// Counterpart of the refusal for an erase that goes on. With scrub it can say that the old blocks
// are reached; without it the note must say that they keep the data. The snapshot warning closes
// both forms, because a scrub does not change what a snapshot holds.
std::string CopyOnWriteNote(const std::string& path, const std::string& fileSystem, bool scrub) {
    return "note: " + Shown(path) + " lies on a " + Shown(fileSystem) + " volume, which writes every change to new " +
           (scrub ? "blocks: the free-space scrub after the erase reaches the old ones"
                  : "blocks: the passes do not reach the old ones, which keep the data until something happens to be "
                    "written over them (--free-space reaches them)") +
           "; snapshots of the volume keep the old data whatever is done";
}
namespace {
// "an ext4", "an xfs", "a vfat": by how the name is said, letter by letter or as a word.
const char* Article(const std::string& fileSystem) {
    // The first letter decides: "ext4" and "xfs" get "an ", "vfat" gets "a ". The test for empty
    // is needed because strchr also finds the terminating null, so an empty name would otherwise
    // count as a match and get "an ".
    return !fileSystem.empty() && std::strchr("aeioux", fileSystem[0]) ? "an " : "a ";
}
}  // namespace

// Picks the note by kind, then adjusts it by two flags: scrubbing for a free-space scrub that is
// itself the job, scrubFollows for one that comes after an erase. Kinds not tested by name end in
// the two cautious texts at the bottom, which promise least.
std::string VolumeKeepsNote(const VolumeNote& note) {
    const std::string start = "note: " + Shown(note.path) + " lies on " + Article(note.fileSystem) +
                              Shown(note.fileSystem) + " volume";
    // Only scrubFollows matters here, since the copies in the journal stay out of reach of the
    // passes and it takes the scrub's files to push them out.
    if (note.kind == VolumeNote::kJournalledData)
        return start + " mounted with data=journal, which keeps a copy of every block written in its journal: " +
               (note.scrubFollows ? "the free-space scrub after the erase pushes the journal round"
                                  : "the passes do not reach the copies written before them (--free-space, whose "
                                    "files push the journal round, does)");
    // Either flag adds the remark about the scrub, so that a user who runs one does not expect it
    // to clear the names; without a scrub the remark would be beside the point.
    if (note.kind == VolumeNote::kNamesStay)
        return start + ", whose folders keep the names of removed files in their freed entries until new entries "
                       "take their place: the data is overwritten, the names stay" +
               (note.scrubbing || note.scrubFollows ? " (the free-space scrub does not reach them either)" : "");
    // Does not use the shared opening: the file system's name stands in parentheses after "network
    // volume", so no article has to be chosen for it.
    if (note.kind == VolumeNote::kRemote)
        return "note: " + Shown(note.path) + " lies on a network volume (" + Shown(note.fileSystem) +
               "): the server's own file system decides where the " +
               (note.scrubbing ? "scrub's files land" : "passes land") +
               ", and its snapshots, versions and copies keep whatever it keeps; nothing here can look at it";
    // Must come before the last return, whose wording speaks of an erase. A scrub has no erased
    // file of its own to describe, so this text lists the places its fill may miss.
    if (note.scrubbing)
        return start + ", where nothing proves that the free-space scrub reaches all it should: the free blocks "
                       "each allocation group keeps back for itself, the log, and freed inodes may keep erased names "
                       "and extended attribute values";
    return start + ", where nothing proves that the erase reaches everything: freed folder blocks and the log may "
                   "keep the erased names, and freed inodes the values of extended attributes" +
           (note.scrubFollows ? ", and the free-space scrub does not reach them all either" : "");
}

// Refusal for the same kinds of volume as the note above, chosen by t.keeps. The folder flag is
// read only for journalled data, the one kind where a following scrub is offered as a way round;
// the others leave --volume-ok, or for a network volume an erase on the server. As with the
// copy-on-write refusal, the closing "Nothing was touched" holds only if it is given before any
// write.
std::string VolumeKeepsRefusal(const TargetReport& t, bool folder) {
    const std::string start = Shown(t.path) + ": lies on " + Article(t.fileSystem) + Shown(t.fileSystem) + " volume";
    if (t.keeps == VolumeNote::kJournalledData)
        return start + " mounted with data=journal, which keeps a copy of every block written in its journal: the "
                       "overwrite passes would not reach the copies written before them. " +
               std::string(folder ? "Use --then-free-space, whose scrub pushes the journal round,"
                                  : "Erase its folder with --folder --then-free-space, whose scrub pushes the journal "
                                    "round,") +
               " or --volume-ok to erase knowingly without that. Nothing was touched";
    // Folder and file get the same advice, because the scrub doesn't reach the names either and
    // --then-free-space would not help.
    if (t.keeps == VolumeNote::kNamesStay)
        return start + ", whose folders keep the names of removed files in their freed entries until new entries "
                       "take their place: the overwrite passes reach the data, but no erase or scrub reaches the "
                       "names. Use --volume-ok to erase knowingly. Nothing was touched";
    if (t.keeps == VolumeNote::kRemote)
        return Shown(t.path) + ": lies on a network volume (" + Shown(t.fileSystem) +
               "), whose server's own file system decides where the overwrite passes land and keeps whatever its "
               "snapshots, versions and copies keep; nothing here can look at it or prove the erase there. Erase it "
               "on the server, or use --volume-ok to go on knowingly. Nothing was touched";
    return start + ", where nothing proves that the erase and the free-space scrub reach everything they leave (freed folder blocks may keep the erased names, "
           "freed inodes the values of extended attributes, and free blocks the scrub cannot fill the data). Use "
           "--volume-ok to go on knowingly. Nothing was touched";
}

// Returns a complete sentence with the path already in it, unlike Explain, so a caller must not
// put the path in front again. The fields read depend on the refusal: error for kLook, syncRoot
// and provider for kSyncRoot, fileSystem for the two volume cases, and keeps for kVolumeKeeps
// alone.
std::string RefusalText(const TargetReport& t, bool folder) {
    const std::string shown = Shown(t.path);
    switch (t.refusal) {
    case Refusal::kLook: return shown + ": " + Reason(t.error);
    case Refusal::kNotFolder: return shown + ": not a folder";
    case Refusal::kFolderLink: return shown + ": is a symbolic link; name the folder itself";
    case Refusal::kIsFolder: return shown + ": is a folder (use --folder to erase its contents)";
    case Refusal::kFileLink: return shown + ": is a symbolic link; name the file itself";
    case Refusal::kNotFile: return shown + ": not a regular file";
    // The path stands inside the sentence here instead of in front of it, and the option that
    // overrides the refusal is named at the end.
    case Refusal::kSystemRoot:
        return "it is dangerous to erase the contents of '" + shown +
               "', the system's own root; use --no-preserve-root to override this";
    // This one concerns the scrub's fill, not the erase: files written under a sync root would be
    // uploaded. The advice asks for the same volume because free space is shared across it, so a
    // folder elsewhere on it serves the scrub equally well.
    case Refusal::kSyncRoot:
        return shown + ": lies in the cloud sync root " + Shown(t.syncRoot) +
               (t.provider.empty() ? std::string() : " (" + Shown(t.provider) + ")") +
               ", whose sync client would upload the free-space fill to the cloud; the scrub is refused there. "
               "Name a folder outside it on the same volume";
    case Refusal::kCopyOnWrite: return CopyOnWriteRefusal(t.path, t.fileSystem, folder);
    case Refusal::kVolumeKeeps: return VolumeKeepsRefusal(t, folder);
    case Refusal::kNone: break;
    }
    // Reached for kNone or a value without a case, so that the caller still gets a line naming the
    // path.
    return shown + ": refused";
}

}  // namespace cli
