// Cloud Files sync roots (OneDrive and other sync clients on Windows 10 and later): a file
// there may be a placeholder whose data is still only in the cloud, and the first open of
// its data downloads it. cloud.cpp holds the decision (the same on every platform);
// win32/cloud.cpp and posix/cloud.cpp the calls that look.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

namespace plat {

// The values Windows reports (FILE_ATTRIBUTE_*, IO_REPARSE_TAG_CLOUD*), spelled out so that
// the decision builds and is tested on every platform.
enum : uint32_t {
    kAttrCloudReparse = 0x400,          // FILE_ATTRIBUTE_REPARSE_POINT
    kAttrOffline = 0x1000,              // FILE_ATTRIBUTE_OFFLINE
    kAttrRecallOnOpen = 0x40000,        // FILE_ATTRIBUTE_RECALL_ON_OPEN
    kAttrRecallOnDataAccess = 0x400000, // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
    kTagCloud = 0x9000001Au,            // IO_REPARSE_TAG_CLOUD; _CLOUD_1 to _F carry 1 to F in bits 12-15
    kTagCloudMask = 0x0000F000u,        // IO_REPARSE_TAG_CLOUD_MASK
};

// Whether the reparse tag is a Cloud Files placeholder's, of any provider's kind.
bool IsCloudTag(uint32_t tag);

// Where the data of a file is, from the attributes and reparse tag its own handle reports.
enum CloudState {
    kDataLocal,         // an ordinary file: not a placeholder, nothing to fetch
    kPlaceholderLocal,  // a placeholder whose data is all on this computer: erased as any file,
                        // though the cloud keeps its own copies
    kDataNotLocal,      // some or all of its data is elsewhere: an open of its data fetches it,
                        // only for the erase to overwrite it; never opened for data
};

// The decision. A placeholder's recall attributes say its data is not all here; so do they
// and the offline attribute on a file that is no placeholder (a storage manager's), whose
// data an open would fetch the same way.
CloudState JudgeCloud(uint32_t attributes, uint32_t reparseTag);

// The attributes and reparse tag (0 without a reparse point) of the open object, from its
// own handle, which was opened for attributes only and never through the reparse point, so
// nothing is fetched by the look.
Status LookCloud(Object o, uint32_t* attributes, uint32_t* reparseTag);

// What the process start-up asks of the system so that placeholders show what they are:
// a program may otherwise be shown them disguised as ordinary files, and its erase would
// download each one to overwrite it.
enum ExposeResult {
    kExposed,           // placeholders are shown to this process from now on
    kNoPlaceholders,    // the system has no such setting (before Windows 10 1803, POSIX, Wine)
    kExposeRefused,     // the system refused the setting
};
ExposeResult ExposePlaceholders();

// The Cloud Files sync root that holds a path: its path and its provider's name as the
// system gives them (the provider may be empty).
struct SyncRoot {
    std::string path;
    std::string provider;
};

// How a sync root's own path is found on Windows, where the system tells, for any path in a
// sync root (the root itself included), the root's file id and fails for a path outside:
// the last folder up from `fullPath` whose answer is still `rootId`. `lookup` returns true
// with the id for a path in a sync root.
typedef bool (*SyncRootIdFn)(const std::string& path, int64_t* rootId, void* ctx);
std::string SyncRootPath(const std::string& fullPath, int64_t rootId, SyncRootIdFn lookup, void* ctx);

// The folder above a full Windows path ("C:\a\b", "\\server\share\a"); false at a root.
bool ParentOfWindowsPath(const std::string& path, std::string* parent);

// Whether the path (a file or a folder, as the user wrote it) lies in a sync root: done with
// *found true and *root when it does, false when it does not or the system has no sync roots;
// kFailed when that could not be learned.
Status FindSyncRoot(const char* path, SyncRoot* root, bool* found);

}  // namespace plat
