// A program run by a test as a child process: the one way every test here starts a program,
// waits for it, ends it and reads what it wrote. Names and arguments are UTF-8; the Windows
// build hands them to the system as UTF-16, each argument quoted for the run time's parser.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qt {

struct ChildOptions {
    std::string cwd;  // this process's current folder when empty
    // Files that receive the child's standard output and error, made anew; its standard input
    // is then the null device. When both are empty the child gets no standard handles of ours
    // on Windows and inherits this process's on POSIX.
    std::string outPath;
    std::string errPath;
    // Variables changed in the child's environment, the rest being this process's: NAME and
    // its value; an empty value leaves NAME out.
    std::vector<std::pair<std::string, std::string>> environment;
    // POSIX, run as root: the child runs as "nobody", who may not write what root may.
    bool unprivileged = false;
    // Windows: the first argument follows the program's quoted name without a blank, where
    // the run time's parser and the system's split the command line differently.
    bool glued = false;
    // POSIX: when above 0 the child's standard streams are a new terminal this many columns
    // wide, read by ReadTerminal (outPath and errPath are then not used).
    int terminalColumns = 0;
};

class Child {
public:
    Child();
    // A child still running is ended and waited for.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts program with args. False when it could not be started; error() says why.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const ChildOptions& options = ChildOptions());
    const std::string& error() const { return m_error; }
    // The system's number for the process; 0 when it gave none.
    unsigned long id() const;
    // False when the system gave nothing to wait on: Wine starts a Linux program from a
    // Windows one without a Windows process, and hands back no process handle. Such a child
    // must signal its end itself (a file it leaves, for one).
    bool waitable() const;

    // Waits at most ms milliseconds (forever when negative) for the child to end; true once
    // it has ended. Wait(0) only looks.
    bool Wait(int ms);
    // After the end: the exit code, or -1 when a signal ended it (POSIX).
    int exitCode() const { return m_code; }
    // After the end: the signal that ended it, 0 when it exited (always 0 on Windows).
    int endingSignal() const { return m_signal; }
    // Sends a signal (POSIX). Windows has no signals: false there, nothing sent.
    bool Signal(int sig);
    // Ends the child at once (SIGKILL; on Windows TerminateProcess with exit code 1) and
    // waits for its end. Nothing when it has already ended.
    void Kill();
    // Everything the child wrote to its terminal, read until it closes it (terminalColumns);
    // the child has ended when this returns.
    std::string ReadTerminal();

private:
    struct Native;
    std::unique_ptr<Native> m_native;
    std::string m_error;
    bool m_ended = false;
    int m_code = -1;
    int m_signal = 0;
};

struct ChildRun {
    bool started = false;
    std::string error;  // why it did not start
    bool hung = false;  // it did not end within the patience given, and was ended
    int code = -1;      // exit code; -1 when a signal ended it
    int signal = 0;     // the signal that ended it (POSIX), 0 when it exited
    std::string out;    // what it wrote to outPath and errPath
    std::string err;
};

// Runs program with args to its end; a run that takes longer than patienceMs is ended and
// reported as hung.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& args,
                  const ChildOptions& options, int patienceMs);

// Runs a command of the POSIX shell with its output thrown away: its exit code, or -1 when it
// could not run or a signal ended it. POSIX only: -1 on Windows, which has no such shell.
int Shell(const std::string& command);
// The first line a command of the POSIX shell writes on standard output, without its end; ""
// when the command failed. POSIX only: "" on Windows.
std::string ShellFirstLine(const std::string& command);

// This program's own file, in UTF-8: a test that needs a child of its own kind runs itself.
std::string SelfPath();

// Runs fn in a child process of this one as the user "nobody", with no other groups, and gives
// its result (0-255), or -1 when it did not exit: root may do anything, so a permission check
// needs a real other user (whose uid also makes /proc serve the child's descriptors as it
// would a real user's). POSIX only: Windows cannot copy a process, and gives -1.
int RunAsNobody(const std::function<int()>& fn);

}  // namespace qt
