// Win32: extended attributes. What Linux keeps in them, NTFS keeps in named streams, which
// the stream pass overwrites; the attributes Windows has besides (EAs of WSL and of OS/2
// programs) hold no user content, so there is nothing to list.
#include "internal.h"

namespace plat {

Status ListAttributes(Object, std::vector<std::string>* names) {
    names->clear();
    return {};
}

Status OverwriteAttribute(Object, const std::string&) { return Status::Of(kUnsupported, ENOTSUP); }

Status RemoveAttribute(Object, const std::string&) { return Status::Of(kUnsupported, ENOTSUP); }

}  // namespace plat
