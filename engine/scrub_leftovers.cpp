// The scrub's record of what it makes, kept in the user's own state folder, and what scrubs
// killed before their cleanup left, finished from their records alone.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "scrub_parts.h"
#include "write_all.h"

namespace scrub {

// Keeps an on-disk record of what a scrub makes, so that a later run on the same volume can undo
// one that was killed. OpenRecords must come first, since it sets the volume and serial that
// FinishKilledScrubs matches old records against and BeginRecord writes into the new one. From
// then on Append and AddPlace extend the open record until EndRecord closes it, deleting it only
// after a finished cleanup. FinishKilledScrubs reads each old record back and passes it through
// Finish to RemoveMade, which checks every object's identity before removing it.
EraseOutcome Scrub::OpenRecords(const plat::ObjectId& given) {
    m_volume = given.volume;
    plat::Status r = plat::OpenStateFolder(&m_state, &m_recordShown);
    if (r.ok()) r = plat::VolumeSerial(m_parent.get(), &m_serial);
    if (!r.ok()) return Failure(EraseStep::kRecord, m_recordShown, r.error());
    return EraseOutcome();
}

EraseOutcome Scrub::BeginRecord() {
    bool taken = false;
    do {
        m_recordName = kRecordPrefix + RandomName(16);
    } while (plat::NameExists(m_state.get(), m_recordName.c_str(), &taken).ok() && taken);
    plat::Status r = plat::OpenRecord(m_state.get(), m_recordName.c_str(), true, &m_record);
    if (r.ok()) r = Append(RecordHeader(m_volume, m_serial));
    int place = -1;
    // The parent has to be the first place recorded: Run enters the scrub's own folder, and the
    // long-named files beside it, under place 0.
    if (r.ok()) r = AddPlace(m_parent.get(), &place);
    if (!r.ok()) {
        // Closing the record here makes the EndRecord call that Failure reaches through Clean
        // return at once.
        EndRecord();
        return Failure(EraseStep::kRecord, m_recordShown, r.error());
    }
    return EraseOutcome();
}

plat::Status Scrub::Append(const std::string& line) {
    if (!m_record) return plat::Status::Failed(EBADF);
    return plat::AppendRecord(m_record.get(), line);
}

// A number is used up only once its line is in the record, so numbers follow the order of the
// place lines and Finish can use them as indexes. If the append for place 2 fails, the next folder
// recorded becomes place 2.
plat::Status Scrub::AddPlace(plat::Folder f, int* place) {
    plat::ObjectInfo info;
    std::string path;
    plat::Status r = plat::DescribeFolder(f, &info);
    if (r.ok()) r = plat::FolderPath(f, &path);
    if (r.ok()) r = Append(RecordPlace(info.id, path));
    if (r.ok()) *place = m_places++;
    return r;
}

void Scrub::EndRecord(bool finished) {
    if (!m_record) return;
    if (finished) (void)plat::RemoveName(m_state.get(), m_recordName.c_str(), false);
    m_record.reset();
}

// Runs before BeginRecord, so this run's own record is not among those listed. Names are collected
// first because records are removed in the second loop.
void Scrub::FinishKilledScrubs() {
    std::vector<std::string> names;
    plat::Entry e;
    bool end = false;
    plat::Status listed;
    while ((listed = plat::ReadFolder(m_state.get(), &e, &end)).ok() && !end)
        if (e.name.compare(0, kRecordPrefixLength, kRecordPrefix) == 0) names.push_back(e.name);
    if (!listed.ok()) NoticeStep(NoticeKind::kRecord, m_recordShown, listed.error());
    for (const std::string& name : names) {
        plat::UniqueFd fd;
        plat::Status opened = plat::OpenRecord(m_state.get(), name.c_str(), false, &fd);
        // A record that is busy or already gone is passed over without a notice.
        if (opened.error() == EBUSY || opened.error() == ENOENT) continue;
        ScrubRecord record;
        std::string text;
        if (opened.ok()) opened = ReadRecord(fd.get(), &text);
        if (opened.ok() && !ParseRecord(text, &record)) opened = plat::Status::Failed(EINVAL);
        if (!opened.ok()) {
            // Not one this program wrote, or not this user's own: left as it is, and told.
            NoticeStep(NoticeKind::kRecord, ShownPath(m_recordShown, name), opened.error());
            continue;
        }
        // A record of another volume stays for a scrub of that volume to finish.
        if (record.volume != m_volume || record.serial != m_serial) continue;
        // If anything could not be removed, the record stays and the next scrub tries again.
        if (Finish(record)) (void)plat::RemoveName(m_state.get(), name.c_str(), false);
    }
}

plat::Status Scrub::ReadRecord(int fd, std::string* text) {
    std::vector<char> buffer(size_t(1) << 16);
    for (;;) {
        unsigned got = 0;
        plat::Status r = plat::Read(fd, buffer.data(), static_cast<unsigned>(buffer.size()), &got);
        if (!r.ok()) return r;
        if (got == 0) return plat::Status();
        // Checked before appending, so the text never grows past kRecordMost; a record of exactly
        // that size is still accepted.
        if (text->size() + got > kRecordMost) return plat::Status::Failed(EFBIG);
        text->append(buffer.data(), got);
    }
}

bool Scrub::Finish(const ScrubRecord& record) {
    bool done = true;
    if (record.reserve > 0) {
        int64_t restored = 0;
        (void)plat::RestoreRecordedReserve(m_parent.get(), record.reserve, &restored);
    }
    for (size_t i = 0; i < record.places.size(); ++i) {
        const ScrubRecord::Place& place = record.places[i];
        bool any = false;
        for (const ScrubRecord::Made& m : record.made) any = any || m.place == i;
        // A place where nothing was made is not opened, so failing to reach it cannot keep the
        // record alive.
        if (!any) continue;
        plat::FolderHandle folder;
        plat::ObjectInfo info;
        plat::Status opened = plat::OpenFolder(place.path.c_str(), &folder, &info);
        // Gone, and with it what the killed scrub made there. Another folder under its path
        // is looked into all the same: each object is checked to be the one made.
        if (!opened.ok() && opened.error() == ENOENT) continue;
        if (!opened.ok()) {
            NoticeStep(NoticeKind::kScrubLeft, place.path, opened.error());
            done = false;
            continue;
        }
        for (const ScrubRecord::Made& m : record.made)
            if (m.place == i && !RemoveMade(folder.get(), place.path, m)) done = false;
    }
    return done;
}

// True means nothing is left to do for this entry: it was removed, is already gone, or its name
// now belongs to something else. False makes Finish keep the record.
bool Scrub::RemoveMade(plat::Folder in, const std::string& shownIn, const ScrubRecord::Made& m) {
    const std::string shown = ShownPath(shownIn, m.name);
    if (m.folder) {
        plat::FolderHandle own;
        plat::Status opened = plat::OpenSubFolder(in, m.name.c_str(), m.id, &own);
        if (opened.outcome() == plat::kChanged || opened.outcome() == plat::kOtherVolume || opened.error() == ENOENT)
            return true;
        if (!opened.ok()) {
            NoticeStep(NoticeKind::kScrubLeft, shown, opened.error());
            return false;
        }
        plat::ObjectInfo info;
        uint64_t born = 0;
        // The birth time is compared along with the id, because a file system can give a freed id
        // to a new object.
        if (!(plat::DescribeFolder(own.get(), &info).ok() && plat::FolderBorn(own.get(), &born).ok() &&
              IsRecorded(m.id, m.born, info.id, born)))
            return true;
        // Only its own user could have put anything in the scrub's own folder: every file
        // there is the scrub's.
        std::vector<std::string> files;
        plat::Entry e;
        bool end = false;
        plat::Status listed;
        while ((listed = plat::ReadFolder(own.get(), &e, &end)).ok() && !end)
            if (e.kind == plat::kObjectFile) files.push_back(e.name);
        for (const std::string& f : files) RemoveNoticed(own.get(), shown, f);
        // The folder's handle is closed before the folder itself is removed below, as Clean does.
        own.reset();
    }
    plat::ObjectHandle obj;
    plat::ObjectInfo info;
    plat::Status opened = plat::OpenObject(in, m.name.c_str(), &obj, &info);
    if (opened.error() == ENOENT || opened.outcome() == plat::kOtherVolume) return true;
    uint64_t born = 0;
    // The name is opened afresh here, for folders too, so identity is checked again on the very
    // object about to be removed.
    if (opened.ok() && !(plat::Born(obj.get(), &born).ok() && IsRecorded(m.id, m.born, info.id, born))) return true;
    plat::Status removed = opened.ok() ? plat::RemoveObject(in, obj.get(), m.name.c_str()) : opened;
    if (removed.ok() || removed.outcome() == plat::kChanged) return true;
    NoticeStep(NoticeKind::kScrubLeft, shown, removed.error());
    return false;
}

// Called after the killed scrubs are finished and before Run makes its own folder, so nothing of
// this run is reported. These entries are only told, never removed.
void Scrub::NoticeOthersNamedAsOurs() {
    plat::Entry e;
    bool end = false;
    std::vector<std::string> found;
    while (plat::ReadFolder(m_parent.get(), &e, &end).ok() && !end)
        if (BearsPrefix(e.name)) found.push_back(e.name);
    for (const std::string& name : found) NoticeStep(NoticeKind::kNotOurs, Shown(name), 0);
}

}  // namespace scrub
