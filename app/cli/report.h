// The command line's event sink: what the engine tells while it works, put on the console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "console.h"
#include "erase.h"
#include "progress.h"

namespace cli {

// Follows the engine: on a terminal one line, redrawn in place (progress.h); with `verbose`
// a line per erased file; every failure, and everything else that went wrong, on standard
// error as it happens, with its reason.
class Report : public IEraseEvents {
public:
    // `quiet`: failures alone, no live line, no notes and no word of success.
    Report(bool live, const Options& options)
        : m_progress(live && !options.quiet, live ? plat::TerminalColumns(plat::kConsoleOut) : 0),
          m_verbose(options.verbose && !options.quiet),
          m_quiet(options.quiet),
          m_folder(options.folder),
          m_count(options.folder && live && !options.quiet) {}

    void FileStarted(int index, const char* path) override;
    void Written(int pass, int passes, int64_t done, int64_t size) override {
        m_progress.Written(pass, passes, done, size);
    }
    void FileErased() override;
    void Preparing(int made, int count, int64_t free) override { m_progress.Preparing(made, count, free); }
    void Totals(const TreeCount& count) { m_progress.SetTotals(count); }
    void Failed(const EraseOutcome& outcome) override {
        ++m_failures;
        Fail(outcome);
    }
    bool Quiet() const { return m_quiet; }
    // Told as a failure is, but the erase stands.
    void Noticed(const EraseNotice& notice) override;

    void Fail(const EraseOutcome& outcome);
    // From now on failures are the free-space scrub's.
    void Scrubbing() { m_scrub = true; }
    int Failures() const { return m_failures; }

    void Filled(int64_t done, int64_t total) override { m_progress.Filled(done, total); }
    void Refused(const TargetReport& target) override;
    void VolumeNoted(const VolumeNote& note) override;
    void TargetStarted(const TargetReport& target) override;
    void TargetFinished(const TargetReport& target) override;
    void ScrubStarted(const std::string& folder) override;
    void ScrubFinished(const std::string& folder, const EraseOutcome& outcome) override;
    bool Cancelled() override { return plat::Interrupted(); }

    void Clear() { m_progress.Clear(); }

private:
    Progress m_progress;
    bool m_verbose;
    bool m_quiet;
    std::string m_file;  // the file at hand, as shown
    int m_failures = 0;
    bool m_folder;
    bool m_count;              // a quick count of each folder first, for the live line's totals
    int m_failuresBefore = 0;  // the failures told before the target at hand
    bool m_scrub = false;
};

}  // namespace cli
