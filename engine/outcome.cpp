// The outcome of an erase and the paths it shows: what failed or went wrong, on which object
// as the user would write it, and why.
#include <string>

#include "eraser.h"
#include "handles.h"
#include "platform.h"

const char* StepName(EraseStep step) {
    switch (step) {
    case EraseStep::kNone: return "none";
    case EraseStep::kScheme: return "scheme";
    case EraseStep::kPath: return "path";
    case EraseStep::kFolder: return "folder";
    case EraseStep::kList: return "list";
    case EraseStep::kChanged: return "changed";
    case EraseStep::kMounted: return "mounted";
    case EraseStep::kStat: return "stat";
    case EraseStep::kStreams: return "streams";
    case EraseStep::kOpen: return "open";
    case EraseStep::kMemory: return "memory";
    case EraseStep::kWrite: return "write";
    case EraseStep::kFlush: return "flush";
    case EraseStep::kGrown: return "grown";
    case EraseStep::kCut: return "cut";
    case EraseStep::kClose: return "close";
    case EraseStep::kRename: return "rename";
    case EraseStep::kRemove: return "remove";
    case EraseStep::kHardLinks: return "hard links";
    case EraseStep::kTailFill: return "record tail";
    case EraseStep::kAttributes: return "attributes";
    case EraseStep::kScrub: return "scrub";
    case EraseStep::kPacked: return "packed";
    case EraseStep::kOverfill: return "overfill";
    case EraseStep::kRecord: return "record";
    case EraseStep::kNotOurs: return "not ours";
    case EraseStep::kCloudOnly: return "cloud only";
    case EraseStep::kInterrupted: return "interrupted";
    case EraseStep::kStreamLeft: return "stream left";
    case EraseStep::kReadOnly: return "read-only";
    case EraseStep::kJournalled: return "journalled";
    }
    return "?";
}

const char* NoticeName(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::kStreamWrite: return "stream write";
    case NoticeKind::kStreamCut: return "stream cut";
    case NoticeKind::kStreamClose: return "stream close";
    case NoticeKind::kStreamLeft: return "stream left";
    case NoticeKind::kTailFill: return "record tail";
    case NoticeKind::kAttributes: return "attributes";
    case NoticeKind::kPacked: return "packed";
    case NoticeKind::kFolderMounted: return "folder mounted";
    case NoticeKind::kFolderChanged: return "folder changed";
    case NoticeKind::kFolderStays: return "folder stays";
    case NoticeKind::kScrubFiles: return "scrub files";
    case NoticeKind::kScrubFlush: return "scrub flush";
    case NoticeKind::kScrubList: return "scrub list";
    case NoticeKind::kScrubMemory: return "scrub memory";
    case NoticeKind::kScrubLeft: return "scrub left";
    case NoticeKind::kRecord: return "record";
    case NoticeKind::kNotOurs: return "not ours";
    case NoticeKind::kJournalled: return "journalled";
    }
    return "?";
}

int CEraser::Fail(EraseStep step, const std::string& path, const plat::Status& status) {
    return Fail(step, path, status.error());
}

int CEraser::Fail(EraseStep step, const std::string& path, int error) {
    m_outcome.ok = false;
    m_outcome.step = step;
    m_outcome.path = path;
    m_outcome.error = error;
    m_outcome.touched = m_touched;
    if (m_pEvents) m_pEvents->Failed(m_outcome);
    return 0;
}

std::string ShownPath(const std::string& folder, const std::string& name) {
    std::string out = folder;
    if (!out.empty() && out.back() != plat::kSep && out.back() != '/') out += plat::kSep;
    return out + name;
}

plat::Status CEraser::OpenParentShown(const char* path, plat::FolderHandle* dir, std::string* leaf) {
    plat::Status opened = plat::OpenParent(path, dir, leaf);
    if (!opened.ok()) return opened;
    // The folder as typed, up to its last separator. The system may name the last part
    // otherwise than the user typed it (a short 8.3 name comes back long), so the folder
    // is never cut at the length of the system's name: that would join half a folder to it.
    std::string given = path;
    size_t cut = given.find_last_of(plat::kSep == '/' ? "/" : "\\/");
    cut = cut == std::string::npos ? 0 : cut + 1;
    std::string typedLeaf = given.substr(cut);
    if (typedLeaf != *leaf && (typedLeaf == "." || typedLeaf == "..")) {
        // The typed last part only leads somewhere; the object is one up from it.
        m_shownFolder = given + plat::kSep + "..";
    } else {
        m_shownFolder = given.substr(0, cut);
    }
    return {};
}

void CEraser::Notice(NoticeKind kind, const std::string& path, int error) {
    if (!m_pEvents) return;
    EraseNotice notice;
    notice.kind = kind;
    notice.path = path;
    notice.error = error;
    m_pEvents->Noticed(notice);
}
