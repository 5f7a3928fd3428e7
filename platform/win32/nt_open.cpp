// Win32: opens relative to a folder's handle, the check that such an open reached the name
// itself rather than a link's target, and descriptors of the run time over handles.
#include "internal.h"

namespace plat {

using namespace win32;

namespace win32 {
// ---------------------------------------------------------------- relative opens

// Opens `name` relative to the folder handle. Returns the NT status; *out is null on failure.
NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE* out,
                      ULONG disposition) {
    UNICODE_STRING us;
    us.Buffer = const_cast<wchar_t*>(name.c_str());
    us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, 0, folder, nullptr);
    IO_STATUS_BLOCK io = {};
    *out = nullptr;
    NTSTATUS status = NtCreateFile(out, access, &oa, &io, nullptr, 0, kShareAll, disposition, options, nullptr, 0);
    if (status < 0) *out = nullptr;
    return status;
}

// Wine reports the path of an object whose name ends in dots or blanks without them ("name."
// as "name"). Such a report stands for the name itself only when the trimmed name does not
// reach this very object, as it would had the open come through a link to it. Done with
// *itself as ReachedByName's *reached, or kFailed when that cannot be learned.
Status TrimmedReport(HANDLE folder, const std::wstring& name, const wchar_t* reported, size_t n, HANDLE h,
                     bool* itself) {
    *itself = false;
    size_t keep = name.find_last_not_of(L". ");
    if (keep == std::wstring::npos || keep + 1 == name.size() || n != keep + 1 ||
        CompareStringOrdinal(reported, static_cast<int>(n), name.c_str(), static_cast<int>(n), TRUE) != CSTR_EQUAL)
        return {};
    std::wstring trimmed;
    try {
        trimmed.assign(name, 0, n);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    Handle other;
    NTSTATUS status = OpenRelative(folder, trimmed, kLookAccess, kRelativeOptions, other.Receive());
    if (NotFound(status)) {
        *itself = true;
        return {};
    }
    if (status < 0) return FailNt(status);
    ObjectInfo a, b;
    Status r = DescribeHandle(h, &a);
    if (r.ok()) r = DescribeHandle(other, &b);
    if (!r.ok()) return r;
    *itself = !SameObject(a.id, b.id);
    return {};
}

// What `name` in the folder reaches now: done with *found true and *id when it is an object
// reached by the name itself, false when nothing is there or only a link's target could be
// reached; kFailed otherwise.
Status Identify(HANDLE folder, const std::wstring& name, ObjectId* id, bool* found) {
    *found = false;
    Handle h;
    NTSTATUS status = OpenRelative(folder, name, kLookAccess, kRelativeOptions, h.Receive());
    if (NotFound(status)) return {};
    if (status < 0) return FailNt(status);
    ObjectInfo info;
    Status r = DescribeHandle(h, &info);
    if (r.ok()) r = ReachedByName(folder, name, h, found);
    if (r.ok() && *found) *id = info.id;
    return r;
}

// Makes a CRT descriptor own the handle. Done with *fd, or kFailed (the handle closed).
Status ToDescriptor(Handle h, int flags, int* fd) {
    errno = 0;
    *fd = _open_osfhandle(reinterpret_cast<intptr_t>(static_cast<HANDLE>(h)), flags);
    if (*fd < 0) {
        *fd = -1;
        // A table with no room left tells nothing else.
        return Fail(errno ? errno : EMFILE);
    }
    // The descriptor closes the handle now.
    (void)h.Release();
    return {};
}

}  // namespace win32

namespace win32 {
Status ChildName(const char* name, std::wstring* out) { return ToChildName(name, out); }
Status AdoptHandle(Handle h, int flags, int* fd) { return ToDescriptor(std::move(h), flags, fd); }
}  // namespace win32

}  // namespace plat
