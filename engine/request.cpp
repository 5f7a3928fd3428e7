// A request's run: the checks every front end gets, then each target's erase or scrub, told
// through the events and summed up in one report.
#include <string>
#include <vector>

#include "cloud.h"
#include "erase.h"
#include "eraser.h"
#include "platform.h"
#include "random_name.h"
#include "root.h"
#include "storage.h"

namespace {

// Passes every event on to the front end's and counts what the target's erase wrote. Before a
// file of a folder not seen yet, tells once per root that a cloud sync root keeps its own
// copies of what is erased there.
class Counting : public IEraseEvents {
public:
    explicit Counting(IEraseEvents* to) : m_to(to) {}
    void Begin(TargetReport* target) { m_target = target; }

    void FileStarted(int index, const char* path) override {
        if (path) NoteSyncRoot(path);
        if (m_to) m_to->FileStarted(index, path);
    }
    void StepDone() override {
        if (m_to) m_to->StepDone();
    }
    void PassDone(int pass, int passes) override {
        if (m_target) ++m_target->passes;
        if (m_to) m_to->PassDone(pass, passes);
    }
    void DataErased() override {
        if (m_to) m_to->DataErased();
    }
    void Failed(const EraseOutcome& outcome) override {
        if (m_to) m_to->Failed(outcome);
    }
    void Noticed(const EraseNotice& notice) override {
        if (m_target) ++m_target->notices;
        if (m_to) m_to->Noticed(notice);
    }
    void Written(int pass, int passes, int64_t done, int64_t size) override {
        if (m_target && done == size) m_target->bytes += size;
        if (m_to) m_to->Written(pass, passes, done, size);
    }
    void FileErased() override {
        if (m_target) ++m_target->files;
        if (m_to) m_to->FileErased();
    }
    void Preparing(int made, int count, int64_t free) override {
        if (m_to) m_to->Preparing(made, count, free);
    }
    void Filled(int64_t done, int64_t total) override {
        if (m_to) m_to->Filled(done, total);
    }
    bool Cancelled() override { return m_to && m_to->Cancelled(); }

private:
    void NoteSyncRoot(const std::string& path) {
        size_t cut = path.find_last_of(plat::kSep == '/' ? "/" : "\\/");
        std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
        if (m_looked && folder == m_lastFolder) return;
        m_looked = true;
        m_lastFolder = folder;
        plat::SyncRoot root;
        bool found = false;
        if (!plat::FindSyncRoot(path.c_str(), &root, &found).ok() || !found) return;
        for (const std::string& told : m_syncRoots)
            if (told == root.path) return;
        m_syncRoots.push_back(root.path);
        VolumeNote note;
        note.kind = VolumeNote::kSyncRoot;
        note.path = root.path;
        note.provider = root.provider;
        if (m_to) m_to->VolumeNoted(note);
    }

    IEraseEvents* m_to;
    TargetReport* m_target = nullptr;
    bool m_looked = false;
    std::string m_lastFolder;
    std::vector<std::string> m_syncRoots;  // the sync roots already told of
};

bool Refuse(TargetReport* t, Refusal why, int error = 0) {
    t->outcome = TargetOutcome::kRefused;
    t->refusal = why;
    t->error = error;
    return false;
}

// Refuses a path that the erase would treat otherwise than the user means: the engine gives a
// folder or a link named as a file only a random name and removes it, and a folder's walk
// never follows a link. True when the erase may start, with the object looked at in *seen.
bool CheckKind(const std::string& path, bool folder, TargetReport* t, plat::ObjectId* seen) {
    plat::ObjectInfo info;
    plat::Status looked = plat::StatPath(path.c_str(), &info);
    if (!looked.ok()) return Refuse(t, Refusal::kLook, looked.error());
    *seen = info.id;
    if (folder) {
        if (info.kind == plat::kObjectFolder) return true;
        return Refuse(t, info.kind == plat::kObjectLink ? Refusal::kFolderLink : Refusal::kNotFolder);
    }
    switch (info.kind) {
    case plat::kObjectFile: return true;
    case plat::kObjectFolder: return Refuse(t, Refusal::kIsFolder);
    case plat::kObjectLink: return Refuse(t, Refusal::kFileLink);
    default: return Refuse(t, Refusal::kNotFile);
    }
}

// Everything refused of one target before anything of it is touched. True when it may go on;
// otherwise its report says why. *seen (with *known) is the object a file erase may act on.
bool CheckTarget(const EraseRequest& r, const RequestTarget& given, TargetReport* t, IEraseEvents* events,
                 plat::ObjectId* seen, bool* known) {
    *known = given.looked;
    *seen = given.seen;
    if (r.checkKinds) {
        plat::ObjectId looked = {0, 0};
        if (!CheckKind(given.path, r.mode != EraseMode::kFile, t, &looked)) return false;
        if (!*known) *seen = looked;
        *known = true;
    }
    // A sync client would upload the scrub's fill to the cloud, and the fill is nothing the
    // cloud has to keep: the scrub is refused there before anything is made or erased.
    if (r.mode == EraseMode::kFreeSpace || r.scrubAfter) {
        plat::SyncRoot root;
        bool found = false;
        if (plat::FindSyncRoot(given.path.c_str(), &root, &found).ok() && found) {
            t->syncRoot = root.path;
            t->provider = root.provider;
            return Refuse(t, Refusal::kSyncRoot);
        }
    }
    // On a volume that writes every change to new blocks the passes never reach the old data:
    // an erase that said "erased" there would be untrue, unless the scrub follows or the user
    // said he knows.
    if (r.mode != EraseMode::kFreeSpace && r.checkCopyOnWrite) {
        bool inPlace = true;
        std::string fileSystem;
        if (plat::WritesInPlace(given.path.c_str(), &inPlace, &fileSystem).ok() && !inPlace) {
            if (!r.scrubAfter && !r.copyOnWriteOk) {
                t->fileSystem = fileSystem;
                return Refuse(t, Refusal::kCopyOnWrite);
            }
            VolumeNote note;
            note.kind = VolumeNote::kCopyOnWrite;
            note.path = given.path;
            note.fileSystem = fileSystem;
            note.scrubFollows = r.scrubAfter;
            if (events) events->VolumeNoted(note);
        }
    }
    // What else the volume keeps of what is written over: no "erased" or "scrubbed" may stand
    // where data is known to stay. A data journal is pushed round by the scrub's own files, so
    // a scrub (alone, or after the erase) reaches its copies; where nothing proves that the
    // erase and the scrub reach everything, only the user's consent lets the run go on, and it
    // is told before the erase begins.
    if (r.checkCopyOnWrite) {
        plat::VolumeKeeps keeps = plat::VolumeKeeps::kNothingKnown;
        std::string fileSystem;
        const bool scrubbing = r.mode == EraseMode::kFreeSpace;
        if (plat::LookVolumeKeeps(given.path.c_str(), &keeps, &fileSystem).ok() &&
            keeps != plat::VolumeKeeps::kNothingKnown &&
            !(keeps == plat::VolumeKeeps::kJournalledData && scrubbing)) {
            const VolumeNote::Kind kind = keeps == plat::VolumeKeeps::kUnproven    ? VolumeNote::kUnproven
                                          : keeps == plat::VolumeKeeps::kRemote    ? VolumeNote::kRemote
                                          : keeps == plat::VolumeKeeps::kNamesStay ? VolumeNote::kNamesStay
                                                                                   : VolumeNote::kJournalledData;
            const bool reached = kind == VolumeNote::kJournalledData && r.scrubAfter;
            if (!reached && !r.volumeKeepsOk) {
                t->fileSystem = fileSystem;
                t->keeps = kind;
                return Refuse(t, Refusal::kVolumeKeeps);
            }
            VolumeNote note;
            note.kind = kind;
            note.path = given.path;
            note.fileSystem = fileSystem;
            note.scrubFollows = r.scrubAfter;
            note.scrubbing = scrubbing;
            if (events) events->VolumeNoted(note);
        }
    }
    return true;
}

// A file whose own data the journal keeps copies of is judged as a volume that journals all
// its data: the scrub after the erase reaches the copies; otherwise only consent lets it go.
JournalledFiles Journalled(const EraseRequest& r) {
    if (!r.checkCopyOnWrite) return JournalledFiles::kNotLooked;
    if (r.scrubAfter && r.mode == EraseMode::kFolder) return JournalledFiles::kScrubbed;
    return r.volumeKeepsOk ? JournalledFiles::kConsented : JournalledFiles::kRefused;
}

void Tally(EraseReport* report) {
    report->ok = true;
    report->refused = report->erased = report->failed = report->notAttempted = 0;
    report->files = 0;
    report->bytes = 0;
    for (const TargetReport& t : report->targets) {
        switch (t.outcome) {
        case TargetOutcome::kRefused: ++report->refused; break;
        case TargetOutcome::kErased: ++report->erased; break;
        case TargetOutcome::kNotAttempted: ++report->notAttempted; break;
        case TargetOutcome::kFailed:
        case TargetOutcome::kInterrupted: ++report->failed; break;
        }
        report->files += t.files;
        report->bytes += t.bytes;
        if (t.outcome != TargetOutcome::kErased) report->ok = false;
    }
}

}  // namespace

int CheckSystemRoots(const EraseRequest& request) {
    if (!request.preserveRoot || request.mode == EraseMode::kFreeSpace) return -1;
    if (request.mode == EraseMode::kFile && request.checkKinds) return -1;
    for (size_t i = 0; i < request.targets.size(); ++i) {
        bool systemRoot = false;
        if (plat::IsSystemRoot(request.targets[i].path.c_str(), &systemRoot).ok() && systemRoot)
            return static_cast<int>(i);
    }
    return -1;
}

EraseReport RunRequest(const EraseRequest& request, IEraseEvents* events) {
    EraseReport report;
    report.targets.resize(request.targets.size());
    for (size_t i = 0; i < request.targets.size(); ++i) report.targets[i].path = request.targets[i].path;
    int root = CheckSystemRoots(request);
    if (root >= 0) {
        Refuse(&report.targets[root], Refusal::kSystemRoot);
        if (events) events->Refused(report.targets[root]);
        Tally(&report);
        return report;
    }
    SeedRandomNames();
    Counting counting(events);
    bool wrote = false;
    for (size_t i = 0; i < request.targets.size(); ++i) {
        const RequestTarget& given = request.targets[i];
        TargetReport* t = &report.targets[i];
        plat::ObjectId seen = {0, 0};
        bool known = false;
        if (!CheckTarget(request, given, t, events, &seen, &known)) {
            if (events) events->Refused(*t);
            if (!request.keepGoing) break;
            continue;
        }
        if (request.mode == EraseMode::kFreeSpace) {
            if (events) events->ScrubStarted(given.path);
            counting.Begin(t);
            t->failure = ScrubFreeSpace(given.path.c_str(), &counting);
            counting.Begin(nullptr);
            t->outcome = t->failure.ok ? TargetOutcome::kErased : TargetOutcome::kFailed;
            if (events) events->ScrubFinished(given.path, t->failure);
            if (!t->failure.ok && !request.keepGoing) break;
            continue;
        }
        if (events) events->TargetStarted(*t);
        counting.Begin(t);
        const bool folder = request.mode == EraseMode::kFolder;
        // The object the look saw is the only one a file erase may act on: whatever took its
        // name since is refused.
        t->failure = RunEraseCommand(given.path.c_str(), request.scheme, folder ? 1 : 0, &counting,
                                     folder && request.keepGoing, !folder && known ? &seen : nullptr,
                                     request.readOnly, Journalled(request));
        counting.Begin(nullptr);
        t->wrote = t->failure.ok || t->failure.touched || folder;
        wrote = wrote || t->wrote;
        const bool interrupted = !t->failure.ok && t->failure.step == EraseStep::kInterrupted;
        if (t->failure.ok) {
            t->outcome = TargetOutcome::kErased;
            t->walked = true;
        } else {
            t->outcome = interrupted ? TargetOutcome::kInterrupted : TargetOutcome::kFailed;
            // A walk that kept going erased everything it could: what it did erase left traces
            // all the same, so its scrub may still follow.
            const EraseStep step = t->failure.step;
            t->walked = request.keepGoing && !interrupted && step != EraseStep::kFolder && step != EraseStep::kPath &&
                        step != EraseStep::kScheme;
        }
        if (events) events->TargetFinished(*t);
        if (interrupted) report.interrupted = true;
        if (t->outcome != TargetOutcome::kErased && (interrupted || !request.keepGoing)) break;
    }
    // Snapshots keep the blocks as they were when each was taken; no write reaches them.
    if (wrote) {
        int copies = -1;
        report.shadowCopies = plat::CountShadowCopies(&copies).ok() ? copies : -1;
    }
    Tally(&report);
    return report;
}

bool ScrubAfter(const EraseRequest& request, EraseReport* report, IEraseEvents* events) {
    if (!request.scrubAfter || request.mode != EraseMode::kFolder) return report->ok;
    bool ok = report->ok;
    if (!report->ok && (!request.keepGoing || report->interrupted)) return false;
    Counting counting(events);
    for (TargetReport& t : report->targets) {
        if (!t.walked) continue;
        if (events) events->ScrubStarted(t.path);
        EraseOutcome outcome = ScrubFreeSpace(t.path.c_str(), &counting);
        t.scrubRan = true;
        t.scrubOk = outcome.ok;
        if (!outcome.ok) ok = false;
        if (events) events->ScrubFinished(t.path, outcome);
        if (events && events->Cancelled()) break;
    }
    return ok;
}
