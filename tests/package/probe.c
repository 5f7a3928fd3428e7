/* The package tests' eyes inside the Wine prefix: what the installed programs show, what the
 * installed program's version record says, which products of the package's family Windows
 * Installer knows, and where a shortcut leads. Built by tests/package/run with mingw-w64 and
 * run under wine64; prints one answer on standard output.
 *   probe show EXE           start EXE, read its first window, close it:
 *                            "refusal|dialog|other|nothing ended|running"
 *   probe version FILE       the product version of FILE's version record: "4.1.0.0"
 *   probe products UPGRADE   one line per installed product of that upgrade code:
 *                            "{PRODUCT-CODE} VERSION"
 *   probe shortcut LNK       the target and the working folder of a shell link, one a line
 * Texts in code page 949, as the program's (compiled with -fexec-charset=CP949). */
#define COBJMACROS
#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

static const char kRefusal[] = "관리자에 의해 영구삭제기능 사용이 중지된 상태입니다.";
/* Only reached when the program shows nothing at all. */
static const DWORD kPatienceMs = 30000;

struct Search {
    DWORD pid;
    HWND window;
};

static BOOL CALLBACK FindDialog(HWND hwnd, LPARAM data) {
    struct Search* s = (struct Search*)data;
    DWORD pid = 0;
    char cls[16] = {0};
    GetWindowThreadProcessId(hwnd, &pid);
    GetClassNameA(hwnd, cls, sizeof cls);
    if (pid == s->pid && IsWindowVisible(hwnd) && strcmp(cls, "#32770") == 0) {
        s->window = hwnd;
        return FALSE;
    }
    return TRUE;
}

static int Show(const char* exe) {
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    char line[MAX_PATH + 3];
    struct Search s = {0, NULL};
    const char* shown = "nothing";
    DWORD waited;
    BOOL ended;

    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    snprintf(line, sizeof line, "\"%s\"", exe);
    /* Started from C:\ so that no QuelmAgent.ini in the current folder can have a say. */
    if (!CreateProcessA(exe, line, NULL, NULL, FALSE, 0, NULL, "C:\\", &si, &pi)) {
        printf("cannot-start %lu\n", GetLastError());
        return 1;
    }
    s.pid = pi.dwProcessId;
    for (waited = 0; waited < kPatienceMs && !s.window; waited += 50) {
        EnumWindows(FindDialog, (LPARAM)&s);
        if (!s.window && WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    }
    if (s.window) {
        char text[512] = {0};
        GetWindowTextA(GetDlgItem(s.window, 0xFFFF), text, sizeof text);
        if (GetDlgItem(s.window, 1012) && GetDlgItem(s.window, 1000)) {
            shown = "dialog";
            PostMessageA(s.window, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (strcmp(text, kRefusal) == 0) {
            shown = "refusal";
            PostMessageA(s.window, WM_COMMAND, IDOK, 0);
        } else {
            shown = "other";
            PostMessageA(s.window, WM_CLOSE, 0, 0);
        }
    }
    ended = WaitForSingleObject(pi.hProcess, kPatienceMs) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    printf("%s %s\n", shown, ended ? "ended" : "running");
    return 0;
}

static int Version(const char* file) {
    DWORD handle = 0, size = GetFileVersionInfoSizeA(file, &handle);
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    static char info[65536];
    if (size == 0 || size > sizeof info || !GetFileVersionInfoA(file, 0, size, info) ||
        !VerQueryValueA(info, "\\", (void**)&fixed, &length) || length < sizeof *fixed) {
        printf("no-version-record %lu\n", GetLastError());
        return 1;
    }
    printf("%u.%u.%u.%u\n", (unsigned)HIWORD(fixed->dwProductVersionMS), (unsigned)LOWORD(fixed->dwProductVersionMS),
           (unsigned)HIWORD(fixed->dwProductVersionLS), (unsigned)LOWORD(fixed->dwProductVersionLS));
    return 0;
}

static int Products(const char* upgradeCode) {
    char product[39];
    DWORD i;
    for (i = 0; MsiEnumRelatedProductsA(upgradeCode, 0, i, product) == ERROR_SUCCESS; ++i) {
        char version[64] = "?";
        DWORD n = sizeof version;
        MsiGetProductInfoA(product, INSTALLPROPERTY_VERSIONSTRING, version, &n);
        printf("%s %s\n", product, version);
    }
    return 0;
}

static int Shortcut(const char* lnk) {
    IShellLinkA* link = NULL;
    IPersistFile* file = NULL;
    WCHAR wide[MAX_PATH];
    char target[MAX_PATH] = {0}, folder[MAX_PATH] = {0};
    int rc = 1;
    CoInitialize(NULL);
    MultiByteToWideChar(CP_ACP, 0, lnk, -1, wide, MAX_PATH);
    if (SUCCEEDED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkA, (void**)&link)) &&
        SUCCEEDED(IShellLinkA_QueryInterface(link, &IID_IPersistFile, (void**)&file)) &&
        SUCCEEDED(IPersistFile_Load(file, wide, STGM_READ)) &&
        SUCCEEDED(IShellLinkA_GetPath(link, target, MAX_PATH, NULL, SLGP_RAWPATH)) &&
        SUCCEEDED(IShellLinkA_GetWorkingDirectory(link, folder, MAX_PATH))) {
        printf("%s\n%s\n", target, folder);
        rc = 0;
    } else {
        printf("unreadable\n");
    }
    if (file) IPersistFile_Release(file);
    if (link) IShellLinkA_Release(link);
    CoUninitialize();
    return rc;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "show") == 0) return Show(argv[2]);
    if (argc == 3 && strcmp(argv[1], "version") == 0) return Version(argv[2]);
    if (argc == 3 && strcmp(argv[1], "products") == 0) return Products(argv[2]);
    if (argc == 3 && strcmp(argv[1], "shortcut") == 0) return Shortcut(argv[2]);
    fprintf(stderr, "usage: probe show EXE | version FILE | products UPGRADE-CODE | shortcut LNK\n");
    return 2;
}
