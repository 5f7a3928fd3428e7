// Win32: the placeholder look through the object's own handle, the process's placeholder
// setting (ntdll) and the sync-root lookup (cldapi), both looked up at run time: neither
// exists before Windows 10, and Wine has neither.
#include <windows.h>

#include <cerrno>
#include <string>

#include "cloud.h"
#include "internal.h"
#include "wtf8.h"

namespace plat {

namespace {

const CHAR kExposePlaceholders = 2;  // PHCM_EXPOSE_PLACEHOLDERS
typedef CHAR(NTAPI* SetPlaceholderModeFn)(CHAR mode);

// cfapi.h's CfGetSyncRootInfoByPath and the two answers it is asked for; the mingw-w64
// headers carry none of them.
typedef HRESULT(WINAPI* SyncRootInfoFn)(LPCWSTR path, int infoClass, PVOID buffer, DWORD length, DWORD* returned);
const int kSyncRootInfoBasic = 0;     // CF_SYNC_ROOT_INFO_BASIC
const int kSyncRootInfoProvider = 2;  // CF_SYNC_ROOT_INFO_PROVIDER
struct SyncRootBasic {
    LARGE_INTEGER syncRootFileId;
};
struct SyncRootProvider {
    int providerStatus;
    WCHAR providerName[256];
    WCHAR providerVersion[256];
};
const DWORD kNotUnderSyncRoot = 390;  // ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT

SyncRootInfoFn SyncRootInfo() {
    // Only the system's own copy: a DLL of that name beside the program or in the current
    // folder is never loaded.
    static HMODULE cldapi = LoadLibraryExW(L"cldapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!cldapi) return nullptr;
    return reinterpret_cast<SyncRootInfoFn>(reinterpret_cast<void*>(GetProcAddress(cldapi, "CfGetSyncRootInfoByPath")));
}

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

// The sync root's file id for a path in one, from the system.
bool SyncRootIdOf(const std::string& path, int64_t* id, void* ctx) {
    SyncRootInfoFn info = *static_cast<SyncRootInfoFn*>(ctx);
    std::wstring wide;
    if (!Wtf8ToWide(path.c_str(), &wide)) return false;
    SyncRootBasic basic = {};
    if (FAILED(info(wide.c_str(), kSyncRootInfoBasic, &basic, sizeof basic, nullptr))) return false;
    *id = basic.syncRootFileId.QuadPart;
    return true;
}

}  // namespace

Status LookCloud(Object o, uint32_t* attributes, uint32_t* reparseTag) {
    *attributes = 0;
    *reparseTag = 0;
    ObjectId id;
    HANDLE h = win32::ObjectHandle(o, &id);
    if (!h) return win32::FailWith(ELOOP);
    FILE_ATTRIBUTE_TAG_INFO ti = {};
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti)) {
        *attributes = ti.FileAttributes;
        *reparseTag = (ti.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ti.ReparseTag : 0;
    } else {
        // A file system without the tag query still gives the attributes, the recall ones among them.
        BY_HANDLE_FILE_INFORMATION bi;
        if (!GetFileInformationByHandle(h, &bi)) return win32::FailWith(win32::ErrnoOf(GetLastError()));
        *attributes = bi.dwFileAttributes;
    }
    sys::TellCloudLook(id, attributes, reparseTag);
    return {};
}

ExposeResult ExposePlaceholders() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    SetPlaceholderModeFn set =
        ntdll ? reinterpret_cast<SetPlaceholderModeFn>(
                  reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlSetProcessPlaceholderCompatibilityMode")))
              : nullptr;
    if (!set) return kNoPlaceholders;
    return set(kExposePlaceholders) < 0 ? kExposeRefused : kExposed;
}

Status sys::FindSyncRoot(const char* path, SyncRoot* root, bool* found) {
    *found = false;
    SyncRootInfoFn info = SyncRootInfo();
    if (!info) return {};
    std::wstring given, full;
    try {
        if (!Wtf8ToWide(path, &given) || given.empty()) return win32::FailWith(EINVAL);
        DWORD need = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
        if (need == 0) return win32::FailWith(win32::ErrnoOf(GetLastError()));
        full.assign(need, L'\0');
        DWORD got = GetFullPathNameW(given.c_str(), need, &full[0], nullptr);
        if (got == 0 || got >= need) return win32::FailWith(got == 0 ? win32::ErrnoOf(GetLastError()) : ENAMETOOLONG);
        full.resize(got);
        while (full.size() > 3 && IsSep(full.back())) full.pop_back();

        SyncRootBasic basic = {};
        HRESULT hr = info(full.c_str(), kSyncRootInfoBasic, &basic, sizeof basic, nullptr);
        if (hr == HRESULT_FROM_WIN32(kNotUnderSyncRoot)) return {};
        if (FAILED(hr))
            return win32::FailWith(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? win32::ErrnoOf(HRESULT_CODE(hr)) : EIO);
        SyncRoot inRoot;
        WideToWtf8(full.c_str(), full.size(), &inRoot.path);
        inRoot.path = SyncRootPath(inRoot.path, basic.syncRootFileId.QuadPart, SyncRootIdOf, &info);
        SyncRootProvider provider = {};
        if (SUCCEEDED(info(full.c_str(), kSyncRootInfoProvider, &provider, sizeof provider, nullptr))) {
            provider.providerName[255] = L'\0';
            WideToWtf8(provider.providerName, wcslen(provider.providerName), &inRoot.provider);
        }
        *root = inRoot;
    } catch (const std::bad_alloc&) {
        return win32::FailWith(ENOMEM);
    }
    *found = true;
    return {};
}

}  // namespace plat
