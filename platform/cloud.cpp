// The cloud placeholder decision, the same on every platform.
#include "cloud.h"

namespace plat {

bool IsCloudTag(uint32_t tag) { return (tag & ~static_cast<uint32_t>(kTagCloudMask)) == kTagCloud; }

CloudState JudgeCloud(uint32_t attributes, uint32_t reparseTag) {
    const bool placeholder = (attributes & kAttrCloudReparse) && IsCloudTag(reparseTag);
    // A listing or a query may show the recall attributes on a placeholder whose reparse point
    // it hides; the data is elsewhere all the same.
    if (attributes & (kAttrRecallOnDataAccess | kAttrRecallOnOpen | kAttrOffline)) return kDataNotLocal;
    return placeholder ? kPlaceholderLocal : kDataLocal;
}

}  // namespace plat
