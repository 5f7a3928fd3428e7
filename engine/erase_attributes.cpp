// A file's extended attributes, written over and removed.
#include <cerrno>
#include <string>
#include <vector>

#include "eraser.h"
#include "platform.h"

// Extended attributes keep what programs attached to the file (a browser: the address it was
// downloaded from), inside the inode or in a block of their own. A removal alone frees that
// block unwritten, and on ext4 a block zeroed in memory and then freed never reaches the disk
// either: each value is written over with zeros, the volume is synced so that the zeros land
// where the value was, and only then is it removed. Attributes this process may not change
// (another namespace without the privilege) are left; any other failure is noticed, not
// failed: the data is gone already.
void CEraser::EraseAttributes(plat::Folder dir, plat::Object obj, const std::string& shown) {
    std::vector<std::string> names;
    plat::Status listed = plat::ListAttributes(obj, &names);
    if (!listed.ok()) {
        Notice(NoticeKind::kAttributes, shown, listed.error());
        return;
    }
    std::vector<std::string> written;
    for (const std::string& attribute : names) {
        plat::Status zeroed = plat::OverwriteAttribute(obj, attribute);
        if (zeroed.ok())
            written.push_back(attribute);
        else if (zeroed.outcome() != plat::kUnsupported)
            Notice(NoticeKind::kAttributes, shown, zeroed.error());
    }
    if (written.empty()) return;
    plat::Status synced = plat::SyncFileSystem(dir);
    if (!synced.ok()) Notice(NoticeKind::kAttributes, shown, synced.error());
    for (const std::string& attribute : written) {
        plat::Status removed = plat::RemoveAttribute(obj, attribute);
        if (!removed.ok() && removed.outcome() != plat::kUnsupported)
            Notice(NoticeKind::kAttributes, shown, removed.error());
    }
}
