// Win32: folders opened as objects, and their listing through NtQueryDirectoryFile.
#include "internal.h"

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS infoClass, BOOLEAN returnSingleEntry,
                                               PUNICODE_STRING fileName, BOOLEAN restartScan);

namespace plat {

using namespace win32;

// ---------------------------------------------------------------- folders

namespace win32 {

// Takes over the handle of an opened folder. Done with *out, or kFailed (the handle
// closed).
Status MakeFolder(Handle h, uint32_t volume, Folder* out) {
    FolderState* f = new (std::nothrow) FolderState();
    if (!f) return Fail(ENOMEM);
    f->handle = std::move(h);
    f->volume = volume;
    *out = f;
    return {};
}

// The listing classes, most telling first: the 128-bit ids (which ReFS needs), the 64-bit
// ids, and names without ids (id 0: unknown) for file systems that answer neither.
struct ListingForm {
    FILE_INFORMATION_CLASS infoClass;
    ULONG nameOffset, nameLengthOffset, attributesOffset, eaSizeOffset;
    ULONG idOffset;  // 0: no id
    bool wideId;     // a 128-bit id rather than a 64-bit one
};
const ListingForm kListingForms[] = {
    {kFileIdExtdDirectoryInformation, FIELD_OFFSET(FileIdExtdDirInformation, FileName),
     FIELD_OFFSET(FileIdExtdDirInformation, FileNameLength), FIELD_OFFSET(FileIdExtdDirInformation, FileAttributes),
     FIELD_OFFSET(FileIdExtdDirInformation, ReparsePointTag), FIELD_OFFSET(FileIdExtdDirInformation, FileId), true},
    {kFileIdBothDirectoryInformation, FIELD_OFFSET(FILE_ID_BOTH_DIR_INFO, FileName),
     FIELD_OFFSET(FILE_ID_BOTH_DIR_INFO, FileNameLength), FIELD_OFFSET(FILE_ID_BOTH_DIR_INFO, FileAttributes),
     FIELD_OFFSET(FILE_ID_BOTH_DIR_INFO, EaSize), FIELD_OFFSET(FILE_ID_BOTH_DIR_INFO, FileId), false},
    {kFileBothDirectoryInformation, FIELD_OFFSET(FILE_BOTH_DIR_INFORMATION, FileName),
     FIELD_OFFSET(FILE_BOTH_DIR_INFORMATION, FileNameLength), FIELD_OFFSET(FILE_BOTH_DIR_INFORMATION, FileAttributes),
     FIELD_OFFSET(FILE_BOTH_DIR_INFORMATION, EaSize), 0, false},
};
const int kListingFormCount = sizeof kListingForms / sizeof kListingForms[0];

// A batch always holds the longest name the volume allows: the listing cannot stall on one
// entry. Without the volume's word, the longest name an NT call can carry.
ULONG BatchSize(HANDLE h) {
    DWORD longest = 0;
    if (!GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) || longest == 0)
        longest = 32767;
    ULONG header = 0;
    for (const ListingForm& form : kListingForms)
        if (form.nameOffset > header) header = form.nameOffset;
    ULONG need = header + (longest + 1) * sizeof(wchar_t);
    return need < 16384 ? 16384 : need;
}

uint32_t ReadU32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace win32

Status OpenFolder(const char* path, Folder* out, ObjectInfo* info) {
    *out = nullptr;
    std::wstring full;
    if (Status failed = FullPath(path, &full); !failed.ok()) return failed;
    Handle h;
    bool isLink;
    if (Status failed = OpenPathLeaf(full, kFolderAccess, &h, &isLink); !failed.ok()) return failed;
    ObjectInfo now;
    if (Status failed = DescribeHandle(h, &now); !failed.ok()) return failed;
    if (now.kind != kObjectFolder || isLink) return Fail(ENOTDIR);
    if (Status failed = MakeFolder(std::move(h), static_cast<uint32_t>(now.id.volume), out); !failed.ok()) return failed;
    *info = now;
    return {};
}

Status OpenParent(const char* path, Folder* out, std::string* leaf) {
    *out = nullptr;
    std::wstring full, parent, name;
    if (Status failed = FullPath(path, &full); !failed.ok()) return failed;
    bool split = false;
    if (Status failed = SplitLeaf(full, &parent, &name, &split); !failed.ok()) return failed;
    if (!split) return Fail(EINVAL);
    // The folders above the last part are the user's choice: links among them are followed.
    // Only what acting on the last part needs is asked of the folder, not the right to list
    // it, which a user may lack while still allowed to erase a file in it.
    Handle h(CreateFileW(parent.c_str(), kParentAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr));
    if (!h.Valid()) return FailLastWin32();
    ObjectInfo now;
    if (Status failed = DescribeHandle(h, &now); !failed.ok()) return failed;
    if (now.kind != kObjectFolder) return Fail(ENOTDIR);
    std::string utf8;
    if (Status failed = ToUtf8(name.data(), name.size(), &utf8); !failed.ok()) return failed;
    if (Status failed = MakeFolder(std::move(h), static_cast<uint32_t>(now.id.volume), out); !failed.ok()) return failed;
    leaf->swap(utf8);
    return {};
}

Status OpenSubFolder(Folder parent, const char* name, const ObjectId& seen, Folder* out) {
    *out = nullptr;
    std::wstring wide;
    if (Status failed = ToChildName(name, &wide); !failed.ok()) return failed;
    Handle h;
    NTSTATUS status =
        OpenRelative(parent->handle, wide, kFolderAccess, FILE_DIRECTORY_FILE | kRelativeOptions, h.Receive());
    if (status == kStatusNotADirectory) {
        return Status::Of(kChanged, ENOTDIR);
    }
    if (status < 0) return FailNt(status);
    ObjectInfo now;
    DWORD attrs, tag;
    bool reached = false;
    Status r = DescribeHandle(h, &now, &attrs, &tag);
    if (r.ok()) r = ReachedByName(parent->handle, wide, h, &reached);
    if (!r.ok() || !reached) return r.ok() ? Status::Of(kChanged, ELOOP) : r;
    Status verdict;
    if (now.kind == kObjectOther || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        // Wine opens a FIFO or a device node even when asked for a folder.
        verdict = Status::Of(kChanged, ENOTDIR);
    } else if (now.id.volume != parent->volume) {
        verdict = Status::Of(kOtherVolume, EXDEV);
    } else if (now.kind == kObjectLink) {
        bool volume = tag == IO_REPARSE_TAG_MOUNT_POINT && LeadsToVolume(h);
        verdict = volume ? Status::Of(kOtherVolume, EXDEV) : Status::Of(kChanged, ELOOP);
    } else if (seen.file != 0 && !SameObject(seen, now.id)) {
        verdict = Status::Of(kChanged, ENOENT);
    }
    if (!verdict.ok()) return verdict;
    return MakeFolder(std::move(h), static_cast<uint32_t>(now.id.volume), out);
}

Status DescribeFolder(Folder f, ObjectInfo* info) { return DescribeHandle(f->handle, info); }

void CloseFolder(Folder f) {
    if (!f) return;
    free(f->batch);
    // Its owner closes the handle as the state goes.
    delete f;
}

Status sys::ReadFolder(Folder f, Entry* e, bool* end) {
    *end = false;
    for (;;) {
        if (f->next >= f->length) {
            if (f->ended) {
                *end = true;
                return {};
            }
            if (!f->batch) {
                f->batchSize = BatchSize(f->handle);
                f->batch = static_cast<unsigned char*>(malloc(f->batchSize));
                if (!f->batch) return Fail(ENOMEM);
            }
            IO_STATUS_BLOCK io = {};
            bool first = !f->started;
            NTSTATUS status;
            for (;;) {
                const ListingForm& form = kListingForms[f->form];
                status = 0;
                if (first) status = sys::ListClassAnswer(static_cast<int>(form.infoClass));
                if (status == 0)
                    status = NtQueryDirectoryFile(f->handle, nullptr, nullptr, nullptr, &io, f->batch, f->batchSize,
                                                  form.infoClass, FALSE, nullptr, first ? TRUE : FALSE);
                // A file system that lacks a class says so on the first query; a plainer one
                // is asked then. Later in a listing the same answer is a failure.
                if (!first || !ListingClassUnanswered(status) || f->form + 1 >= kListingFormCount) break;
                ++f->form;
                io = IO_STATUS_BLOCK();
            }
            f->started = true;
            f->next = f->length = 0;
            // An empty root folder has no "." and ".." to list and says so on the first query.
            if (status == kStatusNoMoreFiles || (first && status == kStatusNoSuchFile)) {
                f->ended = true;
                *end = true;
                return {};
            }
            if (status != 0) {
                f->ended = true;
                return status == kStatusBufferOverflow ? Fail(ENAMETOOLONG) : FailNt(status);
            }
            if (io.Information == 0 || io.Information > f->batchSize) {
                f->ended = true;
                return Fail(EIO);
            }
            f->length = static_cast<ULONG>(io.Information);
        }
        const ListingForm& form = kListingForms[f->form];
        const ULONG header = form.nameOffset;
        if (f->length - f->next < header) {
            f->ended = true;
            return Fail(EIO);
        }
        const unsigned char* d = f->batch + f->next;
        const ULONG nameBytes = ReadU32(d + form.nameLengthOffset);
        if (nameBytes > f->length - f->next - header) {
            f->ended = true;
            return Fail(EIO);
        }
        ULONG step = ReadU32(d);
        f->next = step == 0 || step > f->length - f->next ? f->length : f->next + step;
        size_t chars = nameBytes / sizeof(wchar_t);
        const wchar_t* name = reinterpret_cast<const wchar_t*>(d + header);
        if ((chars == 1 && name[0] == L'.') || (chars == 2 && name[0] == L'.' && name[1] == L'.')) continue;
        if (Status failed = ToUtf8(name, chars, &e->name); !failed.ok()) return failed;
        // For a reparse point the listing puts the tag where the extended attributes' size
        // goes (the 128-bit form has a field of its own there).
        const DWORD attributes = ReadU32(d + form.attributesOffset);
        DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ReadU32(d + form.eaSizeOffset) : 0;
        e->kind = KindOf(attributes, tag);
        if (form.idOffset == 0) {
            e->id = ObjectId{f->volume, 0, 0};
        } else if (form.wideId) {
            e->id = IdOfFile(f->volume, 0, d + form.idOffset);
        } else {
            uint64_t id64;
            std::memcpy(&id64, d + form.idOffset, sizeof id64);
            e->id = IdOfFile(f->volume, id64, nullptr);
        }
        if (e->id.file != 0) sys::TellFileId(&e->id);
        return {};
    }
}

Status sys::NameExists(Folder f, const char* name, bool* taken) {
    *taken = false;
    std::wstring wide;
    if (Status failed = ToChildName(name, &wide); !failed.ok()) return failed;
    Handle h;
    NTSTATUS status = OpenRelative(f->handle, wide, kLookAccess, kRelativeOptions, h.Receive());
    if (status >= 0) {
        *taken = true;
        return {};
    }
    if (NotFound(status)) return {};
    // Denied, shared away or being deleted: something is there. Any other answer (a removed
    // disk, a dropped share) says nothing about the name, and asking again would not either.
    *taken = status == kStatusAccessDenied || status == kStatusSharingViolation || status == kStatusDeletePending;
    return *taken ? Status() : FailNt(status);
}

}  // namespace plat
