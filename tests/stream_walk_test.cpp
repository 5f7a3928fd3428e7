// The walks over a stream list, on crafted lists.
#include <cstring>

#include "stream_walk.h"
#include "support.h"

namespace {

// Builds a FILE_STREAM_INFORMATION chain; each entry is 8-byte aligned like the system's.
class InfoBuilder {
public:
    // Adds an entry; `next` overrides NextEntryOffset (-1: the entry's own aligned length,
    // which the last entry gets as 0 through Finish).
    void Add(const std::u16string& name, int64_t next = -1, int64_t nameBytes = -1) {
        size_t start = buf.size();
        starts.push_back(start);
        uint32_t len = nameBytes < 0 ? uint32_t(name.size() * 2) : uint32_t(nameBytes);
        size_t entry = (24 + name.size() * 2 + 7) / 8 * 8;
        buf.resize(start + entry, 0);
        Put(start, next < 0 ? uint32_t(entry) : uint32_t(next));
        Put(start + 4, len);
        for (size_t i = 0; i < name.size(); ++i) {
            buf[start + 24 + 2 * i] = static_cast<unsigned char>(name[i] & 0xFF);
            buf[start + 25 + 2 * i] = static_cast<unsigned char>(name[i] >> 8);
        }
    }
    std::vector<unsigned char>& Finish() {
        if (!starts.empty()) Put(starts.back(), 0);
        return buf;
    }
    void Put(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) buf[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    std::vector<unsigned char> buf;
    std::vector<size_t> starts;
};

std::vector<std::u16string> Walk(const std::vector<unsigned char>& buf, const char16_t* base) {
    std::vector<std::u16string> seen;
    plat::WalkStreamInformation(
        buf.data(), buf.size(), base,
        [](const char16_t* p, void* ctx) { static_cast<std::vector<std::u16string>*>(ctx)->push_back(p); },
        &seen);
    return seen;
}

TEST(StreamInformationWalk, ChainedEntriesSkipTheMainData) {
    InfoBuilder b;
    b.Add(u"::$DATA");
    b.Add(u":one:$DATA");
    b.Add(u":two:$DATA");
    EXPECT_EQ(Walk(b.Finish(), u"C:\\f"),
              (std::vector<std::u16string>{u"C:\\f:one:$DATA", u"C:\\f:two:$DATA"}));
}

TEST(StreamInformationWalk, AZeroNameLengthEndsTheWalk) {
    InfoBuilder first;
    first.Add(u":never:$DATA", -1, 0);
    first.Add(u":after:$DATA");
    EXPECT_TRUE(Walk(first.Finish(), u"f").empty());

    InfoBuilder middle;
    middle.Add(u":a:$DATA");
    middle.Add(u":stop:$DATA", -1, 0);
    middle.Add(u":b:$DATA");
    EXPECT_EQ(Walk(middle.Finish(), u"f"), (std::vector<std::u16string>{u"f:a:$DATA"}));
}

TEST(StreamInformationWalk, OversizedNamesAndPathsThatDoNotFitAreSkipped) {
    std::u16string longName = u":" + std::u16string(260, u'n') + u":$DATA";
    InfoBuilder b;
    b.Add(longName);
    b.Add(u":" + std::u16string(250, u'm') + u":$DATA");  // name fits, path with base does not
    b.Add(u":ok:$DATA");
    std::u16string base(12, u'p');
    std::vector<std::u16string> seen = Walk(b.Finish(), base.c_str());
    EXPECT_EQ(seen, (std::vector<std::u16string>{base + u":ok:$DATA"}));

    // Exactly 259 units with the terminator fits; 260 does not.
    std::u16string name = u":" + std::u16string(259 - 12 - 7, u'q') + u":$DATA";
    ASSERT_EQ(base.size() + name.size(), 259u);
    InfoBuilder edge;
    edge.Add(name);
    edge.Add(name + u"x");
    EXPECT_EQ(Walk(edge.Finish(), base.c_str()), (std::vector<std::u16string>{base + name}));
}

TEST(StreamInformationWalk, NeverReadsPastTheList) {
    InfoBuilder b;
    b.Add(u":a:$DATA", 4000);  // points far beyond the list
    EXPECT_EQ(Walk(b.buf, u"f"), (std::vector<std::u16string>{u"f:a:$DATA"}));
    InfoBuilder claim;
    claim.Add(u":a:$DATA", -1, 5000);  // a name longer than what was written
    EXPECT_TRUE(Walk(claim.Finish(), u"f").empty());
    EXPECT_TRUE(Walk({}, u"f").empty());
    InfoBuilder c;
    c.Add(u":a:$DATA");
    EXPECT_TRUE(Walk(c.Finish(), nullptr).empty());  // the path could not be converted
}

TEST(StreamNamesWalk, NulSeparatedNamesBecomePathColonName) {
    const char list[] = "one\0two\0\0three";
    std::vector<std::string> seen;
    char out[32];
    plat::WalkStreamNames(
        list, sizeof list, "/m/f", out, sizeof out,
        [](const char* p, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(p); }, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"/m/f:one", "/m/f:two", "/m/f:three"}));

    seen.clear();
    char tiny[9];  // "/m/f:one" fits with its terminator, "/m/f:three" does not
    plat::WalkStreamNames(
        list, sizeof list, "/m/f", tiny, sizeof tiny,
        [](const char* p, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(p); }, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"/m/f:one", "/m/f:two"}));
}

}  // namespace
