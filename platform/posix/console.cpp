// POSIX console: the standard descriptors themselves, written unbuffered.
#include "console.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <unistd.h>

namespace plat {

namespace {
int Descriptor(ConsoleStream stream) { return stream == kConsoleErr ? STDERR_FILENO : STDOUT_FILENO; }
}  // namespace

bool IsTerminal(ConsoleStream stream) { return isatty(Descriptor(stream)) == 1; }

int TerminalColumns(ConsoleStream stream) {
    struct winsize ws;
    if (ioctl(Descriptor(stream), TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_col;
}

Status WriteText(ConsoleStream stream, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(Descriptor(stream), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Status::Failed(errno);
        if (n == 0) return Status::Failed(EIO);  // a write that takes nothing would never end
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

namespace {
volatile sig_atomic_t g_interrupted = 0;
void NoteInterrupt(int) { g_interrupted = 1; }
}  // namespace

void CatchInterrupt() {
    g_interrupted = 0;
    struct sigaction sa = {};
    sa.sa_handler = NoteInterrupt;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

// A signal's handler only notes it; nothing waits for the main thread.
void InterruptSettled() {}

}  // namespace plat
