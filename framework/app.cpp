#include "app.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>

namespace {
CWinApp* g_app = nullptr;
CShellManager* g_shellManager = nullptr;

// The file name of the module without folder and extension.
void ModuleBaseName(char* out, size_t size) {
    char path[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) path[0] = 0;
    const char* name = std::strrchr(path, '\\');
    name = name ? name + 1 : path;
    size_t len = std::strlen(name);
    const char* dot = std::strrchr(name, '.');
    if (dot) len = static_cast<size_t>(dot - name);
    if (len >= size) len = size - 1;
    std::memcpy(out, name, len);
    out[len] = 0;
}
}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
    ON_COMMAND(0xE146 /* ID_HELP */, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp() {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

const char* AfxGetAppName() {
    static char fallback[MAX_PATH];
    if (g_app) {
        if (!g_app->m_pszAppName) {
            ModuleBaseName(g_app->m_appName, sizeof g_app->m_appName);
            g_app->m_pszAppName = g_app->m_appName;
        }
        return g_app->m_pszAppName;
    }
    if (!fallback[0]) ModuleBaseName(fallback, sizeof fallback);
    return fallback;
}

int AfxMessageBox(const char* text, UINT type, UINT /*helpId*/) {
    if ((type & MB_TYPEMASK) == MB_OK && (type & MB_ICONMASK) == 0) type |= MB_ICONWARNING;
    HWND owner = nullptr;
    if (g_app && g_app->m_pMainWnd && ::IsWindow(g_app->m_pMainWnd->m_hWnd)) owner = g_app->m_pMainWnd->m_hWnd;
    return ::MessageBoxA(owner, text, AfxGetAppName(), type);
}

CShellManager::CShellManager() = default;
CShellManager::~CShellManager() = default;

namespace {
int CALLBACK BrowseCallback(HWND hWnd, UINT message, LPARAM /*lParam*/, LPARAM data) {
    const char* initial = reinterpret_cast<const char*>(data);
    if (message == BFFM_INITIALIZED && initial && *initial) {
        ::SendMessageA(hWnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(initial));
    }
    return 0;
}
}  // namespace

BOOL CShellManager::BrowseForFolder(HWND owner, const char* initial, char* out, int outSize) {
    if (outSize < MAX_PATH) return FALSE;
    BROWSEINFOA bi = {};
    char display[MAX_PATH] = {};
    bi.hwndOwner = owner;
    bi.pszDisplayName = display;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = &BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(initial);
    // The chooser is a COM dialog: it needs an apartment on the calling thread, which is
    // taken for the call and given back after it.
    HRESULT com = ::OleInitialize(nullptr);
    PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderA(&bi);
    BOOL ok = FALSE;
    if (pidl) {
        ok = ::SHGetPathFromIDListA(pidl, out);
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
