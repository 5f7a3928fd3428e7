#include "report.h"

#include <string>

#include "cli.h"
#include "cloud.h"
#include "console.h"
#include "messages.h"
#include "platform.h"
#include "shown.h"

namespace cli {

void Report::FileStarted(int index, const char* path) {
    if (!path) return;
    NoteSyncRoot(path);
    m_file = Shown(path);
    m_progress.FileStarted(index, m_file);
}

void Report::FileErased() {
    m_progress.FileErased();
    if (!m_verbose) return;
    Clear();
    Emit(plat::kConsoleOut, "erased: " + m_file + "\n");
}

void Report::Fail(const EraseOutcome& outcome) {
    Clear();
    Error(Shown(outcome.path) + ": " + Explain(outcome, m_scrub));
}

// Says once per sync root that the cloud keeps what an erase here cannot reach. The
// lookup is asked once per folder of the files erased.
void Report::NoteSyncRoot(const std::string& path) {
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
    if (m_quiet) return;
    Clear();
    Error(SyncRootNote(root.path, root.provider));
}

}  // namespace cli
