// Read-only files: what the owner marked as not to be written, and the way to make such a file
// writable through the object an erase has already opened and checked (never by its name).
// posix/writable.cpp: the owner's write bit; win32/writable.cpp: the read-only attribute.
#pragma once

#include "platform.h"

namespace plat {

// Whether the open object is read-only: POSIX, a regular file whose owner has no write bit
// (root writes it all the same, but its owner meant it to stay); Windows, the read-only
// attribute. Done with *readOnly, or kFailed when the object cannot be looked at.
Status IsReadOnly(Object o, bool* readOnly);

// Makes the open regular file writable for its owner: POSIX adds the owner's write bit,
// Windows clears the read-only attribute; the other bits and attributes stay. It acts on the
// object itself and on nothing that took its name. Done (also for a file already writable),
// kChanged when only another object could be reached, or kFailed (EPERM for a file this user
// does not own).
Status MakeWritable(Object o);

}  // namespace plat
