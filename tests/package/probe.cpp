// The package tests' eyes inside the Wine prefix: what the installed programs show, what the
// installed program's version record says, which products of the package's family Windows
// Installer knows, and where a shortcut leads. Built in the Windows tree (package_probe) and
// run by tests/package/run under wine64; prints one answer on standard output.
//   probe show EXE           start EXE, read its first window, close it:
//                            "refusal|dialog|other|nothing ended|running"
//   probe version FILE       the product version of FILE's version record: "4.1.0.0"
//   probe products UPGRADE   one line per installed product of that upgrade code:
//                            "{PRODUCT-CODE} VERSION"
//   probe shortcut LNK       the target and the working folder of a shell link, one a line
//   probe record FILE        FILE's whole version record, one "name=value" a line: the fixed
//                            file and product versions, then the texts of its first language
//   probe manifest FILE      the number of manifests FILE carries, then the text of the first
// Arguments are read from the wide command line and paths printed in UTF-8, so no name passes
// through the code page.
#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "program_window.h"

namespace {

// Only reached when the program shows nothing at all.
const int kPatienceMs = 30000;

std::string Utf8(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string s(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring Wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring w(static_cast<size_t>(n - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], n);
    return w;
}

int Show(const std::string& exe) {
    // Started from C:\ so that no QuelmAgent.ini in the current folder can have a say.
    qt::FirstWindow w = qt::ShowAndClose(exe, "C:\\", kPatienceMs);
    if (!w.started) {
        std::printf("cannot-start %s\n", w.error.c_str());
        return 1;
    }
    std::printf("%s %s\n", qt::ShownName(w.shown), w.ended ? "ended" : "running");
    return 0;
}

int Version(const std::string& file) {
    std::wstring name = Wide(file);
    DWORD handle = 0, size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    std::vector<char> info(size ? size : 1);
    if (size == 0 || !GetFileVersionInfoW(name.c_str(), 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed) {
        std::printf("no-version-record %lu\n", GetLastError());
        return 1;
    }
    std::printf("%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    return 0;
}

int Record(const std::string& file) {
    std::wstring name = Wide(file);
    DWORD handle = 0, size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    std::vector<char> info(size ? size : 1);
    if (size == 0 || !GetFileVersionInfoW(name.c_str(), 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed) {
        std::printf("no-version-record %lu\n", GetLastError());
        return 1;
    }
    std::printf("file=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    std::printf("product=%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    struct Translation {
        WORD language, codePage;
    }* translations = nullptr;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof *translations) {
        std::printf("no-translation\n");
        return 1;
    }
    wchar_t block[64];
    std::swprintf(block, 64, L"%04x%04x", translations->language, translations->codePage);
    std::printf("translation=%s\n", Utf8(block).c_str());
    for (const wchar_t* key : {L"FileDescription", L"FileVersion", L"InternalName", L"OriginalFilename",
                               L"ProductName", L"ProductVersion"}) {
        std::wstring path = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + key;
        wchar_t* text = nullptr;
        if (VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) && text)
            std::printf("%s=%s\n", Utf8(key).c_str(), Utf8(text).c_str());
    }
    return 0;
}

BOOL CALLBACK CountManifest(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

int Manifest(const std::string& file) {
    HMODULE module = LoadLibraryExW(Wide(file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        std::printf("unloadable %lu\n", GetLastError());
        return 1;
    }
    int count = 0;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(24) /* RT_MANIFEST */, CountManifest,
                       reinterpret_cast<LONG_PTR>(&count));
    std::printf("%d\n", count);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (text) std::fwrite(text, 1, SizeofResource(module, found), stdout);
    FreeLibrary(module);
    return text ? 0 : 1;
}

int Products(const std::string& upgradeCode) {
    std::wstring code = Wide(upgradeCode);
    wchar_t product[39];
    for (DWORD i = 0; MsiEnumRelatedProductsW(code.c_str(), 0, i, product) == ERROR_SUCCESS; ++i) {
        wchar_t version[64] = L"?";
        DWORD n = 64;
        MsiGetProductInfoW(product, L"VersionString", version, &n);
        std::printf("%s %s\n", Utf8(product).c_str(), Utf8(version).c_str());
    }
    return 0;
}

int Shortcut(const std::string& lnk) {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    wchar_t target[MAX_PATH] = {}, folder[MAX_PATH] = {};
    int rc = 1;
    CoInitialize(nullptr);
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(Wide(lnk).c_str(), STGM_READ)) &&
        SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
        SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH))) {
        std::printf("%s\n%s\n", Utf8(target).c_str(), Utf8(folder).c_str());
        rc = 0;
    } else {
        std::printf("unreadable\n");
    }
    if (file) file->Release();
    if (link) link->Release();
    CoUninitialize();
    return rc;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; wargv && i < argc; ++i) args.push_back(Utf8(wargv[i]));
    if (wargv) LocalFree(wargv);
    if (args.size() == 3 && args[1] == "show") return Show(args[2]);
    if (args.size() == 3 && args[1] == "version") return Version(args[2]);
    if (args.size() == 3 && args[1] == "products") return Products(args[2]);
    if (args.size() == 3 && args[1] == "shortcut") return Shortcut(args[2]);
    if (args.size() == 3 && args[1] == "record") return Record(args[2]);
    if (args.size() == 3 && args[1] == "manifest") return Manifest(args[2]);
    std::fprintf(stderr,
                 "usage: probe show EXE | version FILE | products UPGRADE-CODE | shortcut LNK | record FILE | "
                 "manifest FILE\n");
    return 2;
}
