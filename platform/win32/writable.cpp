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
    Handle writer;
    DWORD before = 0;
    return ClearReadOnly(o, &writer, &before);
}

}  // namespace plat
