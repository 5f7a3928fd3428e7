// The real erase dialog, in this process, under Wine with a real window system: its opening
// state, the mode buttons, the key filter, the tab order, the scheme list and the erase
// button with its real message boxes over real files.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "dialog_harness.h"
#include "eraser.h"
#include "platform.h"
#include "resource.h"
#include "support.h"

// The erase command copies the path into memory from the allocation that yields null
// instead of throwing; while armed, that allocation fails for exactly the path's size.
std::atomic<size_t> g_failNothrowArrayOfSize{0};

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    if (size != 0 && size == g_failNothrowArrayOfSize.load()) return nullptr;
    return std::malloc(size ? size : 1);
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

CWinAppEx g_app;  // gives the message boxes their caption and owner, as in the program

class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&icc);
        g_app.InitShellManager();
    }
    void SetUp() override {
        // Every Korean text here is compared as code page 949 bytes.
        ASSERT_EQ(::GetACP(), 949u) << "the Wine prefix does not run in the Korean code page";
    }
    static bool Checked(HWND button) { return ::SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    static bool InCombo(HWND focus, HWND combo) { return focus == combo || ::GetParent(focus) == combo; }
    static HWND ComboField(HWND combo) { return ::GetWindow(combo, GW_CHILD); }
    static std::string ExeName() {
        char path[MAX_PATH] = {};
        ::GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string name = std::strrchr(path, '\\') + 1;
        return name.substr(0, name.rfind('.'));
    }
};

TEST_F(DialogTest, OpensInFileModeWithSchemeFourFocusOnFileEditEmptyDisplay) {
    qui::DialogHarness h;
    HWND dlg = h.Dialog();
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(::IsWindowVisible(dlg));
    EXPECT_EQ(qui::WindowText(dlg), "QuelmErase");
    EXPECT_TRUE(Checked(h.Item(IDC_RADIO_FILE)));
    EXPECT_FALSE(Checked(h.Item(IDC_RADIO_FOLDER)));
    EXPECT_TRUE(::IsWindowEnabled(h.Item(IDC_EDIT_FILE)));
    EXPECT_FALSE(::IsWindowEnabled(h.Item(IDC_EDIT_FOLDER)));
    EXPECT_EQ(h.FocusedWindow(), h.Item(IDC_EDIT_FILE));
    EXPECT_EQ(::SendMessageA(h.Item(IDC_COMBO_SCHEME), CB_GETCURSEL, 0, 0), 4);
    EXPECT_EQ(h.Text(IDC_COMBO_SCHEME), "DoD 5220.22-M(ECE) (7 pass)");
    EXPECT_EQ(h.Text(IDC_STATIC_COUNT), "");
    EXPECT_EQ(::SendMessageA(h.Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(h.Text(IDC_BUTTON_ERASE), "파일 삭제");

    // The application icon is the window's big and small icon.
    HICON icon = reinterpret_cast<HICON>(::SendMessageA(dlg, WM_GETICON, ICON_BIG, 0));
    EXPECT_TRUE(icon);
    EXPECT_EQ(icon, reinterpret_cast<HICON>(::SendMessageA(dlg, WM_GETICON, ICON_SMALL, 0)));
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageA(dlg, WM_QUERYDRAGICON, 0, 0)), icon);

    // Opened in the middle of the work area.
    RECT rc, work;
    ::GetWindowRect(dlg, &rc);
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((rc.left + rc.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((rc.top + rc.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

TEST_F(DialogTest, SchemeListHoldsTheNineLabelsInListOrder) {
    qui::DialogHarness h;
    HWND combo = h.Item(IDC_COMBO_SCHEME);
    ASSERT_EQ(::SendMessageA(combo, CB_GETCOUNT, 0, 0), kSchemeCount);
    for (int i = 0; i < kSchemeCount; ++i) {
        char text[128] = {};
        ::SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, kSchemes[i].label) << "entry " << i;
    }
}

TEST_F(DialogTest, ModeButtonsSwitchTheEditsAndKeepBothTexts) {
    qui::DialogHarness h;
    ::SetWindowTextA(h.Item(IDC_EDIT_FILE), "C:\\some\\file.txt");
    ::SetWindowTextA(h.Item(IDC_EDIT_FOLDER), "C:\\some\\folder");
    struct Step { int click; bool fileEnabled; } steps[] = {
        {IDC_RADIO_FOLDER, false}, {IDC_RADIO_FILE, true}, {IDC_RADIO_FILE, true},
        {IDC_RADIO_FOLDER, false}, {IDC_RADIO_FOLDER, false}};
    for (const Step& s : steps) {
        h.Click(s.click);
        SCOPED_TRACE(s.click);
        EXPECT_TRUE(Checked(h.Item(s.click)));
        EXPECT_EQ(::IsWindowEnabled(h.Item(IDC_EDIT_FILE)) != 0, s.fileEnabled);
        EXPECT_EQ(::IsWindowEnabled(h.Item(IDC_EDIT_FOLDER)) != 0, !s.fileEnabled);
        EXPECT_EQ(h.Text(IDC_EDIT_FILE), "C:\\some\\file.txt");
        EXPECT_EQ(h.Text(IDC_EDIT_FOLDER), "C:\\some\\folder");
    }
    EXPECT_EQ(h.Object().eraseCalls, 0);
}

// Enter, Esc, Space, Ctrl+Break and Alt+F4 neither close the dialog nor start an erase,
// whichever control has the focus; the edits take no space.
TEST_F(DialogTest, FilteredKeysDoNothingWhereverTheFocusIs) {
    qt::TempDir dir;
    std::string file = dir / "keep.txt";
    qt::WriteBytes(file, "must survive every key");
    qui::DialogHarness h;
    ::SetWindowTextA(h.Item(IDC_EDIT_FILE), file.c_str());
    ::SetWindowTextA(h.Item(IDC_EDIT_FOLDER), dir.path().c_str());

    struct Key { const char* name; UINT vk; bool alt; } keys[] = {
        {"Enter", VK_RETURN, false}, {"Esc", VK_ESCAPE, false}, {"Space", VK_SPACE, false},
        {"Ctrl+Break", VK_CANCEL, false}, {"Alt+F4", VK_F4, true}};
    struct Target { const char* name; int id; bool folderMode; } targets[] = {
        {"file edit", IDC_EDIT_FILE, false}, {"scheme field", IDC_COMBO_SCHEME, false},
        {"erase button", IDC_BUTTON_ERASE, false}, {"folder edit", IDC_EDIT_FOLDER, true},
        {"erase button, folder mode", IDC_BUTTON_ERASE, true}};
    for (const Target& t : targets) {
        h.Click(t.folderMode ? IDC_RADIO_FOLDER : IDC_RADIO_FILE);
        HWND target = t.id == IDC_COMBO_SCHEME ? ComboField(h.Item(t.id)) : h.Item(t.id);
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(k.name) + " on the " + t.name);
            h.Focus(target);
            ASSERT_EQ(h.FocusedWindow(), target);
            h.PressKey(target, k.vk, k.alt);
            ASSERT_FALSE(h.Ended()) << "the dialog closed";
            EXPECT_TRUE(::IsWindowVisible(h.Dialog()));
            EXPECT_EQ(h.Object().eraseCalls, 0) << "an erase started";
            EXPECT_EQ(h.PopupsSeen(), 0);
            EXPECT_EQ(h.Text(IDC_EDIT_FILE), file);
            EXPECT_EQ(h.Text(IDC_EDIT_FOLDER), dir.path());
            EXPECT_EQ(h.Text(IDC_COMBO_SCHEME), "DoD 5220.22-M(ECE) (7 pass)");
        }
    }
    EXPECT_EQ(qt::ReadBytes(file), "must survive every key");
}

// Tab skips the disabled edit. The template gives the radio buttons no tab stop, but the
// system's radio button takes one while it is checked (on Windows as under Wine), so the
// checked mode button is in the cycle: the one way to change the mode from the keyboard.
TEST_F(DialogTest, TabVisitsTheEnabledControlsInTemplateOrder) {
    qui::DialogHarness h;
    HWND file = h.Item(IDC_EDIT_FILE), folder = h.Item(IDC_EDIT_FOLDER);
    HWND combo = h.Item(IDC_COMBO_SCHEME), button = h.Item(IDC_BUTTON_ERASE);
    HWND fileMode = h.Item(IDC_RADIO_FILE), folderMode = h.Item(IDC_RADIO_FOLDER);
    struct Mode { int radio; std::vector<HWND> cycle; } modes[] = {
        {IDC_RADIO_FILE, {file, fileMode, combo, button, file, fileMode}},
        {IDC_RADIO_FOLDER, {combo, button, folder, folderMode, combo, button}}};
    for (const Mode& m : modes) {
        h.Click(m.radio);
        SCOPED_TRACE(m.radio);
        h.Focus(m.cycle[0] == combo ? ComboField(combo) : m.cycle[0]);
        for (size_t i = 1; i < m.cycle.size(); ++i) {
            h.PressKey(h.FocusedWindow(), VK_TAB);
            HWND focus = h.FocusedWindow();
            if (m.cycle[i] == combo) {
                EXPECT_TRUE(InCombo(focus, combo)) << "step " << i;
            } else {
                EXPECT_EQ(focus, m.cycle[i]) << "step " << i;
            }
        }
    }
    EXPECT_FALSE(h.Ended());
}

TEST_F(DialogTest, TypedSchemeTextSelectsNothingAndTheEraseReportsAnError) {
    qt::TempDir dir;
    std::string file = dir / "typed.txt";
    qt::WriteBytes(file, "typed scheme");
    qui::DialogHarness h;
    ::SetWindowTextA(h.Item(IDC_EDIT_FILE), file.c_str());
    HWND combo = h.Item(IDC_COMBO_SCHEME);
    h.Focus(ComboField(combo));
    ::SendMessageA(ComboField(combo), EM_SETSEL, 0, -1);
    h.TypeText(ComboField(combo), "xyz");
    EXPECT_EQ(h.Text(IDC_COMBO_SCHEME), "xyz");
    EXPECT_EQ(::SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);

    qui::Popup box = h.ClickEraseAndReadBox();
    EXPECT_EQ(h.Object().lastScheme, -1);
    EXPECT_EQ(box.text, "파일 삭제 도중 에러가 발생했습니다.");
    EXPECT_EQ(box.icon, "error");
    EXPECT_FALSE(h.Ended());
}

TEST_F(DialogTest, EraseButtonErasesARealFileAndReportsSuccess) {
    qt::TempDir dir;
    std::string file = dir / "secret.txt";
    qt::WriteBytes(file, qt::Marker(5000, "SECRET"));
    qui::DialogHarness h;
    ::SetWindowTextA(h.Item(IDC_EDIT_FILE), file.c_str());
    ::SendMessageA(h.Item(IDC_COMBO_SCHEME), CB_SETCURSEL, 0, 0);

    qui::Popup box = h.ClickEraseAndReadBox();
    EXPECT_EQ(box.text, "정상적으로 파일이 삭제 되었습니다.");
    EXPECT_EQ(box.icon, "warning");  // an OK box that names no icon gets the warning icon
    EXPECT_EQ(box.caption, ExeName());
    EXPECT_EQ(box.owner, h.Dialog());
    EXPECT_EQ(h.Object().lastKind, 0);
    EXPECT_EQ(h.Object().lastScheme, 0);
    EXPECT_FALSE(qt::Exists(file));
    EXPECT_TRUE(qt::ListDir(dir.path()).empty());
    EXPECT_EQ(::SendMessageA(h.Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(h.Text(IDC_STATIC_COUNT), "");
    EXPECT_FALSE(h.Ended());
    EXPECT_EQ(h.Text(IDC_EDIT_FILE), file);  // the dialog stays for the next command
}

TEST_F(DialogTest, EraseButtonEmptiesARealFolderTreeAndReportsSuccess) {
    qt::TempDir dir;
    std::string top = dir / "a";
    qt::MakeDir(top);
    qt::MakeDir(top + "\\b");
    qt::MakeDir(top + "\\b\\c");
    for (const char* name : {"a1.txt", "a2.bin", "b\\b1.txt", "b\\c\\c1.txt", "b\\c\\c2"}) {
        qt::WriteBytes(top + "\\" + name, qt::Marker(3000, name));
    }
    qui::DialogHarness h;
    h.Click(IDC_RADIO_FOLDER);
    ::SetWindowTextA(h.Item(IDC_EDIT_FOLDER), top.c_str());
    ::SetWindowTextA(h.Item(IDC_EDIT_FILE), "not used in folder mode");
    ::SendMessageA(h.Item(IDC_COMBO_SCHEME), CB_SETCURSEL, 1, 0);

    qui::Popup box = h.ClickEraseAndReadBox();
    EXPECT_EQ(box.text, "정상적으로 파일이 삭제 되었습니다.");
    EXPECT_EQ(box.icon, "warning");
    EXPECT_EQ(h.Object().lastKind, 1);
    EXPECT_EQ(h.Object().lastScheme, 1);
    EXPECT_TRUE(qt::Exists(top));
    EXPECT_TRUE(qt::ListDir(top).empty());
    EXPECT_EQ(::SendMessageA(h.Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
}

TEST_F(DialogTest, FailedErasesReportTheErrorWithTheErrorIcon) {
    qt::TempDir dir;
    std::string file = dir / "plain.txt";
    qt::WriteBytes(file, "a file, not a folder");
    struct Case { const char* name; bool folderMode; std::string path; } cases[] = {
        {"missing file", false, dir / "missing.txt"},
        {"empty file path", false, ""},
        {"folder mode on a file", true, file},
        {"empty folder path", true, ""},
        {"missing folder", true, dir / "nowhere"}};
    qui::DialogHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.Click(c.folderMode ? IDC_RADIO_FOLDER : IDC_RADIO_FILE);
        ::SetWindowTextA(h.Item(c.folderMode ? IDC_EDIT_FOLDER : IDC_EDIT_FILE), c.path.c_str());
        qui::Popup box = h.ClickEraseAndReadBox();
        EXPECT_EQ(box.text, "파일 삭제 도중 에러가 발생했습니다.");
        EXPECT_EQ(box.icon, "error");
        EXPECT_EQ(box.owner, h.Dialog());
        EXPECT_EQ(h.Object().lastKind, c.folderMode ? 1 : 0);
        ASSERT_FALSE(h.Ended());
    }
    EXPECT_EQ(h.Object().eraseCalls, 5);
    EXPECT_EQ(qt::ReadBytes(file), "a file, not a folder");
}

// A UTF-8 text as UTF-16, the form a paste from the file manager puts into an edit.
std::wstring Wide(const std::string& utf8) { return qt::Fs(utf8).wstring(); }

// What the system's ANSI code page makes of a UTF-8 text: the look-alike an ANSI read of
// the edit would hand on.
std::string InCodePage(const std::string& utf8) {
    std::wstring w = Wide(utf8);
    int n = ::WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "(no conversion)";
    std::string ansi(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &ansi[0], n, nullptr, nullptr);
    ansi.resize(static_cast<size_t>(n - 1));
    return ansi;
}

// The edit's text read as UTF-16, in UTF-8.
std::string EditText(HWND edit) {
    int n = ::GetWindowTextLengthW(edit);
    std::wstring w(static_cast<size_t>(n) + 1, L'\0');
    w.resize(static_cast<size_t>(::GetWindowTextW(edit, &w[0], n + 1)));
    return std::filesystem::path(w).u8string();
}

// A name outside the code page beside the name its best fit makes of it: the one typed is
// erased, the look-alike keeps every byte. The text reaches the edit in UTF-16, as a paste
// does; an ANSI read would have erased the look-alike and reported success.
struct LookAlike {
    const char* name;
    bool folderMode;
    std::string chosen;      // below the test's folder
    std::string bestFit;     // what the code page makes of `chosen`, checked first
    std::string lookAlike;   // the existing object that best fit reaches
};

void PrintTo(const LookAlike& c, std::ostream* os) { *os << c.name; }

class DialogLookAlikeTest : public DialogTest, public ::testing::WithParamInterface<LookAlike> {};

TEST_P(DialogLookAlikeTest, ErasesTheNamedObjectAndLeavesItsLookAlike) {
    const LookAlike& c = GetParam();
    ASSERT_EQ(InCodePage(c.chosen), c.bestFit) << "this system's code page makes another look-alike";
    qt::TempDir dir;
    std::string chosen = dir / c.chosen, lookAlike = dir / c.lookAlike;
    std::vector<std::string> chosenFiles, keptFiles;
    if (c.folderMode) {
        qt::MakeDir(chosen);
        qt::MakeDir(lookAlike);
        chosenFiles = {chosen + "\\one.txt", chosen + "\\two.bin"};
        keptFiles = {lookAlike + "\\keep1.txt", lookAlike + "\\keep2.bin"};
    } else {
        chosenFiles = {chosen};
        keptFiles = {lookAlike};
    }
    for (const std::string& f : chosenFiles) qt::WriteBytes(f, qt::Marker(3000, "CHOSEN"));
    for (const std::string& f : keptFiles) qt::WriteBytes(f, qt::Marker(3000, "LOOKALIKE " + f));

    qui::DialogHarness h;
    HWND edit = h.Item(c.folderMode ? IDC_EDIT_FOLDER : IDC_EDIT_FILE);
    EXPECT_TRUE(::IsWindowUnicode(edit)) << "an ANSI edit keeps its text in the code page";
    if (c.folderMode) h.Click(IDC_RADIO_FOLDER);
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(chosen).c_str()));
    ASSERT_EQ(EditText(edit), chosen);
    ::SendMessageA(h.Item(IDC_COMBO_SCHEME), CB_SETCURSEL, 0, 0);

    qui::Popup box = h.ClickEraseAndReadBox();
    EXPECT_EQ(box.text, "정상적으로 파일이 삭제 되었습니다.");
    for (const std::string& f : chosenFiles) EXPECT_FALSE(qt::Exists(f)) << f;
    if (c.folderMode) {
        EXPECT_TRUE(qt::Exists(chosen));
        EXPECT_TRUE(qt::ListDir(chosen).empty());
    }
    for (const std::string& f : keptFiles) EXPECT_EQ(qt::ReadBytes(f), qt::Marker(3000, "LOOKALIKE " + f)) << f;
}

INSTANTIATE_TEST_SUITE_P(
    BestFitNames, DialogLookAlikeTest,
    ::testing::Values(LookAlike{"WonSignFile", false, u8"\u20A9report.txt", "\\report.txt", "report.txt"},
                      LookAlike{"AccentFile", false, u8"caf\u00E9.txt", "cafe.txt", "cafe.txt"},
                      LookAlike{"WonSignFolder", true, u8"a\u20A9..\u20A9keep", "a\\..\\keep", "keep"},
                      LookAlike{"WonSignDotsFile", false, u8"x\u20A9..\u20A9victim.txt", "x\\..\\victim.txt", "victim.txt"},
                      LookAlike{"UmlautFile", false, u8"M\u00FCller.txt", "Muller.txt", "Muller.txt"},
                      LookAlike{"CedillaFolder", true, u8"fa\u00E7ade", "facade", "facade"}),
    [](const ::testing::TestParamInfo<LookAlike>& info) { return std::string(info.param.name); });

// A name outside the code page picked in either chooser reaches its edit whole, and the
// erase takes that name and leaves its look-alike.
TEST_F(DialogTest, ChoosersHandBackNamesOutsideTheCodePageWhole) {
    qt::TempDir dir;
    std::string file = dir / u8"caf\u00E9.txt", fileLookAlike = dir / "cafe.txt";
    std::string folder = dir / u8"fa\u00E7ade", folderLookAlike = dir / "facade";
    ASSERT_EQ(InCodePage(file), fileLookAlike);
    ASSERT_EQ(InCodePage(folder), folderLookAlike);
    qt::MakeDir(folder);
    qt::MakeDir(folderLookAlike);
    qt::WriteBytes(file, "CHOSEN");
    qt::WriteBytes(fileLookAlike, "LOOK-ALIKE");
    qt::WriteBytes(folder + "\\inside.txt", "CHOSEN");
    qt::WriteBytes(folderLookAlike + "\\inside.txt", "LOOK-ALIKE");
    qui::DialogHarness h;

    // The open-file dialog: the name typed into its own name field, then OK.
    HWND fileEdit = h.Item(IDC_EDIT_FILE);
    h.Focus(fileEdit);
    h.ExpectPopup();
    h.PressKey(fileEdit, VK_DOWN, true);
    qui::Popup chooser = h.WaitForPopup();
    ASSERT_TRUE(chooser.hwnd);
    h.Sync();
    HWND nameField = nullptr;
    for (int i = 0; i < 1200 && !nameField; ++i) {
        nameField = ::GetDlgItem(chooser.hwnd, 0x47C);
        if (!nameField) nameField = ::GetDlgItem(chooser.hwnd, 0x480);
        if (!nameField) ::Sleep(50);
    }
    ASSERT_TRUE(nameField) << "no file name field in the open-file dialog";
    ::SendMessageW(nameField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(file).c_str()));
    ::PostMessageA(chooser.hwnd, WM_COMMAND, IDOK, 0);
    h.Sync();
    h.Sync();
    EXPECT_FALSE(::IsWindow(chooser.hwnd));
    EXPECT_EQ(EditText(fileEdit), file);

    // The folder chooser: the folder selected, then OK.
    HWND folderEdit = h.Item(IDC_EDIT_FOLDER);
    h.Click(IDC_RADIO_FOLDER);
    h.Focus(folderEdit);
    h.ExpectPopup();
    h.PressKey(folderEdit, VK_RIGHT, true);
    chooser = h.WaitForPopup();
    ASSERT_TRUE(chooser.hwnd);
    h.Sync();
    ::SendMessageW(chooser.hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(Wide(folder).c_str()));
    ::PostMessageA(chooser.hwnd, WM_COMMAND, IDOK, 0);
    h.Sync();
    h.Sync();
    EXPECT_EQ(EditText(folderEdit), folder);

    // Both picks erase what was picked.
    qui::Popup box = h.ClickEraseAndReadBox();
    EXPECT_EQ(box.text, "정상적으로 파일이 삭제 되었습니다.");
    EXPECT_TRUE(qt::ListDir(folder).empty());
    h.Click(IDC_RADIO_FILE);
    box = h.ClickEraseAndReadBox();
    EXPECT_EQ(box.text, "정상적으로 파일이 삭제 되었습니다.");
    EXPECT_FALSE(qt::Exists(file));
    EXPECT_EQ(qt::ReadBytes(fileLookAlike), "LOOK-ALIKE");
    EXPECT_EQ(qt::ReadBytes(folderLookAlike + "\\inside.txt"), "LOOK-ALIKE");
}

// The system volume's root and the Windows folder, however spelt, are refused with the error
// box before anything is touched: no folder is ever listed. Every listing is broken off for
// the test, so that a refusal that went missing could still erase nothing.
std::atomic<int> g_listings{0};
TEST_F(DialogTest, TheSystemsOwnRootIsRefusedBeforeAnythingIsTouched) {
    struct Unhook {
        ~Unhook() { plat::g_hooks = plat::Hooks(); }
    } unhook;
    plat::g_hooks.listing = [] {
        ++g_listings;
        return EACCES;
    };
    qui::DialogHarness h;
    h.Click(IDC_RADIO_FOLDER);
    for (const char* root : {"C:\\", "c:/", "C:\\Windows", "c:\\windows\\system32\\.."}) {
        SCOPED_TRACE(root);
        ::SetWindowTextA(h.Item(IDC_EDIT_FOLDER), root);
        qui::Popup box = h.ClickEraseAndReadBox();
        EXPECT_EQ(box.text, "파일 삭제 도중 에러가 발생했습니다.");
        EXPECT_EQ(box.icon, "error");
        EXPECT_EQ(h.Object().lastKind, 1);
        ASSERT_FALSE(h.Ended());
    }
    EXPECT_EQ(g_listings.load(), 0);
}

// The file edit's button opens the system's open-file dialog from the edit's text, Alt+Down
// does the same, and the chosen file replaces the text; cancelling leaves it.
TEST_F(DialogTest, FileBrowseButtonAndAltDownChooseAFile) {
    qt::TempDir dir;
    std::string first = dir / "first.txt", second = dir / "second.txt";
    qt::WriteBytes(first, "1");
    qt::WriteBytes(second, "2");
    qui::DialogHarness h;
    HWND edit = h.Item(IDC_EDIT_FILE);
    ::SetWindowTextA(edit, first.c_str());

    // The button, by the mouse: a press in the strip at the edit's right edge.
    RECT win;
    ::GetWindowRect(edit, &win);
    POINT inButton = {win.right - 5, (win.top + win.bottom) / 2};
    h.ExpectPopup();
    ::PostMessageA(edit, WM_NCLBUTTONDOWN, HTBORDER, MAKELPARAM(inButton.x, inButton.y));
    qui::Popup chooser = h.WaitForPopup();
    ASSERT_TRUE(chooser.hwnd);
    EXPECT_EQ(chooser.owner, h.Dialog());
    ::PostMessageA(chooser.hwnd, WM_COMMAND, IDCANCEL, 0);
    h.Sync();
    EXPECT_EQ(h.Text(IDC_EDIT_FILE), first);

    // Alt+Down, then a file named in the dialog's own name field and OK.
    h.Focus(edit);
    h.ExpectPopup();
    h.PressKey(edit, VK_DOWN, true);
    chooser = h.WaitForPopup();
    ASSERT_TRUE(chooser.hwnd);
    h.Sync();  // the chooser's own loop runs: its start-up is over
    // The name field (a combo box, or a plain edit) may come a moment after activation.
    HWND nameField = nullptr;
    for (int i = 0; i < 1200 && !nameField; ++i) {
        nameField = ::GetDlgItem(chooser.hwnd, 0x47C);
        if (!nameField) nameField = ::GetDlgItem(chooser.hwnd, 0x480);
        if (!nameField) ::Sleep(50);
    }
    ASSERT_TRUE(nameField) << "no file name field in the open-file dialog";
    ::SendMessageA(nameField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(second.c_str()));
    ::PostMessageA(chooser.hwnd, WM_COMMAND, IDOK, 0);
    h.Sync();
    h.Sync();
    EXPECT_FALSE(::IsWindow(chooser.hwnd));
    EXPECT_EQ(h.Text(IDC_EDIT_FILE), second);
    EXPECT_EQ(h.Object().eraseCalls, 0);
    EXPECT_FALSE(h.Ended());
}

// The folder edit's chooser opens by Alt+Right once folder mode enabled the edit; its
// choice replaces the text. A disabled edit's button opens nothing.
TEST_F(DialogTest, FolderBrowseOpensOnlyWhenEnabledAndTakesTheChosenFolder) {
    qt::TempDir dir;
    std::string sub = dir / "sub";
    qt::MakeDir(sub);
    qui::DialogHarness h;
    HWND edit = h.Item(IDC_EDIT_FOLDER);
    ::SetWindowTextA(edit, (sub + "\\").c_str());

    RECT win;
    ::GetWindowRect(edit, &win);
    ::PostMessageA(edit, WM_NCLBUTTONDOWN, HTBORDER, MAKELPARAM(win.right - 5, (win.top + win.bottom) / 2));
    h.Sync();
    EXPECT_EQ(h.PopupsSeen(), 0) << "a disabled edit's button opened its chooser";

    h.Click(IDC_RADIO_FOLDER);
    h.Focus(edit);
    h.ExpectPopup();
    h.PressKey(edit, VK_RIGHT, true);
    qui::Popup chooser = h.WaitForPopup();
    ASSERT_TRUE(chooser.hwnd);
    EXPECT_EQ(chooser.owner, h.Dialog());
    h.Sync();  // the chooser's own loop runs: its start-up is over
    // The user picks the folder.
    ::SendMessageA(chooser.hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(sub.c_str()));
    ::PostMessageA(chooser.hwnd, WM_COMMAND, IDOK, 0);
    h.Sync();
    h.Sync();
    EXPECT_EQ(h.Text(IDC_EDIT_FOLDER), sub);
    EXPECT_FALSE(h.Ended());
}

TEST_F(DialogTest, NoMemoryForThePathShowsTheMessageAndErasesNothing) {
    qt::TempDir dir;
    std::string file = dir / "kept.txt";
    qt::WriteBytes(file, "no memory, no erase");
    qui::DialogHarness h;
    ::SetWindowTextA(h.Item(IDC_EDIT_FILE), file.c_str());
    g_failNothrowArrayOfSize = file.size() + 1;
    qui::Popup box = h.ClickEraseAndReadBox();
    g_failNothrowArrayOfSize = 0;
    EXPECT_EQ(box.text, "메모리 부족입니다.");
    EXPECT_EQ(box.icon, "error");
    EXPECT_EQ(h.Object().eraseCalls, 0);
    EXPECT_EQ(h.PopupsSeen(), 1) << "an outcome message followed";
    EXPECT_EQ(qt::ReadBytes(file), "no memory, no erase");
    EXPECT_FALSE(h.Ended());
}

// System commands take their default course: minimised, the window paints its icon itself
// (OnPaint) and comes back whole.
TEST_F(DialogTest, SystemCommandsMinimiseAndRestoreTheDialog) {
    qui::DialogHarness h;
    ::SetWindowTextA(h.Item(IDC_EDIT_FILE), "C:\\kept.txt");
    ::PostMessageA(h.Dialog(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    h.Sync();
    h.Sync();
    EXPECT_TRUE(::IsIconic(h.Dialog()));
    ::RedrawWindow(h.Dialog(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    h.Sync();
    ::PostMessageA(h.Dialog(), WM_SYSCOMMAND, SC_RESTORE, 0);
    h.Sync();
    h.Sync();
    EXPECT_FALSE(::IsIconic(h.Dialog()));
    EXPECT_TRUE(::IsWindowVisible(h.Dialog()));
    EXPECT_FALSE(h.Ended());
    EXPECT_EQ(h.Text(IDC_EDIT_FILE), "C:\\kept.txt");
    EXPECT_EQ(h.PopupsSeen(), 0);
}

TEST_F(DialogTest, TheCloseCommandEndsTheModalRunWithCancel) {
    qui::DialogHarness h;
    h.Click(IDC_RADIO_FOLDER);
    EXPECT_EQ(h.Close(), IDCANCEL);
    EXPECT_TRUE(h.Ended());
    EXPECT_FALSE(::IsWindow(h.Dialog()));
    EXPECT_EQ(h.PopupsSeen(), 0);
}

}  // namespace
