// The walks over a stream list, on crafted lists.
#include <cstring>

#include "common/stream_list.h"
#include "common/stream_walk.h"
#include "support.h"

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>
#endif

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

// What the walk told, a stream it could not name as "<unnamed>".
std::vector<std::u16string> Walk(const std::vector<unsigned char>& buf, const char16_t* base) {
    std::vector<std::u16string> seen;
    plat::WalkStreamInformation(
        buf.data(), buf.size(), base,
        [](const char16_t* p, void* ctx) {
            static_cast<std::vector<std::u16string>*>(ctx)->push_back(p ? p : u"<unnamed>");
        },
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

// NTFS takes stream names of up to 255 units: with ":" and ":$DATA" they pass 260, and a
// walk that passed them over would leave their data while the file was reported erased.
TEST(StreamInformationWalk, NamesOfEveryLengthAVolumeAllowsAreWalked) {
    const size_t lengths[] = {1, 200, 252, 253, 254, 255, 1000};
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        std::u16string name = u":" + std::u16string(n, u'n') + u":$DATA";
        for (const std::u16string& base : {std::u16string(), std::u16string(300, u'p')}) {
            InfoBuilder b;
            b.Add(u"::$DATA");
            b.Add(name);
            b.Add(u":ok:$DATA");
            EXPECT_EQ(Walk(b.Finish(), base.c_str()), (std::vector<std::u16string>{base + name, base + u":ok:$DATA"}));
        }
    }
}

TEST(StreamInformationWalk, NeverReadsPastTheList) {
    InfoBuilder b;
    b.Add(u":a:$DATA", 4000);  // points far beyond the list
    EXPECT_EQ(Walk(b.buf, u"f"), (std::vector<std::u16string>{u"f:a:$DATA"}));
    InfoBuilder claim;
    claim.Add(u":a:$DATA", -1, 5000);  // a name longer than what was written
    EXPECT_TRUE(Walk(claim.Finish(), u"f").empty());
    EXPECT_TRUE(Walk({}, u"f").empty());
    // A path that could not be made still tells every stream, unnamed, never the main data.
    InfoBuilder c;
    c.Add(u"::$DATA");
    c.Add(u":a:$DATA");
    c.Add(u":b:$DATA");
    EXPECT_EQ(Walk(c.Finish(), nullptr), (std::vector<std::u16string>{u"<unnamed>", u"<unnamed>"}));
}

std::vector<std::string> WalkNames(const char* list, size_t len, const char* path, char* out, size_t outSize) {
    std::vector<std::string> seen;
    plat::WalkStreamNames(
        list, len, path, out, outSize,
        [](const char* p, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(p ? p : "<unnamed>"); },
        &seen);
    return seen;
}

TEST(StreamNamesWalk, NulSeparatedNamesBecomePathColonName) {
    const char list[] = "one\0two\0\0three";
    char out[32];
    EXPECT_EQ(WalkNames(list, sizeof list, "/m/f", out, sizeof out),
              (std::vector<std::string>{"/m/f:one", "/m/f:two", "/m/f:three"}));

    // "/m/f:one" fits with its terminator, "/m/f:three" does not: it is told, unnamed.
    char tiny[9];
    EXPECT_EQ(WalkNames(list, sizeof list, "/m/f", tiny, sizeof tiny),
              (std::vector<std::string>{"/m/f:one", "/m/f:two", "<unnamed>"}));
    EXPECT_EQ(WalkNames(list, sizeof list, "/m/f", nullptr, 0),
              (std::vector<std::string>{"<unnamed>", "<unnamed>", "<unnamed>"}));
}

// The platform's own walk sizes its path from the list: names of 253 to 255 characters (in
// UTF-8 up to three bytes each) are all told, on both systems.
TEST(StreamWalk, ThePlatformWalkTellsTheLongestNames) {
    std::vector<std::u16string> names;
    for (size_t n : {1, 252, 253, 254, 255}) names.push_back(std::u16string(n, u'\uAC00'));
#ifdef _WIN32
    InfoBuilder b;
    b.Add(u"::$DATA");
    for (const std::u16string& n : names) b.Add(u":" + n + u":$DATA");
    std::vector<unsigned char>& raw = b.Finish();
    std::vector<std::u16string> want;
    for (const std::u16string& n : names) want.push_back(u":" + n + u":$DATA");
#else
    std::string raw, syllable = "\xEA\xB0\x80";  // U+AC00 in UTF-8
    std::vector<std::string> want;
    for (const std::u16string& n : names) {
        std::string utf8;
        for (size_t i = 0; i < n.size(); ++i) utf8 += syllable;
        raw += utf8 + '\0';
        want.push_back(std::string(200, 'f') + ":" + utf8);
    }
#endif
    plat::StreamList list = {reinterpret_cast<unsigned char*>(&raw[0]), raw.size()};
    struct Seen {
        std::vector<std::basic_string<plat::StreamChar>> names;
        int unnamed = 0;
    } seen;
    plat::ForEachStream(
        list, std::string(200, 'f').c_str(),
        [](const plat::StreamChar* p, void* ctx) {
            Seen* s = static_cast<Seen*>(ctx);
            if (p)
                s->names.push_back(p);
            else
                ++s->unnamed;
        },
        &seen);
    EXPECT_EQ(seen.unnamed, 0);
    ASSERT_EQ(seen.names.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
#ifdef _WIN32
        EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(seen.names[i].c_str())) == want[i]) << i;
#else
        EXPECT_EQ(seen.names[i], want[i]) << i;
#endif
    }
}

#ifdef _WIN32
// The stream query's answer is set by the test; the buffer is filled with bytes that would
// read as a long list of streams, as an uninitialised buffer may.
NTSTATUS g_status;
ULONG_PTR g_written;
NTSTATUS NTAPI FakeQuery(HANDLE, PIO_STATUS_BLOCK io, PVOID buf, ULONG len, FILE_INFORMATION_CLASS) {
    unsigned char* p = static_cast<unsigned char*>(buf);
    std::memset(p, 0, len);
    for (ULONG at = 0; at + 48 <= len; at += 48) {
        p[at] = 48;                            // the next entry follows
        p[at + 4] = 16;                        // a name of 8 units
        for (int i = 0; i < 8; ++i) p[at + 24 + 2 * i] = i == 0 ? ':' : 'g';
    }
    io->Status = g_status;
    io->Information = g_written;
    return g_status;
}

void Count(const wchar_t*, void* ctx) { ++*static_cast<int*>(ctx); }

// What a query's answer makes of the list: only the bytes it wrote are walked; a file system
// that keeps no streams gives an empty list; any other failure fails.
TEST(StreamQuery, OnlyWrittenBytesAreWalkedAndOnlyNoStreamsIsEmpty) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "file", "data");
    plat::Folder f;
    plat::ObjectInfo info;
    ASSERT_TRUE(plat::OpenFolder(dir.path().c_str(), &f, &info).ok());
    plat::Object o;
    ASSERT_TRUE(plat::OpenObject(f, "file", &o, &info).ok());
    struct Row {
        const char* what;
        uint32_t status;
        ULONG_PTR written;
        int result;  // 0, or negative with `error`
        int error;
        size_t length;
        int streams;
    } rows[] = {
        {"success, nothing written", 0, 0, 0, 0, 0, 0},
        {"success, two entries written", 0, 96, 0, 0, 96, 2},
        {"success, more written than the buffer", 0, plat::kStreamListBytes + 1, -1, EIO, 0, 0},
        {"not implemented (Wine)", 0xC0000002, 0, 0, 0, 0, 0},
        {"invalid information class", 0xC0000003, 0, 0, 0, 0, 0},
        {"invalid parameter (FAT)", 0xC000000D, 0, 0, 0, 0, 0},
        {"invalid device request", 0xC0000010, 0, 0, 0, 0, 0},
        {"access denied", 0xC0000022, 0, -1, EACCES, 0, 0},
        {"device not ready", 0xC00000A3, 0, -1, EIO, 0, 0},
        {"device error", 0xC0000185, 0, -1, EIO, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_status = static_cast<NTSTATUS>(row.status);
        g_written = row.written;
        plat::StreamList list;
        plat::Status r = plat::QueryStreams(reinterpret_cast<plat::StreamQuery>(&FakeQuery), f, o, &list);
        if (row.result == 0) {
            EXPECT_TRUE(r.ok());
        } else {
            EXPECT_EQ(r.outcome(), plat::kFailed);
            EXPECT_EQ(r.error(), row.error);
        }
        EXPECT_EQ(list.length, row.length);
        int streams = 0;
        plat::ForEachStream(list, "file", Count, &streams);
        EXPECT_EQ(streams, row.streams);
        plat::FreeStreamList(&list);
    }
    // The system's own query on this file: a file system without streams (Wine's) still
    // gives a list the erase can go on with.
    plat::StreamList list;
    EXPECT_TRUE(plat::QueryStreams(plat::LookupStreamQuery(), f, o, &list).ok());
    plat::FreeStreamList(&list);
    plat::CloseObject(o);
    plat::CloseFolder(f);
}
#endif

// A stream name is opened only below the file's own handle or name: anything that is not the
// shape ListStreams gives (empty, cut, a path, a name with a NUL) is refused before any open.
TEST(StreamOpen, NamesOfAnyOtherShapeAreRefused) {
    qt::TempDir dir;
    qt::WriteBytes(dir / "file", "data");
    qt::WriteBytes(dir / "other", "other");
    plat::Folder f;
    plat::ObjectInfo info;
    ASSERT_TRUE(plat::OpenFolder(dir.path().c_str(), &f, &info).ok());
    plat::Object o;
    ASSERT_TRUE(plat::OpenObject(f, "file", &o, &info).ok());
#ifdef _WIN32
    auto wide = [](const std::u16string& w) { return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2); };
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"empty", ""},
        {"one unit", wide(u":")},
        {"an odd byte count", wide(u":s:$DATA") + "x"},
        {"no leading colon", wide(u"other")},
        {"a path up", wide(u":..\\other")},
        {"a path with a slash", wide(u":x/../../other")},
        {"a NUL inside", wide(std::u16string(u":s\0x:$DATA", 10))},
    };
#else
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"empty", ""},
        {"a NUL inside", std::string("file:s\0x", 8)},
    };
#endif
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        for (bool forWriting : {false, true}) {
            int fd = 7;
            plat::Status r = plat::OpenStream(f, o, row.second, forWriting, &fd);
            EXPECT_EQ(r.outcome(), plat::kFailed);
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(r.error(), EINVAL);
        }
    }
    EXPECT_EQ(qt::ReadBytes(dir / "other"), "other");
    plat::CloseObject(o);
    plat::CloseFolder(f);
}

}  // namespace
