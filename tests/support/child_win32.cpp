#include "child.h"

#include <windows.h>

#include "handle.h"

namespace qt {
namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

// One argument quoted for the run time's command-line parser: backslashes count only before
// a quote, so those before an inner or the closing quote are doubled.
std::string Quote(const std::string& arg) {
    std::string q = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        q += std::string(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q += std::string(backslashes * 2, '\\');
    return q + "\"";
}

using plat::win32::Handle;

HANDLE OpenInheritable(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    if (write)
        return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

// This process's environment with the changes made: a block of NAME=value strings, each
// ending in a NUL, the block in another.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::wstring block;
    wchar_t* current = GetEnvironmentStringsW();
    for (const wchar_t* e = current; e && *e; e += wcslen(e) + 1) {
        std::wstring entry = e;
        // Entries that begin with '=' are the drives' current folders, never changed here.
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        bool changed = false;
        for (const auto& v : changes) changed = changed || CompareStringOrdinal(name.c_str(), -1, Wide(v.first).c_str(), -1, TRUE) == CSTR_EQUAL;
        if (!changed) block += entry + L'\0';
    }
    if (current) FreeEnvironmentStringsW(current);
    for (const auto& v : changes)
        if (!v.second.empty()) block += Wide(v.first + "=" + v.second) + L'\0';
    block += L'\0';
    return block;
}

}  // namespace

struct Child::Native {
    Handle process;
    Handle thread;  // closed before the process, as the owners go
    DWORD id = 0;
    bool started = false;
};

Child::Child() : m_native(new Native) {}

Child::~Child() {
    if (m_native->process && !m_ended) Kill();
    // Without a process handle the thread handle Wine gave is no handle of ours (measured: the
    // number of one of ours), so it is not closed: that would close whatever bears the number.
}

bool Child::Start(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options) {
    if (m_native->started) {
        m_error = "this child was started already";
        return false;
    }
    std::string cmd = "\"" + program + "\"";
    for (size_t i = 0; i < args.size(); ++i) cmd += options.glued && i == 0 ? args[i] : " " + Quote(args[i]);
    std::wstring line = Wide(cmd);
    std::wstring app = Wide(program);
    std::wstring cwd = Wide(options.cwd);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    // The child's copies are its own: ours close once it started, or failed to.
    Handle in, out, err;
    const bool redirect = !options.outPath.empty() || !options.errPath.empty();
    if (redirect) {
        in.Attach(OpenInheritable("", false));
        out.Attach(options.outPath.empty() ? OpenInheritable("", false) : OpenInheritable(options.outPath, true));
        err.Attach(options.errPath.empty() ? OpenInheritable("", false) : OpenInheritable(options.errPath, true));
        if (!in.Valid() || !out.Valid() || !err.Valid()) {
            m_error = "the output files cannot be made: error " + std::to_string(GetLastError());
            return false;
        }
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
    }
    std::wstring environment;
    if (!options.environment.empty()) environment = EnvironmentBlock(options.environment);
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, redirect ? TRUE : FALSE,
                                  environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                                  environment.empty() ? nullptr : &environment[0], cwd.empty() ? nullptr : cwd.c_str(),
                                  &si, &pi);
    DWORD why = GetLastError();
    in.Attach(nullptr);
    out.Attach(nullptr);
    err.Attach(nullptr);
    if (!started) {
        m_error = "CreateProcess " + cmd + ": error " + std::to_string(why);
        return false;
    }
    m_native->started = true;
    m_native->process.Attach(pi.hProcess);
    m_native->thread.Attach(pi.hProcess ? pi.hThread : nullptr);
    m_native->id = pi.dwProcessId;
    return true;
}

unsigned long Child::id() const { return m_native->id; }

bool Child::waitable() const { return m_native->process != nullptr; }

bool Child::Wait(int ms) {
    if (m_ended) return true;
    if (!m_native->process) return false;
    if (WaitForSingleObject(m_native->process, ms < 0 ? INFINITE : static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(m_native->process, &code);
    m_ended = true;
    m_code = static_cast<int>(code);
    m_signal = 0;
    return true;
}

bool Child::Signal(int) { return false; }

void Child::Kill() {
    if (!m_native->process || m_ended) return;
    TerminateProcess(m_native->process, 1);
    Wait(-1);
}

std::string Child::ReadTerminal() { return std::string(); }

int Shell(const std::string&) { return -1; }
std::string ShellFirstLine(const std::string&) { return std::string(); }

std::string SelfPath() {
    std::vector<wchar_t> buf(32768);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, buf.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buf.data(), static_cast<int>(n), &out[0], bytes, nullptr, nullptr);
    return out;
}

int RunAsNobody(const std::function<int()>&) { return -1; }

}  // namespace qt
