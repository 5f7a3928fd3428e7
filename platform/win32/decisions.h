// The Windows platform's pure decisions about what the system reports: kept apart from the
// calls (describe.cpp) so that the Windows-only tests feed them the answers of systems and
// volumes this program may meet. Not for the engine.
#pragma once

#include <cstdint>

#include "platform.h"

namespace plat {

// How an entry or handle with these attributes and reparse tag is treated: only the
// name-surrogate tags (symbolic links, junctions, mount points) make a link; a file with any
// other tag (deduplicated, a cloud placeholder, compressed by the system) is a file.
ObjectKind KindOfAttributes(uint32_t attributes, uint32_t reparseTag);

// The identity of an object from its 64-bit file id and, where the system answered the
// 128-bit query, that id (16 bytes, least significant first; nullptr otherwise). A 128-bit
// id of all zeros (not kept) or all ones (none could be made) is passed over.
ObjectId IdOfFile(uint32_t volumeSerial, uint64_t id64, const unsigned char* id128);

// Whether a rename by handle on a volume with this device type and these characteristics
// (FileFsDeviceInformation) must give the new name bare, with no root folder: a network
// redirector sends the rename to the server, which takes no handle of ours as its root.
bool RenamesWithoutRoot(uint32_t deviceType, uint32_t characteristics);

// Whether a folder listing's status on its first query means the file system does not answer
// that information class, so a plainer class is asked instead.
bool ListingClassUnanswered(int32_t status);


}  // namespace plat
