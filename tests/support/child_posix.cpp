/*
 * Starts programs with fork or forkpty and execve, and collects their end with waitpid. Start
 * records the pid that Wait, Signal and Kill act on; Wait reaps the child and stores its code and
 * signal, and from then on m_ended keeps that pid from being used again. Kill and ReadTerminal
 * finish through Wait. The shell helpers are built on Child, while RunAsNobody forks by itself.
 */
#include "child.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace qt {

struct Child::Native {
    pid_t pid = -1;
    int pidfd = -1;     // readable once the child has ended; -1 where the kernel has none
    int terminal = -1;  // the terminal's master side
};

Child::Child() : m_native(new Native) {}

Child::~Child() {
    if (m_native->pid > 0 && !m_ended) Kill();
    if (m_native->pidfd >= 0) close(m_native->pidfd);
    if (m_native->terminal >= 0) close(m_native->terminal);
}

bool Child::Start(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options) {
    if (m_native->pid > 0) {
        m_error = "this child was started already";
        return false;
    }
    // Everything the child needs is made before the fork: after it only async-signal-safe
    // calls may run.
    std::vector<char*> argv;
    // argv borrows the text of program and args, which outlive the call; the cast is there because
    // execve takes pointers to non-const char.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        // An inherited entry is dropped when the options name it, so {"HOME", ""} removes HOME and
        // {"HOME", "/x"} puts one new entry in its place.
        for (const auto& v : options.environment) changed = changed || v.first == name;
        if (!changed) envText.push_back(entry);
    }
    for (const auto& v : options.environment)
        if (!v.second.empty()) envText.push_back(v.first + "=" + v.second);
    std::vector<char*> envp;
    // envText must be complete here: a later push_back could move the strings and leave these
    // pointers dangling.
    for (std::string& e : envText) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const bool redirect = options.terminalColumns <= 0 && (!options.outPath.empty() || !options.errPath.empty());

    pid_t pid;
    if (options.terminalColumns > 0) {
        struct winsize ws = {};
        ws.ws_col = static_cast<unsigned short>(options.terminalColumns);
        ws.ws_row = 24;
        // forkpty makes the new terminal the child's standard input, output and error, which is
        // why redirect is false in this case.
        pid = forkpty(&m_native->terminal, nullptr, nullptr, &ws);
    } else {
        pid = fork();
    }
    if (pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // A test run in the background may ignore interrupts; the program starts as a shell
        // would start it in the foreground.
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
        if (redirect) {
            int o = open(options.outPath.empty() ? "/dev/null" : options.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(options.errPath.empty() ? "/dev/null" : options.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int n = open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || n < 0) _exit(126);
            dup2(n, 0);
            dup2(o, 1);
            dup2(e, 2);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        // Root may write to anything; a permission check needs a user who may not.
        if (options.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. Start still returns true in the parent, so a missing
        // program shows as exit code 127 and not in error(); in the same way 126 tells of a stream
        // or folder that failed, and 125 of a user change that failed.
        _exit(127);
    }
    m_native->pid = pid;
    m_native->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return true;
}

unsigned long Child::id() const { return m_native->pid > 0 ? static_cast<unsigned long>(m_native->pid) : 0; }

bool Child::waitable() const { return m_native->pid > 0; }

bool Child::Wait(int ms) {
    if (m_ended) return true;
    if (m_native->pid <= 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    int status = 0;
    for (;;) {
        // With a negative ms this blocks until the child ends. Otherwise it returns 0 at once
        // while the child runs, and the deadline below decides.
        pid_t got = waitpid(m_native->pid, &status, ms < 0 ? 0 : WNOHANG);
        if (got == m_native->pid) break;
        if (got < 0 && errno != EINTR) {
            m_error = std::string("waitpid: ") + std::strerror(errno);
            return false;
        }
        if (got < 0) continue;
        // The remainder is cut to whole milliseconds, so less than one left counts as none.
        // Wait(0) therefore looks once and returns false if the child still runs.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (m_native->pidfd >= 0) {
            struct pollfd p = {m_native->pidfd, POLLIN, 0};
            // The result of poll is not needed: after an end, a timeout or an interruption the
            // loop asks waitpid again, and only that settles it.
            poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a kernel without pidfd
        }
    }
    m_ended = true;
    // An exit with 3 gives code 3 and signal 0; an end by SIGKILL gives code -1 and signal 9.
    m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

// Once the child is reaped the system may give its pid to another process, so nothing is sent
// after m_ended is set.
bool Child::Signal(int sig) { return m_native->pid > 0 && !m_ended && kill(m_native->pid, sig) == 0; }

void Child::Kill() {
    if (m_native->pid <= 0 || m_ended) return;
    kill(m_native->pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so the wait has no limit; it also reaps the child,
    // which would otherwise stay a zombie.
    Wait(-1);
}

std::string Child::ReadTerminal() {
    std::string out;
    if (m_native->terminal < 0) return out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(m_native->terminal, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the child has gone
        out.append(buf, static_cast<size_t>(n));
    }
    Wait(-1);
    return out;
}

int Shell(const std::string& command) {
    Child sh;
    ChildOptions options;
    options.outPath = "/dev/null";
    options.errPath = "/dev/null";
    if (!sh.Start("/bin/sh", {"-c", command}, options) || !sh.Wait(-1)) return -1;
    return sh.endingSignal() == 0 ? sh.exitCode() : -1;
}

std::string ShellFirstLine(const std::string& command) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qe-shell-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) return "";
    // mkstemp is used for the unique name and the file it makes; the child opens that path itself,
    // so this descriptor is not needed.
    close(fd);
    Child sh;
    ChildOptions options;
    options.outPath = name.data();
    options.errPath = "/dev/null";
    bool ok = sh.Start("/bin/sh", {"-c", command}, options) && sh.Wait(-1) && sh.endingSignal() == 0 &&
              sh.exitCode() == 0;
    std::ifstream in(name.data());
    std::string line;
    // A command that succeeds but writes nothing also ends up as "". The file is removed on either
    // outcome.
    if (!std::getline(in, line)) ok = false;
    unlink(name.data());
    return ok ? line : "";
}

std::string SelfPath() {
    char buf[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int RunAsNobody(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        // The uid changes last, since without root the process could no longer drop its groups or
        // change its gid.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        // _exit skips the exit handlers and stream buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qt
