#include "report.h"

#include <string>

#include "cli.h"
#include "console.h"
#include "messages.h"
#include "platform.h"
#include "shown.h"

namespace cli {

void Report::FileStarted(int index, const char* path) {
    if (!path) return;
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

void Report::Noticed(const EraseNotice& notice) {
    Clear();
    Error(Shown(notice.path) + ": " + Explain(notice));
}

void Report::Refused(const TargetReport& target) { Error(RefusalText(target, m_folder)); }

void Report::VolumeNoted(const VolumeNote& note) {
    if (m_quiet) return;
    if (note.kind == VolumeNote::kCopyOnWrite) {
        Error(CopyOnWriteNote(note.path, note.fileSystem, note.scrubFollows));
        return;
    }
    if (note.kind == VolumeNote::kJournalledData || note.kind == VolumeNote::kUnproven ||
        note.kind == VolumeNote::kRemote || note.kind == VolumeNote::kNamesStay) {
        Error(VolumeKeepsNote(note));
        return;
    }
    Clear();
    Error(SyncRootNote(note.path, note.provider));
}

void Report::TargetStarted(const TargetReport& target) {
    // An interrupt from here on stops the erase at its next write, so that the file at hand
    // is told about rather than left half overwritten without a word.
    plat::CatchInterrupt();
    m_failuresBefore = m_failures;
    // A quick count first, for the totals of the live line; given up when it would take long.
    if (m_count) Totals(CountTree(target.path, 100000, 300));
}

void Report::TargetFinished(const TargetReport& target) {
    Clear();
    // Every failure is told as it happens; one the engine did not tell is told now.
    if (target.outcome != TargetOutcome::kErased && m_failures == m_failuresBefore) Fail(target.failure);
}

// An interrupt stops the scrub; its own files go again either way.
void Report::ScrubStarted(const std::string& folder) {
    (void)folder;
    plat::CatchInterrupt();
    Scrubbing();
    m_failuresBefore = m_failures;
}

void Report::ScrubFinished(const std::string& folder, const EraseOutcome& outcome) {
    Clear();
    if (outcome.ok) {
        if (!m_quiet) Emit(plat::kConsoleOut, "free space scrubbed on the volume of " + Shown(folder) + "\n");
        return;
    }
    if (m_failures == m_failuresBefore) Fail(outcome);
}

}  // namespace cli
