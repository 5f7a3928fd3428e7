// Win32: the system's root is the root of the volume that holds the Windows folder, and the
// Windows folder itself; both are compared as objects (volume serial number and file id), so
// that another spelling, a short name or a link to either counts too.
#include <windows.h>

#include <cerrno>

#include <string>
#include <vector>

#include "handle.h"
#include "root.h"
#include "wtf8.h"

namespace plat {

namespace {

struct Identity {
    DWORD volume;
    DWORD high, low;
};

// The identity of the object a wide path reaches, links followed.
bool IdentityOf(const std::wstring& path, Identity* id) {
    plat::win32::Handle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.Valid()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    id->volume = info.dwVolumeSerialNumber;
    id->high = info.nFileIndexHigh;
    id->low = info.nFileIndexLow;
    return true;
}

bool Same(const Identity& a, const Identity& b) { return a.volume == b.volume && a.high == b.high && a.low == b.low; }

}  // namespace

namespace {
// 1 for the system's root, 0 for anything else, -1 when the path cannot be looked at.
int RootOf(const char* path) {
    std::wstring wide;
    Identity seen;
    if (!path || !Wtf8ToWide(path, &wide) || !IdentityOf(wide, &seen)) return -1;
    std::vector<wchar_t> windows(MAX_PATH + 1);
    UINT n = GetSystemWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
    if (n >= windows.size()) {
        windows.resize(n + 1);
        n = GetSystemWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
    }
    // Without a Windows folder to compare with, nothing can be told apart from it: refuse.
    if (n == 0 || n >= windows.size()) return 1;
    std::vector<wchar_t> volume(n + 2);
    Identity id;
    if (IdentityOf(windows.data(), &id) && Same(id, seen)) return 1;
    if (GetVolumePathNameW(windows.data(), volume.data(), static_cast<DWORD>(volume.size())) &&
        IdentityOf(volume.data(), &id) && Same(id, seen))
        return 1;
    return 0;
}

}  // namespace

Status IsSystemRoot(const char* path, bool* root) {
    int r = RootOf(path);
    *root = r == 1;
    return r < 0 ? Status::Failed(ENOENT) : Status();
}

}  // namespace plat
