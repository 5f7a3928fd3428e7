// The command line's words: the outcome as the dialog says it, the system's reasons, and what
// went wrong with an erase's object. The notes cli.h declares are made in messages.cpp too.
#pragma once

#include <string>

#include "erase.h"

namespace cli {

// The dialog's own words for the outcome, the same on the command line.
const char kTextErased[] = u8"정상적으로 파일이 삭제 되었습니다.";
const char kTextFailed[] = u8"파일 삭제 도중 에러가 발생했습니다.";
const char kTextRefused[] = u8"관리자에 의해 영구삭제기능 사용이 중지된 상태입니다.";

// The system's words for an error number; empty for 0 (the failure was not the system's).
std::string Reason(int err);

// "what: reason", or what alone when there is no reason.
std::string With(const std::string& what, int err);

// What went wrong with the outcome's object, in plain words, after "path: "; `scrub` when the
// failure is the free-space scrub's.
std::string Explain(const EraseOutcome& o, bool scrub);

// Why the target was refused before anything of it was touched, as the whole line said on
// standard error; `folder`: the command erases folders' contents.
std::string RefusalText(const TargetReport& t, bool folder);

}  // namespace cli
