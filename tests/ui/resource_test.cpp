// The built QuelmErase.exe as a file: its dialog template, the scheme list's initialisation
// resource, the icon group, the version record, the manifest, and what it imports.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "eraser.h"
#include "gui_exe.h"
#include "support.h"

namespace {

// Fixture that opens the built program once per test as plain data. An unset path skips the test
// and a failed load fails it, both before the body runs, so the tests below can use m_path and
// m_module without checking them again.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = GuiExePath();
        if (m_path.empty()) GTEST_SKIP() << "QUELM_GUI_EXE is not set: run through ctest, which names the built program";
        // LOAD_LIBRARY_AS_DATAFILE maps the program without running its entry point or loading its
        // imports; the handle serves for resource lookups only.
        m_module = ::LoadLibraryExA(m_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_TRUE(m_module) << m_path << " error " << ::GetLastError();
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failed load in SetUp, when m_module is still null.
        if (m_module) ::FreeLibrary(m_module);
    }
    // The raw bytes of one resource; empty when it is missing.
    std::vector<BYTE> Resource(LPCSTR name, LPCSTR type) {
        // Name and type may be numeric ids wrapped by MAKEINTRESOURCEA, which is how the tests
        // pass them.
        HRSRC r = ::FindResourceA(m_module, name, type);
        if (!r) return {};
        // LockResource yields a pointer into the mapped module, which dies with FreeLibrary; the
        // bytes are copied so that the caller's vector stands on its own.
        const BYTE* p = static_cast<const BYTE*>(::LockResource(::LoadResource(m_module, r)));
        return std::vector<BYTE>(p, p + ::SizeofResource(m_module, r));
    }
    std::string m_path;
    HMODULE m_module = nullptr;
};

// Reads an extended dialog template field by field.
struct Reader {
    // The next byte to read. It may run past `end`, since Get moves it on even when nothing was
    // left to read.
    const BYTE* p;
    const BYTE* end;
    template <typename T> T Get() {
        // A read that does not fit gives zero instead of touching memory past the buffer, yet p
        // still advances. A truncated resource therefore shows up twice: as wrong field values and
        // as p beyond end in the closing checks. memcpy is used because fields need not be aligned
        // for T.
        T v{};
        if (p + sizeof(T) <= end) std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        return v;
    }
    // A name or ordinal field: "#n" for an ordinal.
    std::wstring SzOrOrd() {
        // The first word decides the form: 0xFFFF announces an ordinal in the next word, so FFFF
        // 0081 gives "#129". Otherwise it is already the first character of a zero-terminated
        // UTF-16 string, and a first word of 0 is the empty string. Past the end Get returns 0,
        // which also stops the loop.
        WORD first = Get<WORD>();
        if (first == 0xFFFF) return L"#" + std::to_wstring(Get<WORD>());
        std::wstring s;
        for (WORD c = first; c; c = Get<WORD>()) s += static_cast<wchar_t>(c);
        return s;
    }
    // Padding is counted from the start of the template, not from the memory address, because the
    // format aligns by offset: offset 158 moves to 160, while 160 stays.
    void AlignDword(const BYTE* base) {
        while ((p - base) % 4) ++p;
    }
};

// Walks the template from its first byte to its last. Fields have no markers, so each read must
// have the exact width and order of the format; one wrong width shifts all the values after it.
TEST_F(ResourceTest, DialogTemplate102HasTheThirteenControlsInOrder) {
    std::vector<BYTE> t = Resource(MAKEINTRESOURCEA(102), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    ASSERT_FALSE(t.empty());
    Reader r{t.data(), t.data() + t.size()};
    EXPECT_EQ(r.Get<WORD>(), 1);       // dlgVer
    EXPECT_EQ(r.Get<WORD>(), 0xFFFF);  // extended template
    EXPECT_EQ(r.Get<DWORD>(), 0u);     // help id
    EXPECT_EQ(r.Get<DWORD>(), 0x40000u);
    // The style includes the DS_SETFONT bit (0x40), and so the point size, weight, italic flag,
    // character set and face name follow the caption below.
    EXPECT_EQ(r.Get<DWORD>(), 0x90C800C8u);
    WORD count = r.Get<WORD>();
    // Fatal on a mismatch, because the loop below reads one control for each row of the table and
    // would otherwise run into bytes that are not controls.
    ASSERT_EQ(count, 13);
    short x = r.Get<short>(), y = r.Get<short>(), cx = r.Get<short>(), cy = r.Get<short>();
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(cx, 307);
    EXPECT_EQ(cy, 164);
    EXPECT_EQ(r.SzOrOrd(), L"");  // no menu
    EXPECT_EQ(r.SzOrOrd(), L"");  // the standard dialog class
    EXPECT_EQ(r.SzOrOrd(), L"QuelmErase");
    EXPECT_EQ(r.Get<WORD>(), 9);   // points
    EXPECT_EQ(r.Get<WORD>(), 0);   // weight
    EXPECT_EQ(r.Get<BYTE>(), 0);   // italic
    EXPECT_EQ(r.Get<BYTE>(), DEFAULT_CHARSET);
    EXPECT_EQ(r.SzOrOrd(), L"MS Shell Dlg");

    const DWORD C = WS_CHILD | WS_VISIBLE;
    // Rows stand in template order, which is also the order of the Tab key and of the WS_GROUP
    // groups, so moving a row means moving a control. The class ordinals are the predefined ones:
    // #128 button, #129 edit, #130 static text, #133 combo box. The two labels with id -1 are
    // fixed captions.
    struct Item { int id; const wchar_t* cls; const wchar_t* text; short x, y, cx, cy; DWORD style; } items[] = {
        {1000, L"#129", L"", 59, 15, 234, 14, C | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {1002, L"#130", L"파일 선택", 17, 17, 31, 8, C | SS_LEFT | WS_GROUP},
        {1003, L"#130", L"폴더 선택", 17, 38, 31, 8, C | SS_LEFT | WS_GROUP},
        {1004, L"#128", L"파일 삭제", 20, 61, 46, 10, C | BS_AUTORADIOBUTTON | WS_GROUP},
        {1005, L"#128", L"폴더 삭제", 68, 61, 47, 10, C | BS_AUTORADIOBUTTON},
        {1007, L"#130", L"삭제방법", 130, 62, 28, 8, C | SS_LEFT | WS_GROUP},
        {1008, L"#133", L"", 174, 61, 118, 253, C | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
        {1010, L"msctls_progress32", L"", 62, 106, 230, 14, C | 0x01 /* PBS_SMOOTH */},
        {-1, L"#130", L"삭제 진행된 파일 수 :", 18, 89, 67, 8, C | SS_LEFT | WS_GROUP},
        {-1, L"#130", L"진행 상태", 20, 109, 31, 8, C | SS_LEFT | WS_GROUP},
        {1012, L"#128", L"파일 삭제", 18, 129, 274, 14, C | BS_PUSHBUTTON | WS_TABSTOP},
        {1015, L"#129", L"", 59, 36, 234, 14, C | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {1016, L"#130", L"", 92, 89, 199, 8, C | SS_LEFT | WS_GROUP},
    };
    for (const Item& it : items) {
        SCOPED_TRACE(it.id);
        // Each control starts on a four-byte boundary. The header ends at offset 84, so the first
        // needs no padding; the second ends at 158, and the third starts at 160.
        r.AlignDword(t.data());
        EXPECT_EQ(r.Get<DWORD>(), 0u);  // help id
        EXPECT_EQ(r.Get<DWORD>(), 0u);  // extended style
        EXPECT_EQ(r.Get<DWORD>(), it.style);
        EXPECT_EQ(r.Get<short>(), it.x);
        EXPECT_EQ(r.Get<short>(), it.y);
        EXPECT_EQ(r.Get<short>(), it.cx);
        EXPECT_EQ(r.Get<short>(), it.cy);
        // The extended format stores the id in 32 bits, so 0xFFFFFFFF becomes the -1 of the table.
        EXPECT_EQ(static_cast<int>(r.Get<DWORD>()), it.id);
        std::wstring cls = r.SzOrOrd();
        if (cls[0] != L'#') {  // compare class names without regard to case
            EXPECT_EQ(::lstrcmpiW(cls.c_str(), it.cls), 0);
        } else {
            EXPECT_TRUE(cls == it.cls);
        }
        EXPECT_TRUE(r.SzOrOrd() == it.text);
        EXPECT_EQ(r.Get<WORD>(), 0);  // no creation data
    }
    // Catches a template that ended early, where the later reads returned zeros that might match
    // expected zeros.
    EXPECT_LE(r.p, r.end);
}

// The font's character set byte follows the point size, the weight and the italic flag.
// 0 would ask for ANSI_CHARSET, a Western set, for a dialog whose texts are Korean;
// DEFAULT_CHARSET leaves the choice to the system's code page.
TEST_F(ResourceTest, DialogFontAsksForTheDefaultCharacterSet) {
    std::vector<BYTE> t = Resource(MAKEINTRESOURCEA(102), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    ASSERT_FALSE(t.empty());
    Reader r{t.data(), t.data() + t.size()};
    ASSERT_EQ(r.Get<WORD>(), 1);
    ASSERT_EQ(r.Get<WORD>(), 0xFFFF);
    r.Get<DWORD>();  // help id
    r.Get<DWORD>();  // extended style
    ASSERT_TRUE(r.Get<DWORD>() & DS_SETFONT) << "the template names no font";
    // Skips 2 + 8 = 10 bytes. The three fields after it vary in length, so they have to be read
    // rather than skipped by a fixed count.
    r.p += sizeof(WORD) + 4 * sizeof(short);  // control count, position and size
    r.SzOrOrd();  // menu
    r.SzOrOrd();  // class
    r.SzOrOrd();  // caption
    r.p += 2 * sizeof(WORD) + sizeof(BYTE);  // points, weight, italic
    // Tells a template that is cut off before the font from one with a wrong character set.
    ASSERT_LT(r.p, r.end);
    EXPECT_EQ(r.Get<BYTE>(), DEFAULT_CHARSET);
    EXPECT_EQ(r.SzOrOrd(), L"MS Shell Dlg");
}

// The resource shares number 102 with the dialog. It is a run of records: control id, message,
// byte count, then the text. They follow each other without padding, so AlignDword is not used
// here.
TEST_F(ResourceTest, InitialisationResourceListsTheNineSchemesForTheCombo) {
    std::vector<BYTE> d = Resource(MAKEINTRESOURCEA(102), MAKEINTRESOURCEA(240));
    ASSERT_FALSE(d.empty());
    Reader r{d.data(), d.data() + d.size()};
    for (int i = 0; i < kSchemeCount; ++i) {
        SCOPED_TRACE(i);
        // The id of the combo box in the dialog template; the two have to change together.
        EXPECT_EQ(r.Get<WORD>(), 1008);
        EXPECT_EQ(r.Get<WORD>(), 0x0403);
        DWORD len = r.Get<DWORD>();
        // The stored length counts the terminating zero, so a three-byte label has length 4. A
        // wrong length is fatal because the next record is found by adding it to p.
        ASSERT_EQ(len, std::strlen(kSchemes[i].label) + 1);
        // Must come before the string is built, since that reads len bytes straight from the
        // buffer without Get's bounds check.
        ASSERT_LE(r.p + len, r.end);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.p), len), std::string(kSchemes[i].label, len));
        r.p += len;
    }
    // A zero word in place of a control id ends the list, and nothing may follow it. A tenth
    // scheme in the resource would fail here.
    EXPECT_EQ(r.Get<WORD>(), 0);
    EXPECT_EQ(r.p, r.end);
}

TEST_F(ResourceTest, IconGroup128HoldsSixteenToFortyEightPixelsAtEightAndThirtyTwoBits) {
    std::vector<BYTE> g = Resource(MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
    // The group header is three words, 6 bytes; each entry after it takes 14.
    ASSERT_GE(g.size(), 6u);
    Reader r{g.data(), g.data() + g.size()};
    EXPECT_EQ(r.Get<WORD>(), 0);
    EXPECT_EQ(r.Get<WORD>(), 1);
    WORD n = r.Get<WORD>();
    ASSERT_EQ(n, 8);
    std::set<std::pair<int, int>> found;
    for (int i = 0; i < n; ++i) {
        int w = r.Get<BYTE>(), h = r.Get<BYTE>();
        r.Get<BYTE>();  // colours
        r.Get<BYTE>();
        r.Get<WORD>();  // planes
        int bits = r.Get<WORD>();
        r.Get<DWORD>();
        WORD id = r.Get<WORD>();
        EXPECT_EQ(w, h);
        found.insert({w, bits});
        // The group only lists images by id; each image is a resource of its own and has to be
        // present too.
        EXPECT_FALSE(Resource(MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3) /* RT_ICON */).empty());
    }
    std::set<std::pair<int, int>> want = {{16, 8}, {16, 32}, {24, 8}, {24, 32}, {32, 8}, {32, 32}, {48, 8}, {48, 32}};
    // With exactly eight entries and eight different pairs wanted, equality also rules out a
    // duplicate, which would leave the set one short.
    EXPECT_EQ(found, want);
}

TEST_F(ResourceTest, VersionRecordCarriesTheNumbersAndNamesInKorean949) {
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeA(m_path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(::GetFileVersionInfoA(m_path.c_str(), 0, size, info.data()));
    // VerQueryValueA returns pointers into `info`, so that buffer must outlive `fixed`,
    // `translation` and `value`.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(::VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
    // Each DWORD packs two parts, high word first: 2016 and 10 here, 0 and 1 in the next, together
    // 2016.10.0.1. The strings checked further down repeat these numbers and have to be changed
    // with them.
    EXPECT_EQ(fixed->dwFileVersionMS, (2016u << 16) | 10u);
    EXPECT_EQ(fixed->dwFileVersionLS, (0u << 16) | 1u);
    EXPECT_EQ(fixed->dwProductVersionMS, (4u << 16) | 1u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    // Only the flags that the mask marks as valid count; none of them may be set.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
    // Four bytes are one language and code page pair, so the record holds a single translation.
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(translation[0], 0x0412);
    EXPECT_EQ(translation[1], 949);

    struct Field { const char* key; const char* value; } fields[] = {
        {"FileVersion", "2016, 10, 0, 1"}, {"ProductVersion", "4, 1, 0, 0"},
        {"InternalName", "QuelmErase.exe"}, {"OriginalFilename", "QuelmErase.exe"}};
    for (const Field& f : fields) {
        char* value = nullptr;
        // The block name is that pair in hexadecimal: language 0412 and code page 03b5, which is
        // 949.
        std::string key = std::string("\\StringFileInfo\\041203b5\\") + f.key;
        ASSERT_TRUE(::VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &len)) << f.key;
        EXPECT_STREQ(value, f.value) << f.key;
    }
}

TEST_F(ResourceTest, ManifestAsksForNoElevationAndNoVisualStyles) {
    std::vector<BYTE> m = Resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */);
    ASSERT_FALSE(m.empty());
    std::string text(m.begin(), m.end());
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(text.find("uiAccess=\"false\""), std::string::npos);
    // Naming that assembly is how a program asks for the themed controls, so its absence keeps the
    // classic ones.
    EXPECT_EQ(text.find("Common-Controls"), std::string::npos);
    // Exactly one manifest: a second one would be the toolchain's.
    int manifests = 0;
    ::EnumResourceNamesA(m_module, MAKEINTRESOURCEA(24), [](HMODULE, LPCSTR, LPSTR, LONG_PTR n) -> BOOL {
        // The lambda captures nothing, as a Windows callback requires, so the counter's address
        // travels in the LONG_PTR parameter.
        ++*reinterpret_cast<int*>(n);
        // Going on after the first match is what lets the count exceed one.
        return TRUE;
    }, reinterpret_cast<LONG_PTR>(&manifests));
    EXPECT_EQ(manifests, 1);
}

// A 64-bit graphical program that needs nothing but system libraries.
TEST_F(ResourceTest, ImportsOnlySystemLibrariesAsA64BitGraphicalProgram) {
    std::ifstream in(m_path, std::ios::binary);
    std::vector<BYTE> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(f.size(), 0x200u);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(f.data());
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    // e_lfanew is the file offset of the PE headers. The file is read raw, so header fields given
    // as RVAs need toOffset before they can index `f`.
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(f.data() + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    // Fatal, since a 32-bit optional header is laid out differently and the data directories would
    // be read from the wrong place.
    ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    auto sections = IMAGE_FIRST_SECTION(nt);
    // Finds the section that holds the address and rebases it on the section's place in the file.
    // With a section at RVA 0x1000 stored at 0x400, RVA 0x1234 becomes 0x634. The result 0 means
    // no section matched; it cannot be a real hit, as offset 0 is the DOS header.
    auto toOffset = [&](DWORD rva) -> size_t {
        for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return 0;
    };
    DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    size_t off = toOffset(importRva);
    ASSERT_NE(off, 0u);
    std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll",
                                    "shell32.dll", "ole32.dll", "shlwapi.dll", "msvcrt.dll", "advapi32.dll",
                                    "ntdll.dll"};
    int count = 0;
    // The descriptor array has no count; an entry with a zero Name ends it.
    for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(f.data() + off); d->Name; ++d, ++count) {
        std::string name = reinterpret_cast<const char*>(f.data() + toOffset(d->Name));
        // DLL names are matched without regard to case, and linkers write them in different cases,
        // so the name is lowered to match the set.
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(system.count(name)) << "imports " << name;
    }
    // An empty import table would pass the loop without a single check.
    EXPECT_GT(count, 0);
}

// The paths the user types or picks are read only in UTF-16: the ANSI forms of these calls
// would hand on best-fit look-alikes of names outside the code page.
TEST_F(ResourceTest, ReadsTheUsersPathsThroughTheWideCallsOnly) {
    std::ifstream in(m_path, std::ios::binary);
    std::vector<BYTE> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(f.size(), 0x200u);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(f.data());
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(f.data() + dos->e_lfanew);
    ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    auto sections = IMAGE_FIRST_SECTION(nt);
    // Takes 64 bits because the thunk entries of a 64-bit image are that wide.
    auto toOffset = [&](ULONGLONG rva) -> size_t {
        for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize)
                return static_cast<size_t>(rva - s.VirtualAddress + s.PointerToRawData);
        }
        return 0;
    };
    std::set<std::string> imported;
    size_t off = toOffset(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    ASSERT_NE(off, 0u);
    for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(f.data() + off); d->Name; ++d) {
        // OriginalFirstThunk is the table that keeps the names. Where it is zero, FirstThunk
        // serves, which in the file on disk, before any loader has overwritten it, holds the same
        // entries.
        DWORD table = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        for (auto t = reinterpret_cast<const IMAGE_THUNK_DATA64*>(f.data() + toOffset(table)); t->u1.AddressOfData; ++t) {
            // An import by ordinal has its top bit set and carries no name, so its value must not
            // be followed as an address.
            if (IMAGE_SNAP_BY_ORDINAL64(t->u1.Ordinal)) continue;
            auto byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(f.data() + toOffset(t->u1.AddressOfData));
            imported.insert(reinterpret_cast<const char*>(byName->Name));
        }
    }
    // Without names the checks for absent ANSI calls would pass for nothing.
    ASSERT_FALSE(imported.empty());
    for (const char* ansi : {"GetWindowTextA", "GetWindowTextLengthA", "GetDlgItemTextA", "GetOpenFileNameA",
                             "SHBrowseForFolderA", "SHGetPathFromIDListA", "GetFileAttributesA", "CreateDialogParamA",
                             "GetMessageA", "DispatchMessageA", "IsDialogMessageA", "CallWindowProcA"})
        EXPECT_EQ(imported.count(ansi), 0u) << "imports " << ansi;
    // The counterpart to the list above: the wide calls must be there by name, so the test cannot
    // pass just because the program stopped reading paths or imports them by ordinal.
    for (const char* wide : {"GetWindowTextW", "GetOpenFileNameW", "SHBrowseForFolderW", "SHGetPathFromIDListEx",
                             "CreateDialogParamW", "GetMessageW"})
        EXPECT_EQ(imported.count(wide), 1u) << "does not import " << wide;
}

}  // namespace
