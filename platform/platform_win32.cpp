// Win32 implementation of the platform layer: the C run time's descriptors and the
// system calls the erase needs, in their ANSI forms.
#include <windows.h>
#include <winternl.h>
#include <fcntl.h>
#include <direct.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "stream_walk.h"

namespace plat {

const char kSep = '\\';
Hooks g_hooks = {};

int OpenWrite(const char* path, int* fd) {
    *fd = -1;
    return _sopen_s(fd, path, _O_WRONLY | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0 ? 0 : -1;
}

int Write(int fd, const void* data, unsigned n) {
    if (g_hooks.write) return g_hooks.write(fd, data, n);
    return _write(fd, data, n);
}

int Read(int fd, void* data, unsigned n) { return _read(fd, data, n); }

int64_t Seek(int fd, int64_t offset) {
    if (g_hooks.seek) return g_hooks.seek(fd, offset);
    return _lseeki64(fd, offset, SEEK_SET);
}

FlushResult Flush(int fd) {
    if (g_hooks.flush) return g_hooks.flush(fd);
    _doserrno = 0;
    if (_commit(fd) == 0) return kFlushOk;
    // FlushFileBuffers' own code: a device or pipe that cannot be flushed loses nothing.
    unsigned long code = _doserrno;
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_HANDLE)
        return kFlushUnsupported;
    return kFlushFailed;
}

int TruncateToZero(int fd) {
    if (g_hooks.truncate) return g_hooks.truncate(fd);
    return _chsize(fd, 0) == 0 ? 0 : -1;
}

int Close(int fd) { return _close(fd) == 0 ? 0 : -1; }

int StatPath(const char* path, PathStatus* st) {
    if (!path) return -1;
    DWORD attrs = GetFileAttributesA(path);
    bool link = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
    struct _stat64 s;
    if (_stat64(path, &s) != 0) {
        // A link whose target is gone still exists as a link.
        if (!link) return -1;
        st->isLink = true;
        st->isRegular = false;
        st->isDirectory = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
        st->size = 0;
        return 0;
    }
    st->isLink = link;
    st->isRegular = !link && (s.st_mode & _S_IFREG) != 0;
    st->isDirectory = (s.st_mode & _S_IFDIR) != 0;
    st->size = s.st_size;
    return 0;
}

// The run time's rename never replaces an existing object.
int RenameNoReplace(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -1; }

int RemoveFile(const char* path) { return remove(path) == 0 ? 0 : -1; }

int RemoveDir(const char* path) { return _rmdir(path) == 0 ? 0 : -1; }

int LinkCount(const char* path) {
    // Attribute access with full sharing: the count is learned even while another process
    // holds the file open for writing.
    HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok ? static_cast<int>(info.nNumberOfLinks) : -1;
}

// ---------------------------------------------------------------- enumeration

namespace {
void Copy(const WIN32_FIND_DATAA& w, FindData* data) {
    data->attributes = w.dwFileAttributes;
    std::memcpy(data->name, w.cFileName, sizeof data->name);
    data->name[sizeof data->name - 1] = 0;
}
}  // namespace

FindHandle FindFirst(const char* pattern, FindData* data) {
    WIN32_FIND_DATAA w;
    HANDLE h = FindFirstFileA(pattern, &w);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    Copy(w, data);
    return h;
}

int FindNext(FindHandle h, FindData* data) {
    WIN32_FIND_DATAA w;
    if (FindNextFileA(static_cast<HANDLE>(h), &w) != 1) return 0;
    Copy(w, data);
    return 1;
}

void FindClose(FindHandle h) { ::FindClose(static_cast<HANDLE>(h)); }

// ---------------------------------------------------------------- streams

namespace {
typedef LONG(NTAPI* QueryInformationFileFn)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
const ULONG kFileStreamInformation = 22;
}  // namespace

StreamQuery LookupStreamQuery() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll) return nullptr;
    return reinterpret_cast<StreamQuery>(GetProcAddress(ntdll, "NtQueryInformationFile"));
}

int QueryStreams(StreamQuery q, const char* path, StreamList* list) {
    list->length = 0;
    list->data = static_cast<unsigned char*>(Alloc(kStreamListBytes));
    if (!list->data || !q) return -1;
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    IO_STATUS_BLOCK io = {};
    QueryInformationFileFn fn = reinterpret_cast<QueryInformationFileFn>(q);
    LONG status = fn(h, &io, list->data, kStreamListBytes, kFileStreamInformation);
    CloseHandle(h);
    if (status < 0) return -1;  // Wine answers STATUS_NOT_IMPLEMENTED: no streams to walk
    list->length = kStreamListBytes;
    if (io.Information > 0 && io.Information < kStreamListBytes) list->length = io.Information;
    return 0;
}

void FreeStreamList(StreamList* list) {
    Free(list->data);
    list->data = nullptr;
    list->length = 0;
}

namespace {
struct WideCall {
    StreamFn fn;
    void* ctx;
};
void CallWide(const char16_t* streamPath, void* ctx) {
    WideCall* call = static_cast<WideCall*>(ctx);
    call->fn(reinterpret_cast<const wchar_t*>(streamPath), call->ctx);
}
}  // namespace

void ForEachStream(const StreamList& list, const char* path, StreamFn fn, void* ctx) {
    if (!list.data || list.length == 0) return;
    wchar_t base[kStreamPathChars];
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, base, kStreamPathChars);
    WideCall call = {fn, ctx};
    WalkStreamInformation(list.data, list.length, n > 0 ? reinterpret_cast<const char16_t*>(base) : nullptr,
                          CallWide, &call);
}

int OpenStream(const StreamChar* streamPath, bool forWriting, int* fd) {
    *fd = -1;
    int mode = (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY;
    return _wsopen_s(fd, streamPath, mode, _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------- process

void SeedRandom(uint32_t seed) { srand(seed); }
int Random() { return rand(); }
bool IsAlnumByte(unsigned char c) { return isalnum(c) != 0; }
uint32_t ProcessId() { return GetCurrentProcessId(); }
int64_t TimeNow() { return _time64(nullptr); }

void* Alloc(size_t n) {
    if (g_hooks.alloc) return g_hooks.alloc(n);
    return malloc(n == 0 ? 1 : n);
}

void Free(void* p) { free(p); }

}  // namespace plat
