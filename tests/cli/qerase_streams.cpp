// qerase.exe as the forensic suite runs it under Wine on an NTFS volume that ntfs-3g mounts
// with its Windows stream interface: the same command line on the test build's seam, with the
// three answers Wine cannot give (answers.h). Wine keeps no stream list and never reports the
// volume's named-streams flag, and it opens a stream only by its full path ("f:name"), never
// relative to its file's handle. Everything else (the overwrite of each stream through its
// own handle, its cut, its removal by disposition, the record-tail fill) runs as it would on
// Windows, on the volume's real streams.
//
// The lists are the volume's own, read on the Linux side just before the run (ntfs-3g's
// ntfs.streams.list) into the file that QUELM_STREAM_LISTS names: for each file its Windows
// path, then each of its stream names, each ended by a NUL, and an empty field after the
// last name. Without that variable the program answers as Wine does.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "seam.h"
#include "cli.h"

namespace {

const NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
const NTSTATUS kNotListed = static_cast<NTSTATUS>(0xC0000184);  // STATUS_INVALID_DEVICE_STATE

std::map<std::wstring, std::vector<std::wstring>> g_lists;

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

std::wstring Upper(std::wstring s) {
    if (!s.empty()) CharUpperBuffW(&s[0], static_cast<DWORD>(s.size()));
    return s;
}

// Fails loudly: a run meant to see the volume's streams must not quietly see none.
bool LoadLists(const wchar_t* file) {
    FILE* f = _wfopen(file, L"rb");
    if (!f) return false;
    std::string data;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) data.append(block, n);
    fclose(f);
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find('\0', at);
        if (end == std::string::npos) return false;
        fields.push_back(data.substr(at, end - at));
        at = end + 1;
    }
    for (size_t i = 0; i < fields.size();) {
        if (fields[i].empty()) return false;
        std::vector<std::wstring>& names = g_lists[Upper(Wide(fields[i]))];
        for (++i; i < fields.size() && !fields[i].empty(); ++i) names.push_back(Wide(fields[i]));
        if (i == fields.size()) return false;  // the empty field after the last name
        ++i;
    }
    return true;
}

// The open file's DOS path ("Z:\...") as Wine keeps it for the handle, renames included.
bool PathOf(HANDLE file, std::wstring* path) {
    wchar_t buffer[32768];
    DWORD n = GetFinalPathNameByHandleW(file, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= 32768) return false;
    path->assign(buffer, n);
    if (path->compare(0, 4, L"\\\\?\\") == 0) path->erase(0, 4);
    return true;
}

bool SameFile(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& want) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION seen;
    bool same = GetFileInformationByHandle(h, &seen) && seen.dwVolumeSerialNumber == want.dwVolumeSerialNumber &&
                seen.nFileIndexHigh == want.nFileIndexHigh && seen.nFileIndexLow == want.nFileIndexLow;
    CloseHandle(h);
    return same;
}

// The file's path now. Wine keeps the path a handle was opened with even after the file was
// renamed through another handle (the random rename), where Windows follows the file: then the
// file is looked for by its id in the folder it was in. A stream must never be opened by a
// name that now reaches another file, or nothing: ntfs-3g would make a file of that name.
bool CurrentPath(HANDLE file, std::wstring* path) {
    BY_HANDLE_FILE_INFORMATION want;
    if (!GetFileInformationByHandle(file, &want) || !PathOf(file, path)) return false;
    if (SameFile(*path, want)) return true;
    const size_t slash = path->rfind(L'\\');
    if (slash == std::wstring::npos) return false;
    const std::wstring folder = path->substr(0, slash + 1);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (SameFile(folder + name, want)) {
            *path = folder + name;
            found = true;
        }
    } while (!found && FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

// Wine hands the stream's name to the file system as it is: ":name:$DATA" would make a stream
// named "name:$DATA". The type is the only one a stream has on NTFS, so it goes.
std::wstring PlainStreamName(const wchar_t* name) {
    std::wstring s(name);
    const std::wstring type = L":$DATA";
    if (s.size() > type.size() && Upper(s.substr(s.size() - type.size())) == type) s.resize(s.size() - type.size());
    return s;
}

NTSTATUS OpenByPath(const std::wstring& dosPath, ACCESS_MASK access, ULONG disposition, ULONG options, HANDLE* h) {
    std::wstring nt = L"\\??\\" + dosPath;
    UNICODE_STRING us;
    us.Buffer = &nt[0];
    us.Length = us.MaximumLength = static_cast<USHORT>(nt.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK io = {};
    *h = nullptr;
    return NtCreateFile(h, access, &oa, &io, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        disposition, options, nullptr, 0);
}

int32_t StreamOpen(void* file, const wchar_t* name, uint32_t access, uint32_t disposition, uint32_t options,
                   void** stream) {
    std::wstring path;
    if (!CurrentPath(static_cast<HANDLE>(file), &path)) return static_cast<NTSTATUS>(0xC0000034);
    HANDLE h = nullptr;
    NTSTATUS status = OpenByPath(path + PlainStreamName(name), access, disposition, options, &h);
    if (status >= 0) *stream = h;
    return status;
}

int64_t StreamSize(const std::wstring& path) {
    HANDLE h = nullptr;
    if (OpenByPath(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, &h) < 0) return 0;
    LARGE_INTEGER size = {};
    GetFileSizeEx(h, &size);
    CloseHandle(h);
    return size.QuadPart;
}

// The list as FileStreamInformation writes it: the main data "::$DATA" first, then each
// stream, every entry 8-byte aligned.
int32_t StreamList(void* file, void* buffer, uint32_t room, uint32_t* written) {
    *written = 0;
    std::wstring path;
    if (!PathOf(static_cast<HANDLE>(file), &path)) return kNotListed;
    auto found = g_lists.find(Upper(path));
    if (found == g_lists.end()) {
        fwprintf(stderr, L"qerase_streams: no stream list for %ls\n", path.c_str());
        return kNotListed;
    }
    std::vector<std::wstring> entries;
    std::vector<int64_t> sizes;
    LARGE_INTEGER mainSize = {};
    GetFileSizeEx(static_cast<HANDLE>(file), &mainSize);
    entries.push_back(L"::$DATA");
    sizes.push_back(mainSize.QuadPart);
    for (const std::wstring& name : found->second) {
        entries.push_back(L":" + name + L":$DATA");
        sizes.push_back(StreamSize(path + L":" + name));
    }
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t at = 0, last = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        at = (at + 7) & ~static_cast<size_t>(7);
        const size_t bytes = entries[i].size() * sizeof(wchar_t);
        const size_t length = offsetof(FILE_STREAM_INFO, StreamName) + bytes;
        if (at + length > room) return kBufferOverflow;
        FILE_STREAM_INFO* entry = reinterpret_cast<FILE_STREAM_INFO*>(out + at);
        entry->NextEntryOffset = 0;
        entry->StreamNameLength = static_cast<DWORD>(bytes);
        entry->StreamSize.QuadPart = sizes[i];
        entry->StreamAllocationSize.QuadPart = (sizes[i] + 4095) / 4096 * 4096;
        std::memcpy(entry->StreamName, entries[i].data(), bytes);
        if (i > 0) reinterpret_cast<FILE_STREAM_INFO*>(out + last)->NextEntryOffset = static_cast<DWORD>(at - last);
        last = at;
        at += length;
    }
    *written = static_cast<uint32_t>(at);
    return 0;
}

void NamedStreams(uint32_t* flags) { *flags |= FILE_NAMED_STREAMS; }

}  // namespace

int main(int argc, char** argv) {
    const wchar_t* lists = _wgetenv(L"QUELM_STREAM_LISTS");
    if (lists && *lists) {
        try {
            if (!LoadLists(lists)) {
                fwprintf(stderr, L"qerase_streams: cannot read the stream lists in %ls\n", lists);
                return 70;
            }
        } catch (const std::bad_alloc&) {
            return 71;
        }
        plat::g_answers.streamList = StreamList;
        plat::g_answers.volumeFlags = NamedStreams;
        plat::g_answers.streamOpen = StreamOpen;
    }
    return cli::Main(argc, argv);
}
