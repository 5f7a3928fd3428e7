// Win32: one object below a folder, opened to be looked at, then its data, its rename by
// handle and its removal, each checked against the object first opened.
#include "internal.h"

namespace plat {

using namespace win32;

// ---------------------------------------------------------------- one object below a folder

Status OpenObject(Folder f, const char* name, Object* out, ObjectInfo* info) {
    *out = nullptr;
    std::wstring wide;
    if (Status failed = ToChildName(name, &wide); !failed.ok()) return failed;
    Handle h;
    NTSTATUS status = OpenRelative(f->handle, wide, kLookAccess, kRelativeOptions, h.Receive());
    if (status < 0) return FailNt(status);
    ObjectInfo now;
    bool reached = false;
    Status r = DescribeHandle(h, &now);
    if (r.ok()) r = ReachedByName(f->handle, wide, h, &reached);
    if (!r.ok()) return r;
    ObjectState* o = new (std::nothrow) ObjectState();
    if (!o) return Fail(ENOMEM);
    o->handle = std::move(h);
    o->id = now.id;
    o->throughLink = !reached;
    if (o->throughLink) now.kind = kObjectLink;
    *out = o;
    *info = now;
    return {};
}

Status Describe(Object o, ObjectInfo* info) {
    ObjectInfo now;
    if (Status failed = DescribeHandle(o->handle, &now); !failed.ok()) return failed;
    if (o->throughLink) now.kind = kObjectLink;
    *info = now;
    return {};
}

namespace win32 {

// The object opened again, relative to its own handle, with `access`; the same object or
// nothing. Done with *out, kChanged when the open reached another object, or kFailed.
Status ReopenChecked(Object o, ACCESS_MASK access, Handle* out) {
    Handle h;
    NTSTATUS status = OpenRelative(o->handle, std::wstring(), access, kRelativeOptions, h.Receive());
    if (status < 0) return FailNt(status);
    // Windows opens the object itself again; Wine opens its path, which may lead elsewhere.
    ObjectInfo now;
    if (Status failed = DescribeHandle(h, &now); !failed.ok()) return failed;
    if (!SameObject(now.id, o->id)) return Status::Of(kChanged, ENOENT);
    *out = std::move(h);
    return {};
}

// The user chose the file, read-only or not; Windows refuses to open a read-only file's data
// for writing (Wine run as root does not), so the attribute goes first, through a handle on
// the object itself. Done with *h (null when the file was not read-only) and the
// attributes to give back should the data open fail; kChanged or kFailed.
Status ClearReadOnly(Object o, Handle* h, DWORD* attributes) {
    h->Attach(nullptr);
    ObjectInfo now;
    DWORD attrs = 0;
    if (Status failed = DescribeHandle(o->handle, &now, &attrs); !failed.ok()) return failed;
    if (!(attrs & FILE_ATTRIBUTE_READONLY)) return {};
    Handle writer;
    Status r = ReopenChecked(o, FILE_WRITE_ATTRIBUTES | kLookAccess, &writer);
    // Wine asks for write permission on the Linux file for attribute access, which a
    // read-only file lacks, yet sets attributes through a handle without it.
    if (r.outcome() == kFailed && r.error() == EACCES) r = ReopenChecked(o, kLookAccess, &writer);
    if (!r.ok()) return r;
    NTSTATUS status = SetAttributes(writer, attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), SystemSetInformation);
    if (status < 0) return FailNt(status);
    *h = std::move(writer);
    *attributes = attrs;
    return {};
}

}  // namespace win32

Status OpenData(Object o, int* fd) {
    *fd = -1;
    ObjectInfo now;
    if (Status failed = Describe(o, &now); !failed.ok()) return failed;
    if (now.kind != kObjectFile)
        return Fail(now.kind == kObjectFolder ? EISDIR : now.kind == kObjectLink ? ELOOP : ENXIO);
    Handle attributes;
    DWORD readOnly = 0;
    Status cleared = ClearReadOnly(o, &attributes, &readOnly);
    if (!cleared.ok()) return cleared;
    Handle h(ReOpenFile(o->handle, GENERIC_WRITE, kShareAll, 0));
    if (!h.Valid()) {
        Status failed = FailLastWin32();
        // The file stays as it was found.
        if (attributes.Valid()) SetAttributes(attributes, readOnly, SystemSetInformation);
        return failed;
    }
    attributes.Attach(nullptr);
    // Windows reopens the object itself; Wine opens the path it keeps for the handle again,
    // which may reach another object by now, and a fresh look at the first handle may follow
    // that path too. So the new handle must be the object that was opened and checked.
    ObjectInfo reopened;
    if (Status failed = DescribeHandle(h, &reopened); !failed.ok()) return failed;
    if (reopened.kind != kObjectFile || !SameObject(reopened.id, o->id)) return Status::Of(kChanged, ENOENT);
    return ToDescriptor(std::move(h), _O_WRONLY | _O_BINARY, fd);
}

namespace win32 {

// Whether `name` in the folder still reaches the object. Done when it does, kChanged
// when it reaches another object or nothing, kFailed when that cannot be learned.
Status StillNamed(Folder f, Object o, const std::wstring& name) {
    ObjectId id;
    bool found = false;
    Status r = Identify(f->handle, name, &id, &found);
    if (!r.ok()) return r;
    if (found && SameObject(id, o->id)) return {};
    return Status::Of(kChanged, ENOENT);
}

// The object opened again with delete access: an open relative to its own handle with an
// empty name. Done with o->deleter, kChanged when the open reached another object, or
// kFailed (another process holding the object without sharing deletion, among others).
Status DeleteAccess(Object o) {
    if (o->deleter) return {};
    // A read-only object may need its attribute cleared before it can be removed: the handle
    // that removes it asks for that right too (Wine refuses it on a read-only file, yet
    // clears the attribute through a handle without it).
    ObjectInfo seen;
    DWORD attrs = 0;
    if (Status failed = DescribeHandle(o->handle, &seen, &attrs); !failed.ok()) return failed;
    Status r = Status::Failed(0);
    if (attrs & FILE_ATTRIBUTE_READONLY) r = ReopenChecked(o, kDeleteAccess | FILE_WRITE_ATTRIBUTES, &o->deleter);
    if (r.outcome() == kFailed) r = ReopenChecked(o, kDeleteAccess, &o->deleter);
    return r;
}

// Readies the object for its removal before anything is renamed: what could not then be
// removed keeps its name. Done, or kFailed.
Status ReadyRemoval(Object o) {
    if (o->readOnlyCleared) return {};
    ObjectInfo now;
    DWORD attrs = 0;
    if (Status failed = DescribeHandle(o->deleter, &now, &attrs); !failed.ok()) return failed;
    bool cleared = false;
    NTSTATUS status = PrepareRemoval(o->deleter, attrs, SystemSetInformation, &cleared);
    if (status < 0) return FailNt(status);
    if (cleared) o->readOnlyCleared = attrs;
    return {};
}

// Gives back a read-only attribute that ReadyRemoval cleared, when the object stays.
void KeepReadOnly(Object o) {
    if (!o->readOnlyCleared) return;
    SetAttributes(o->deleter, o->readOnlyCleared, SystemSetInformation);
    o->readOnlyCleared = 0;
}

}  // namespace win32

namespace win32 {
// Whether the handle's volume takes a rename only as a bare name. A volume that does not say
// keeps the form with a root folder.
bool RenamesBare(HANDLE h) {
    struct {
        DWORD deviceType;
        ULONG characteristics;
    } device = {};
    IO_STATUS_BLOCK io = {};
    if (NtQueryVolumeInformationFile(h, &io, &device, sizeof device, kFileFsDeviceInformation) < 0) return false;
    return RenamesWithoutRoot(device.deviceType, device.characteristics);
}

// Gives the handle's object the name `to` in the folder, never replacing anything. Returns
// the NT status; STATUS_NO_MEMORY when the request cannot be made.
NTSTATUS RenameHandle(HANDLE h, HANDLE folder, const std::wstring& to) {
    size_t bytes = to.size() * sizeof(wchar_t);
    ULONG size = static_cast<ULONG>(FIELD_OFFSET(FILE_RENAME_INFO, FileName) + bytes);
    FILE_RENAME_INFO* ri = static_cast<FILE_RENAME_INFO*>(calloc(1, size + sizeof(wchar_t)));
    if (!ri) return static_cast<NTSTATUS>(0xC0000017L);
    ri->ReplaceIfExists = FALSE;
    // A share's server takes the new name only bare, renamed in the object's own folder;
    // everywhere else the name is placed relative to the folder that was checked.
    ri->RootDirectory = RenamesBare(h) ? nullptr : folder;
    ri->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(ri->FileName, to.data(), bytes);
    // The NT call: Wine's SetFileInformationByHandle reads the new name as a path of its own
    // and loses RootDirectory.
    IO_STATUS_BLOCK io = {};
    NTSTATUS status = NtSetInformationFile(h, &io, ri, size, kFileRenameInformation);
    free(ri);
    return status;
}
}  // namespace win32

// A name being deleted, or one this process may not open, refuses the rename with a reason
// that does not tell it is taken: the caller asks NameExists first.
const bool kRenameTellsTaken = false;

Status sys::RenameObject(Folder f, Object o, const char* oldName, const char* newName) {
    std::wstring from, to;
    if (Status failed = ToChildName(oldName, &from); !failed.ok()) return failed;
    if (Status failed = ToChildName(newName, &to); !failed.ok()) return failed;
    if (o->throughLink) return Fail(ELOOP);
    Status r = DeleteAccess(o);
    if (r.ok()) r = ReadyRemoval(o);
    // The name is looked at last, just before the rename: Wine renames the path it stored at
    // the open, and a folder above swapped for a link since would lead that path outside. The
    // look opens the name anew, so the path Wine stores for it shows where it leads now.
    if (r.ok()) {
        r = StillNamed(f, o, from);
        if (!r.ok()) KeepReadOnly(o);
    }
    if (!r.ok()) return r;
    RaceCheckpoint(kRaceInRename, oldName);
    NTSTATUS status = RenameHandle(o->deleter, f->handle, to);
    if (status < 0) {
        KeepReadOnly(o);
        return FailNt(status);
    }
    // The object is still the one the handle holds, whatever id the rename gave it (FAT
    // derives the id from the name's place). But Wine renames the path it keeps for the
    // handle, and whatever was swapped in under the old name meanwhile has moved instead: the
    // new name must reach the handle's object, or the move is undone and that object left alone.
    ObjectInfo now;
    ObjectId named = {0, 0};
    bool found = false;
    r = DescribeHandle(o->deleter, &now);
    if (r.ok()) r = Identify(f->handle, to, &named, &found);
    if (r.ok() && found && SameObject(named, now.id)) {
        o->id = now.id;
        return {};
    }
    // The move is undone only through the new name's own object. Wine's handle on the moved
    // object keeps the path a link there points to, and a rename by it would bring the link's
    // target into this folder; a link moved here keeps the random name instead.
    Handle moved;
    NTSTATUS there = OpenRelative(f->handle, to, kDeleteAccess, kRelativeOptions, moved.Receive());
    if (there >= 0) {
        bool reached = false;
        if (ReachedByName(f->handle, to, moved, &reached).ok() && reached) RenameHandle(moved, f->handle, from);
    } else if (NotFound(there)) {
        // Nothing came here: Wine's stored paths of this handle and of the folder led through a
        // link swapped in above since the look, and what the rename moved lies beyond it. The
        // same handle and folder, renamed back, take the same paths and give it its name again.
        RenameHandle(o->deleter, f->handle, from);
    }
    KeepReadOnly(o);
    return Status::Of(kChanged, ENOENT);
}

namespace win32 {
// Marks the object for deletion when its last handle closes. Done, or kFailed (a folder
// that is not empty says so here).
Status MarkForDeletion(HANDLE h) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) ? Status() : FailLastWin32();
}

}  // namespace win32

Status RemoveObject(Folder f, Object o, const char* name) {
    std::wstring wide;
    if (Status failed = ToChildName(name, &wide); !failed.ok()) return failed;
    if (o->throughLink) return Fail(ELOOP);
    Status r = StillNamed(f, o, wide);
    if (r.ok()) r = DeleteAccess(o);
    if (r.ok()) r = ReadyRemoval(o);
    if (!r.ok()) return r;
    ObjectInfo now;
    DWORD attrs = 0;
    if (Status failed = DescribeHandle(o->deleter, &now, &attrs); !failed.ok()) return failed;
    RaceCheckpoint(kRaceInRemove, name);
    NTSTATUS status = MarkForRemoval(o->deleter, attrs, SystemSetInformation);
    if (status < 0) {
        KeepReadOnly(o);
        return FailNt(status);
    }
    // The names that stay keep the attribute: it belongs to the data they still reach.
    if (now.links >= 2) KeepReadOnly(o);
    return {};
}

void CloseObject(Object o) {
    // Its owners close both handles as the state goes.
    delete o;
}

namespace win32 {
HANDLE ObjectHandle(Object o, ObjectId* id) {
    *id = o->id;
    return o->throughLink ? nullptr : static_cast<HANDLE>(o->handle);
}
HANDLE FolderHandle(Folder f) { return f->handle; }
}  // namespace win32

}  // namespace plat
