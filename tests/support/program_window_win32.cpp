/*
 * Starts a dialog program through Child and looks at its top-level windows until a dialog appears
 * or patience runs out. The dialog is classified by its controls, sent the closing message that
 * suits its kind, and the program's end is awaited.
 */
#include "program_window.h"

#include <windows.h>

#include <cstring>
#include <utility>

#include "child.h"

namespace qt {
namespace {

// The refusal's text in the program's own code page.
const char kRefusal[] = "관리자에 의해 영구삭제기능 사용이 중지된 상태입니다.";

std::string WindowText(HWND hwnd) {
    char buf[512] = {};
    ::GetWindowTextA(hwnd, buf, sizeof buf);
    return buf;
}

struct Seen {
    DWORD pid = 0;
    HWND window = nullptr;
    int count = 0;  // visible top-level dialogs of the process
};

// Returning TRUE keeps the enumeration going, so count covers the whole pass and window holds the
// last match. "#32770" is the system's class for dialogs, message boxes included.
BOOL CALLBACK Collect(HWND hwnd, LPARAM data) {
    Seen* s = reinterpret_cast<Seen*>(data);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    char cls[16] = {};
    ::GetClassNameA(hwnd, cls, sizeof cls);
    if (pid == s->pid && ::IsWindowVisible(hwnd) && std::strcmp(cls, "#32770") == 0) {
        s->window = hwnd;
        ++s->count;
    }
    return TRUE;
}

bool ShowsIcon(HWND box) {
    for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        // These style bits mean SS_ICON only on a static control, so the class is checked as well.
        if ((::GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
        char cls[16] = {};
        ::GetClassNameA(c, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") == 0 && ::SendMessageA(c, STM_GETICON, 0, 0)) return true;
    }
    return false;
}

}  // namespace

const char* ShownName(Shown shown) {
    switch (shown) {
    case Shown::Nothing: return "nothing";
    case Shown::Refusal: return "refusal";
    case Shown::Dialog: return "dialog";
    default: return "other";
    }
}

FirstWindow ShowAndClose(const std::string& exe, const std::string& cwd, int patienceMs) {
    FirstWindow out;
    Child child;
    ChildOptions options;
    options.cwd = cwd;
    out.started = child.Start(exe, {}, options);
    out.error = child.error();
    if (!out.started) return out;
    Seen seen;
    for (int waited = 0; waited < patienceMs; waited += 50) {
        // A fresh Seen each round keeps count from adding up over the passes.
        seen = Seen();
        seen.pid = static_cast<DWORD>(child.id());
        ::EnumWindows(&Collect, reinterpret_cast<LPARAM>(&seen));
        // The wait doubles as the pause between passes: a patience of 200 allows four, fewer if
        // the program ends.
        if (seen.window || child.Wait(50)) break;
    }
    HWND w = seen.window;
    out.windows = seen.count;
    if (w) {
        out.caption = WindowText(w);
        if (::GetDlgItem(w, 1012) && ::GetDlgItem(w, 1000)) {
            out.shown = Shown::Dialog;
            ::PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (WindowText(::GetDlgItem(w, 0xFFFF)) == kRefusal) {
            out.shown = Shown::Refusal;
            out.iconShown = ShowsIcon(w);
            ::PostMessageA(w, WM_COMMAND, IDOK, 0);
        } else {
            out.shown = Shown::Other;
            ::PostMessageA(w, WM_CLOSE, 0, 0);
        }
    }
    // The closing messages are posted, not sent, so a program that does not answer cannot block
    // this thread and the wait stays bounded.
    out.ended = child.Wait(patienceMs);
    if (!out.ended) child.Kill();
    return out;
}

}  // namespace qt
