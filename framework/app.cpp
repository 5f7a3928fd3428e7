#include "app.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>

namespace {
CWinApp* g_app = nullptr;
CShellManager* g_shellManager = nullptr;

// The program file's name without folder and extension.
const char* ProgramName() {
    static char name[MAX_PATH];
    if (name[0]) return name;
    char path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) path[0] = 0;
    const char* base = std::strrchr(path, '\\');
    base = base ? base + 1 : path;
    size_t len = std::strlen(base);
    const char* dot = std::strrchr(base, '.');
    if (dot) len = static_cast<size_t>(dot - base);
    if (len >= sizeof name) len = sizeof name - 1;
    std::memcpy(name, base, len);
    name[len] = 0;
    return name;
}
}  // namespace

CWinApp::CWinApp() {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

int AfxMessageBox(const char* text, UINT type, UINT /*helpId*/) {
    if ((type & MB_TYPEMASK) == MB_OK && (type & MB_ICONMASK) == 0) type |= MB_ICONWARNING;
    HWND owner = nullptr;
    if (g_app && g_app->m_pMainWnd && ::IsWindow(g_app->m_pMainWnd->m_hWnd)) owner = g_app->m_pMainWnd->m_hWnd;
    return ::MessageBoxA(owner, text, ProgramName(), type);
}

namespace {
int CALLBACK BrowseCallback(HWND hWnd, UINT message, LPARAM /*lParam*/, LPARAM data) {
    const wchar_t* initial = reinterpret_cast<const wchar_t*>(data);
    if (message == BFFM_INITIALIZED && initial && *initial) {
        ::SendMessageW(hWnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(initial));
    }
    return 0;
}
}  // namespace

BOOL CShellManager::BrowseForFolder(HWND owner, const wchar_t* initial, wchar_t* out, int outSize) {
    if (outSize < MAX_PATH) return FALSE;
    BROWSEINFOW bi = {};
    wchar_t display[MAX_PATH] = {};
    bi.hwndOwner = owner;
    bi.pszDisplayName = display;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = &BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(initial);
    // The chooser is a COM dialog: it needs an apartment on the calling thread, which is
    // taken for the call and given back after it.
    HRESULT com = ::OleInitialize(nullptr);
    PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderW(&bi);
    BOOL ok = FALSE;
    if (pidl) {
        // The Ex form takes the whole buffer: a chosen folder may lie past 260 characters.
        ok = ::SHGetPathFromIDListEx(pidl, out, static_cast<DWORD>(outSize), GPFIDL_DEFAULT);
        ::CoTaskMemFree(pidl);
    }
    if (SUCCEEDED(com)) ::OleUninitialize();
    return ok;
}

CShellManager* AfxGetShellManager() { return g_shellManager; }

BOOL CWinAppEx::InitShellManager() {
    if (!g_shellManager) g_shellManager = new CShellManager;
    return TRUE;
}

CWinAppEx::~CWinAppEx() {
    delete g_shellManager;
    g_shellManager = nullptr;
}
