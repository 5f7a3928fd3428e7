// The first window of a dialog program started by a test (Windows tree): what it shows, read
// from outside as a user sees it, and closed as a user closes it.
#pragma once

#include <string>

namespace qt {

enum class Shown { Nothing, Refusal, Dialog, Other };
const char* ShownName(Shown shown);  // "nothing", "refusal", "dialog", "other"

struct FirstWindow {
    bool started = false;
    std::string error;                // why it did not start
    Shown shown = Shown::Nothing;
    std::string caption;              // in the ANSI code page, as the program sets it
    bool iconShown = false;           // a refusal box showing an icon
    int windows = 0;                  // visible top-level dialogs of the process when it was read
    bool ended = false;               // the program ended once its window was closed
};

// Starts exe (UTF-8) in the folder cwd, waits up to patienceMs for its first visible dialog,
// reads it and closes it: the dialog by its caption's close command, the refusal box by its
// OK button, anything else by WM_CLOSE. Then waits up to patienceMs for the program to end,
// and ends it when it does not.
FirstWindow ShowAndClose(const std::string& exe, const std::string& cwd, int patienceMs);

}  // namespace qt
