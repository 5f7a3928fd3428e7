// Win32 console: WriteConsoleW on a console, so that a name outside the ANSI code page still
// shows; the ANSI code page through WriteFile anywhere else, as the program's texts have always
// been written to files and pipes.
#include <windows.h>

#include <cerrno>
#include <new>
#include <string>

#include "console.h"
#include "console_events.h"
#include "wtf8.h"

namespace plat {

namespace {

// The handle behind the stream as it is now: a caller may have replaced it since start-up.
HANDLE Handle(ConsoleStream stream) { return GetStdHandle(stream == kConsoleErr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }

bool IsConsole(HANDLE h) {
    DWORD mode;
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The few reasons a write to a stream can have, as errno values.
int ErrnoOfWrite(DWORD code) {
    switch (code) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_ACCESS_DENIED: return EACCES;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}

// UTF-8 to UTF-16, names in the generalised form included. Text that is not well-formed
// still goes out, with U+FFFD for each bad sequence.
std::wstring Wide(const std::string& text) {
    std::wstring wide;
    if (Wtf8ToWide(text.c_str(), &wide)) return wide;
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    wide.assign(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// Writes all n bytes to the handle: 0 or an errno value.
int WriteAll(HANDLE h, const char* p, size_t n) {
    while (n > 0) {
        DWORD chunk = n > 65536 ? 65536 : static_cast<DWORD>(n);
        DWORD written = 0;
        if (!WriteFile(h, p, chunk, &written, nullptr)) return ErrnoOfWrite(GetLastError());
        if (written == 0) return EIO;
        p += written;
        n -= written;
    }
    return 0;
}

}  // namespace

bool IsTerminal(ConsoleStream stream) { return IsConsole(Handle(stream)); }

int TerminalColumns(ConsoleStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(Handle(stream), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

namespace {
// The error number of a write of the text, 0 when all of it went out.
int WriteTextError(ConsoleStream stream, const std::string& text) {
    if (text.empty()) return 0;
    HANDLE h = Handle(stream);
    if (!h || h == INVALID_HANDLE_VALUE) return EBADF;
    try {
        std::wstring wide = Wide(text);
        if (IsConsole(h)) {
            // A console takes a limited number of characters in one call.
            const wchar_t* p = wide.data();
            size_t left = wide.size();
            while (left > 0) {
                DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
                DWORD written = 0;
                if (!WriteConsoleW(h, p, chunk, &written, nullptr)) return ErrnoOfWrite(GetLastError());
                if (written == 0) return EIO;
                p += written;
                left -= written;
            }
            return 0;
        }
        std::wstring lines;
        lines.reserve(wide.size());
        for (wchar_t c : wide) {
            if (c == L'\n') lines += L'\r';
            lines += c;
        }
        int n = WideCharToMultiByte(CP_ACP, 0, lines.data(), static_cast<int>(lines.size()), nullptr, 0, nullptr, nullptr);
        if (n <= 0) return ErrnoOfWrite(GetLastError());
        std::string ansi(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, lines.data(), static_cast<int>(lines.size()), &ansi[0], n, nullptr, nullptr);
        return WriteAll(h, ansi.data(), ansi.size());
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}
}  // namespace

Status WriteText(ConsoleStream stream, const std::string& text) {
    int err = WriteTextError(stream, text);
    return err == 0 ? Status() : Status::Failed(err);
}

unsigned long ClosingWaitMs(unsigned long type) {
    switch (type) {
    // The system ends the process this long after the event unless the handler returned
    // first: about 5 seconds for a closing console, 20 for a logoff or a shutdown (which reach
    // only a console process that loaded no window library). The wait stays well below, so
    // that the process ends by the handler's return rather than by the system's timeout.
    case CTRL_CLOSE_EVENT: return 4000;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return 15000;
    default: return 0;  // Ctrl+C and Ctrl+Break only ask; the program ends itself
    }
}

namespace {
volatile LONG g_interrupted = 0;
// Set once the main thread has stopped, undone what it made and said so.
HANDLE g_settled = nullptr;
}  // namespace

int HandleConsoleEvent(unsigned long type) {
    InterlockedExchange(&g_interrupted, 1);
    // The system ends the process as soon as the handler of a closing console returns. The
    // main thread must first stop at its next write, remove what it made and say in what
    // state it left the file; its own exit may end the process, this wait with it.
    unsigned long wait = ClosingWaitMs(type);
    if (wait > 0 && g_settled) WaitForSingleObject(g_settled, wait);
    return TRUE;
}

namespace {
BOOL WINAPI NoteInterrupt(DWORD type) { return HandleConsoleEvent(type); }
}  // namespace

void CatchInterrupt() {
    InterlockedExchange(&g_interrupted, 0);
    if (!g_settled) g_settled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_settled) ResetEvent(g_settled);
    SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}

void InterruptSettled() {
    if (g_settled) SetEvent(g_settled);
}

bool Interrupted() { return InterlockedCompareExchange(&g_interrupted, 0, 0) != 0; }

}  // namespace plat
