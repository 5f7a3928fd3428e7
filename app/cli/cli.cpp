// quelmerase: the erase command for scripts, the agent and Linux users.
// It hands the path to the same RunErase as the dialog; what it adds is the argument
// parsing, the administrator's switch, the checks that keep a mistyped path from touching
// anything, and the report of the outcome on the console.
#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eraser.h"
#include "agent_switch.h"
#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

const char kProgram[] = "quelmerase";
const char kTextErased[] = u8"정상적으로 파일이 삭제 되었습니다.";
const char kTextFailed[] = u8"파일 삭제 도중 에러가 발생했습니다.";
const char kTextRefused[] = u8"관리자에 의해 영구삭제기능 사용이 중지된 상태입니다.";
const int kDefaultScheme = 4;  // the dialog's preselected entry

// ---------------------------------------------------------------- console output

// Texts and paths are UTF-8 here. A Windows console is written in UTF-16, so that every
// name shows; redirected output on Windows gets the system's code page, as the program's
// other texts have always been written there.
void Emit(FILE* f, const std::string& text) {
#ifdef _WIN32
    if (!text.empty()) {
        HANDLE h = GetStdHandle(f == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        DWORD mode;
        int wn = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(wn), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], wn);
        std::fflush(f);
        if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
            DWORD written;
            WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
            return;
        }
        int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
        std::string converted(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.data(), wn, &converted[0], n, nullptr, nullptr);
        std::fwrite(converted.data(), 1, converted.size(), f);
        std::fflush(f);
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

bool IsTerminal(FILE* f) {
#ifdef _WIN32
    DWORD mode;
    return GetConsoleMode(GetStdHandle(f == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return isatty(fileno(f)) == 1;
#endif
}

// Columns of the terminal behind standard output; 80 when it cannot be learned.
int TerminalWidth() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#endif
    return 80;
}

// The byte offset of the first character that starts at or after offset `from`, so that a
// cut never splits a multi-byte character.
size_t CharStartFrom(const std::string& s, size_t from) {
    while (from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) ++from;
    return from;
}

// The live line on a terminal: the count and the file being erased, redrawn in place.
// Every byte is at most one column wide in both code pages (a Hangul syllable takes two
// columns and two or three bytes), so a line cut to the width in bytes never wraps.
class ProgressLine : public IEraseEvents {
public:
    explicit ProgressLine(bool live) : m_live(live), m_width(live ? TerminalWidth() : 80) {}

    void FileStarted(int index, const char* path) override {
        if (index <= 0 || !path) return;
        m_count = std::to_string(index) + u8"\uAC1C";
        Remember(path, false);
        Draw(m_count + " " + path);
    }
    void DataErased() override { m_overwritten = true; }

    // Notes the file about to be erased, so that a failure can be explained after the
    // engine has already removed the name. Counting its links costs a few system calls
    // (about 1 ms a file under Wine), so the walk learns them from the outcome instead.
    void Remember(const char* path, bool countLinks) {
        m_current = path;
        m_overwritten = false;
        m_links = countLinks ? plat::LinkCount(path) : -1;
    }
    const std::string& Current() const { return m_current; }
    int Links() const { return m_links; }
    bool Overwritten() const { return m_overwritten; }

    void Draw(const std::string& line) {
        if (!m_live) return;
        std::string shown = line;
        size_t limit = m_width > 4 ? static_cast<size_t>(m_width - 1) : 3;
        if (shown.size() > limit) shown = "..." + shown.substr(CharStartFrom(shown, shown.size() - (limit - 3)));
        std::string out = "\r" + shown;
        if (shown.size() < m_drawn) out += std::string(m_drawn - shown.size(), ' ') + "\r" + shown;
        m_drawn = shown.size();
        Emit(stdout, out);
    }
    void Clear() {
        if (!m_live || m_drawn == 0) return;
        Emit(stdout, "\r" + std::string(m_drawn, ' ') + "\r");
        m_drawn = 0;
    }

private:
    bool m_live;
    int m_width;
    size_t m_drawn = 0;
    std::string m_count;
    std::string m_current;
    int m_links = -1;
    bool m_overwritten = false;
};

// ---------------------------------------------------------------- messages

std::string SystemReason(int err) {
    const char* s = std::strerror(err);
    return s ? s : "unknown error";
}

void Error(ProgressLine* line, const std::string& text) {
    if (line) line->Clear();
    Emit(stderr, std::string(kProgram) + ": " + text + "\n");
}

void PrintUsage(FILE* f) {
    Emit(f,
         "usage: quelmerase [--scheme N] FILE\n"
         "       quelmerase --folder [--scheme N] FOLDER\n"
         "       quelmerase --list-schemes | --help\n"
         "\n"
         "Overwrites FILE (or every file below FOLDER, which itself stays) with the\n"
         "overwrite scheme N, cuts it to zero length, renames it at random and removes it.\n"
         "\n"
         "  --scheme N      scheme number 0 to 8 (default 4); see --list-schemes\n"
         "  --folder        erase the contents of FOLDER instead of one file\n"
         "  --list-schemes  print the scheme numbers and names\n"
         "  --help          print this help\n"
         "\n"
         "Exit status: 0 erased, 1 the erase failed, 2 usage error, 3 disabled by the\n"
         "administrator (QuelmAgent.ini beside the program).\n");
}

int UsageError(const std::string& text) {
    Error(nullptr, text);
    Emit(stderr, std::string("Try '") + kProgram + " --help' for more information.\n");
    return kExitUsage;
}

// ---------------------------------------------------------------- checks and explanations

enum Kind { kMissing, kRegular, kDirectory, kLink, kOther };

// What the path names, links not followed; errno is kept for kMissing.
Kind KindOf(const std::string& path, int* err) {
    plat::ObjectInfo info;
    if (plat::StatPath(path.c_str(), &info) != 0) {
        *err = plat::LastError() ? plat::LastError() : ENOENT;
        return kMissing;
    }
    switch (info.kind) {
    case plat::kObjectFile: return kRegular;
    case plat::kObjectFolder: return kDirectory;
    case plat::kObjectLink: return kLink;
    default: return kOther;
    }
}

// Refuses, before anything is touched, a path that the erase would fail on or would treat
// otherwise than the user means: the engine removes a directory or a link handed to it as
// a file without overwriting anything. Returns true when the erase may start.
bool CheckTarget(const std::string& path, bool folder) {
    int err = 0;
    Kind kind = KindOf(path, &err);
    if (kind == kMissing) {
        Error(nullptr, path + ": " + SystemReason(err));
        return false;
    }
    if (folder) {
        if (kind == kDirectory) return true;
        // The walk never follows a link: what it reaches lies outside the chosen tree.
        Error(nullptr, path + (kind == kLink ? ": is a symbolic link; name the folder itself" : ": not a folder"));
        return false;
    }
    switch (kind) {
    case kRegular:
        return true;
    case kDirectory:
        Error(nullptr, path + ": is a folder (use --folder to erase its contents)");
        return false;
    case kLink:
        Error(nullptr, path + ": is a symbolic link; name the file itself");
        return false;
    default:
        Error(nullptr, path + ": not a regular file");
        return false;
    }
}

// Explains a failed erase on standard error. The engine reports only success or failure,
// so the reason is read back from what is left on the disk.
void ExplainFailure(ProgressLine* line, const std::string& target) {
    const std::string& file = line->Current();
    if (file.empty()) {
        Error(line, target + ": the folder or a folder below it could not be read");
        return;
    }
    int err = 0;
    bool present = KindOf(file, &err) != kMissing;
    if (line->Links() >= 2 || (!present && !line->Overwritten())) {
        // The engine takes only the name of a file that other hard links still reach.
        Error(line, file + ": other hard links still reach its data, so it was not overwritten" +
                        std::string(present ? "" : "; this name was removed"));
        return;
    }
    if (!present) {
        Error(line, file + ": overwritten, but the erase stopped after it (its removal or a folder below failed)");
        return;
    }
    if (line->Overwritten()) {
        Error(line, file + ": overwritten and cut to zero length, but it could not be renamed and removed");
        return;
    }
    int fd = -1;
    errno = 0;
    if (plat::OpenWrite(file.c_str(), &fd) != 0) {
        Error(line, file + ": cannot be opened for writing: " + SystemReason(errno ? errno : EACCES));
        return;
    }
    plat::Close(fd);
    Error(line, file + ": could not be overwritten (a write, a flush or the cut to zero length failed)");
}

// A scheme number: decimal digits only, 0 to kSchemeCount - 1.
bool ParseScheme(const char* text, int* scheme) {
    if (!text[0] || std::strlen(text) > 2) return false;
    int v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    if (v >= kSchemeCount) return false;
    *scheme = v;
    return true;
}

}  // namespace

int Main(int argc, char** rawArgv) {
    std::vector<std::string> args = plat::Arguments(argc, rawArgv);
    std::vector<char*> argvUtf8;
    for (std::string& a : args) argvUtf8.push_back(&a[0]);
    argvUtf8.push_back(nullptr);
    argc = static_cast<int>(args.size());
    char** argv = argvUtf8.data();
    int scheme = kDefaultScheme;
    bool folder = false;
    bool help = false;
    bool list = false;
    const char* path = nullptr;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!optionsEnd && a[0] == '-' && a[1]) {
            if (std::strcmp(a, "--") == 0) {
                optionsEnd = true;
            } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
                help = true;
            } else if (std::strcmp(a, "--list-schemes") == 0) {
                list = true;
            } else if (std::strcmp(a, "--folder") == 0) {
                folder = true;
            } else if (std::strcmp(a, "--scheme") == 0 || std::strncmp(a, "--scheme=", 9) == 0) {
                const char* v = a[8] == '=' ? a + 9 : nullptr;
                if (!v) {
                    if (i + 1 >= argc) return UsageError("--scheme needs a number from 0 to 8");
                    v = argv[++i];
                }
                if (!ParseScheme(v, &scheme))
                    return UsageError(std::string("bad scheme number '") + v + "' (0 to 8; see --list-schemes)");
            } else {
                return UsageError(std::string("unknown option '") + a + "'");
            }
            continue;
        }
        if (path) return UsageError(std::string("one path only; extra argument '") + a + "'");
        path = a;
    }
    if (help) {
        PrintUsage(stdout);
        return kExitErased;
    }
    if (list) {
        for (int i = 0; i < kSchemeCount; ++i)
            Emit(stdout, std::to_string(i) + "  " + kSchemes[i].label + "\n");
        return kExitErased;
    }
    if (!path) return UsageError(folder ? "missing folder" : "missing file");
    if (!path[0]) return UsageError("the path is empty");

    AgentSwitch allowed = ReadAgentSwitch();
    if (allowed != kSwitchOn) {
        Emit(stdout, std::string(kTextRefused) + "\n");
        if (allowed == kSwitchNowhere) Error(nullptr, "the program's own folder cannot be found, so QuelmAgent.ini cannot be read");
        return kExitRefused;
    }

    std::string target = path;
    if (!CheckTarget(target, folder)) {
        Emit(stdout, std::string(kTextFailed) + "\n");
        return kExitFailed;
    }

    ProgressLine line(IsTerminal(stdout));
    if (!folder) {
        line.Remember(path, true);
        line.Draw(target);
    }
    int result = RunErase(path, scheme, folder ? 1 : 0, &line);
    line.Clear();
    if (result == 1) {
        Emit(stdout, std::string(kTextErased) + "\n");
        return kExitErased;
    }
    ExplainFailure(&line, target);
    Emit(stdout, std::string(kTextFailed) + "\n");
    return kExitFailed;
}

}  // namespace cli
