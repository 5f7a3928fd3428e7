// Win32: a file's alternate data streams, listed with NtQueryInformationFile and opened
// relative to the file's own handle.
#include <vector>

#include "answers.h"
#include "internal.h"
#include "common/stream_list.h"
#include "common/stream_walk.h"

namespace plat {

using namespace win32;

// ---------------------------------------------------------------- streams

namespace win32 {
typedef NTSTATUS(NTAPI* QueryInformationFileFn)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
}  // namespace win32

namespace win32 {
// A stream below its file's handle; a test build on a system that cannot open one so stands
// in for the open (answers.h).
NTSTATUS OpenBelow(HANDLE file, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE* h,
                   ULONG disposition = FILE_OPEN) {
    void* opened = nullptr;
    NTSTATUS status = sys::OpenStreamBelow(file, name.c_str(), access, disposition, options, &opened);
    *h = status >= 0 ? static_cast<HANDLE>(opened) : nullptr;
    return status;
}

// The answers of a file system that keeps no streams: Wine's (not implemented), FAT's
// (invalid parameter or device request) and a system without the class at all.
bool NoStreamsKept(NTSTATUS status) {
    return status == static_cast<NTSTATUS>(0xC0000002L) ||  // STATUS_NOT_IMPLEMENTED
           status == static_cast<NTSTATUS>(0xC0000003L) ||  // STATUS_INVALID_INFO_CLASS
           status == static_cast<NTSTATUS>(0xC000000DL) ||  // STATUS_INVALID_PARAMETER
           status == static_cast<NTSTATUS>(0xC0000010L);    // STATUS_INVALID_DEVICE_REQUEST
}
}  // namespace win32

StreamQuery LookupStreamQuery() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return nullptr;
    return reinterpret_cast<StreamQuery>(GetProcAddress(ntdll, "NtQueryInformationFile"));
}

Status QueryStreams(StreamQuery q, Folder, Object o, StreamList* list) {
    list->length = 0;
    list->data = nullptr;
    if (!q) return Fail(ENOSYS);
    // A list that does not fit is asked for again with twice the room: a stream left out of
    // the list would never be overwritten.
    const NTSTATUS kBufferOverflow = static_cast<NTSTATUS>(0x80000005);
    const NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
    for (size_t room = kStreamListBytes; room <= kStreamListLimit; room *= 2) {
        list->data = static_cast<unsigned char*>(Alloc(room));
        if (!list->data) return Fail(ENOMEM);
        IO_STATUS_BLOCK io = {};
        uint32_t written = 0;
        NTSTATUS status = sys::QueryStreamList(q, o->handle, list->data, static_cast<uint32_t>(room), &written);
        io.Information = written;
        if (status == kBufferOverflow || status == kBufferTooSmall) {
            Free(list->data);
            list->data = nullptr;
            continue;
        }
        if (status < 0) return NoStreamsKept(status) ? Status() : FailNt(status);
        // Only what the query wrote is a list: the rest of the buffer was never filled.
        if (io.Information > room) return Fail(EIO);
        list->length = io.Information;
        return {};
    }
    return Fail(E2BIG);
}

void FreeStreamList(StreamList* list) {
    Free(list->data);
    list->data = nullptr;
    list->length = 0;
}

namespace win32 {
struct WideCall {
    StreamFn fn;
    void* ctx;
};
void CallWide(const char16_t* stream, void* ctx) {
    WideCall* call = static_cast<WideCall*>(ctx);
    call->fn(reinterpret_cast<const wchar_t*>(stream), call->ctx);
}
}  // namespace win32

// A stream is opened relative to its file's handle: the file's name plays no part.
void ForEachStream(const StreamList& list, const char*, StreamFn fn, void* ctx) {
    if (!list.data || list.length == 0) return;
    WideCall call = {fn, ctx};
    WalkStreamInformation(list.data, list.length, u"", CallWide, &call);
}

// The names are the UTF-16 units of ":name:$DATA", kept as bytes.
Status ListStreams(Folder f, Object o, const char* fileName, std::vector<std::string>* names) {
    names->clear();
    // Without the system's query no stream can be listed, nor reached by this program.
    StreamQuery query = LookupStreamQuery();
    if (!query) return {};
    return CollectStreams(query, f, o, fileName, names);
}

namespace win32 {
// The stream's name as a name below the file's own handle: only ":name:$DATA", since anything
// else would reach another object.
Status StreamName(const std::string& bytes, std::wstring* name) {
    const size_t n = bytes.size() / sizeof(wchar_t);
    if (bytes.size() % sizeof(wchar_t) != 0 || n < 2 || n >= kStreamPathChars) return Fail(EINVAL);
    try {
        name->resize(n);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    std::memcpy(&(*name)[0], bytes.data(), bytes.size());
    if ((*name)[0] != L':') return Fail(EINVAL);
    for (size_t i = 0; i < n; ++i)
        if (IsSep((*name)[i]) || (*name)[i] == 0) return Fail(EINVAL);
    return {};
}
}  // namespace win32

Status OpenStream(Folder, Object o, const std::string& bytes, bool forWriting, int* fd) {
    *fd = -1;
    if (o->throughLink) return Fail(ELOOP);
    std::wstring name;
    if (Status bad = StreamName(bytes, &name); !bad.ok()) return bad;
    Handle h;
    // Writing takes reading too: a compressed stream is made plain through this handle first.
    ACCESS_MASK access = forWriting ? FILE_GENERIC_READ | FILE_GENERIC_WRITE : FILE_GENERIC_READ;
    NTSTATUS status =
        OpenBelow(o->handle, name, access, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, h.Receive());
    if (status < 0) return FailNt(status);
    return ToDescriptor(std::move(h), (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY, fd);
}

// The stream is deleted by a handle of its own, opened below the file's handle, and only once
// that handle is seen to be on the file this erase opened.
Status RemoveListedStream(Folder, Object o, const std::string& bytes) {
    if (o->throughLink) return Fail(ELOOP);
    std::wstring name;
    if (Status bad = StreamName(bytes, &name); !bad.ok()) return bad;
    Handle h;
    NTSTATUS status = OpenBelow(o->handle, name, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                                FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, h.Receive());
    if (status < 0) return FailNt(status);
    ObjectInfo seen;
    Status r = DescribeHandle(h, &seen);
    if (r.ok() && !SameObject(seen.id, o->id)) r = Status::Of(kChanged, ENOENT);
    if (r.ok()) r = MarkForDeletion(h);
    return r;
}

bool HasNamedStreams(Folder, Object o) {
    if (o->throughLink) return false;
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(o->handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return false;
    flags = sys::TellVolumeFlags(flags);
    return (flags & FILE_NAMED_STREAMS) != 0;
}

Status CreateStream(Folder, Object o, const char*, int* fd, std::string* made) {
    *fd = -1;
    if (o->throughLink) return Fail(ELOOP);
    // A one-letter name keeps the attribute's header short, so its value reaches further
    // into the record; a name still there from before is passed over.
    for (const char* c = "0123456789abcdefghijklmnopqrstuvwxyz"; *c; ++c) {
        std::wstring name = std::wstring(L":") + static_cast<wchar_t>(*c) + L":$DATA";
        Handle h;
        NTSTATUS status = OpenBelow(o->handle, name, FILE_GENERIC_WRITE,
                                    FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, h.Receive(), FILE_CREATE);
        if (status == static_cast<NTSTATUS>(0xC0000035)) continue;  // STATUS_OBJECT_NAME_COLLISION
        if (status < 0) return FailNt(status);
        if (made) made->assign(1, *c);
        return ToDescriptor(std::move(h), _O_WRONLY | _O_BINARY, fd);
    }
    return Fail(EEXIST);
}

Status RemoveStream(Folder, Object o, const char*, const std::string& made) {
    if (o->throughLink || made.size() != 1) return Fail(EINVAL);
    std::wstring name = std::wstring(L":") + static_cast<wchar_t>(made[0]) + L":$DATA";
    Handle h;
    NTSTATUS status =
        OpenBelow(o->handle, name, DELETE | SYNCHRONIZE, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, h.Receive());
    if (status < 0) return FailNt(status);
    return MarkForDeletion(h);
}

}  // namespace plat
