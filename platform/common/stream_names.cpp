// The names ListStreams gives, collected from the native list the same way on every platform.
#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "stream_list.h"

namespace plat {

namespace {
struct Collected {
    std::vector<std::string>* names;
    bool memoryShort;
};
// The walk calls this through a plain function pointer, so a bad_alloc is caught here and kept as
// a flag. Once it is set, the remaining streams are skipped, since CollectStreams throws the whole
// list away.
void CollectStream(const StreamChar* stream, void* ctx) {
    Collected* c = static_cast<Collected*>(ctx);
    if (c->memoryShort) return;
    try {
        // Lengths are in bytes, without the terminator: ten units of two bytes each give a 20-byte
        // string.
        if (stream)
            c->names->emplace_back(reinterpret_cast<const char*>(stream),
                                   std::char_traits<StreamChar>::length(stream) * sizeof(StreamChar));
        else
            c->names->emplace_back();
    } catch (const std::bad_alloc&) {
        c->memoryShort = true;
    }
}
}  // namespace

Status CollectStreams(StreamQuery q, Folder f, Object o, const char* fileName, std::vector<std::string>* names) {
    names->clear();
    StreamList list;
    Status r = QueryStreams(q, f, o, &list);
    Collected collected = {names, false};
    if (r.ok()) ForEachStream(list, fileName, CollectStream, &collected);
    // Released before either failure is looked at, so every return has freed it.
    FreeStreamList(&list);
    if (!r.ok()) return r;
    if (collected.memoryShort) {
        names->clear();
        return Status::Failed(ENOMEM);
    }
    return {};
}

}  // namespace plat
