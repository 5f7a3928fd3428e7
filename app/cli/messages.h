// The command line's words: the outcome as the dialog says it, the system's reasons, and what
// went wrong with an erase's object. The notes cli.h declares are made in messages.cpp too.
#pragma once

#include <string>

#include "erase.h"
#include "texts.h"

namespace cli {

// The dialog's own words for the outcome, the same on the command line.
const char kTextErased[] = QE_UTF8(QE_TEXT_ERASED);
const char kTextFailed[] = QE_UTF8(QE_TEXT_FAILED);
const char kTextRefused[] = QE_UTF8(QE_TEXT_REFUSED);

// The system's words for an error number; empty for 0 (the failure was not the system's).
std::string Reason(int err);

// "what: reason", or what alone when there is no reason.
std::string With(const std::string& what, int err);

// What went wrong with the outcome's object, in plain words, after "path: "; `scrub` when the
// failure is the free-space scrub's.
std::string Explain(const EraseOutcome& o, bool scrub);
// The note said before an erase or a scrub on a volume that keeps what they cannot reach
// (a data journal) or where nothing proves they reach it all.
std::string VolumeKeepsNote(const VolumeNote& note);
// A target refused on such a volume (Refusal::kVolumeKeeps): why, and what to use.
std::string VolumeKeepsRefusal(const TargetReport& t, bool folder);

// What went wrong without failing the erase, in plain words, after "path: ".
std::string Explain(const EraseNotice& n);

// Why the target was refused before anything of it was touched, as the whole line said on
// standard error; `folder`: the command erases folders' contents.
std::string RefusalText(const TargetReport& t, bool folder);

}  // namespace cli
