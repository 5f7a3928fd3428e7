// Win32: the read-only attribute, read from the object's own handle and cleared through a
// handle opened again on that object and checked to be it.
#include "internal.h"
#include "writable.h"

namespace plat {

using namespace win32;

Status IsReadOnly(Object o, bool* readOnly) {
    ObjectInfo now;
    DWORD attrs = 0;
    if (Status failed = DescribeHandle(o->handle, &now, &attrs); !failed.ok()) return failed;
    *readOnly = now.kind == kObjectFile && !o->throughLink && (attrs & FILE_ATTRIBUTE_READONLY) != 0;
    return {};
}

Status MakeWritable(Object o) {
    HANDLE writer = nullptr;
    DWORD before = 0;
    Status cleared = ClearReadOnly(o, &writer, &before);
    if (writer) CloseHandle(writer);
    return cleared;
}

}  // namespace plat
