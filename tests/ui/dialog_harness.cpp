/*
 * Runs the erase dialog on a thread of its own and drives it from the test's thread with window
 * messages. The constructor starts that thread and waits until the dialog has initialised; each
 * action then posts its messages and calls Sync, which waits until the dialog's thread has reached
 * them. A hook on that thread notices message boxes, hands an expected one to the waiting test and
 * closes the others. The window and hook procedures find the harness through one global pointer,
 * so only one harness may exist at a time.
 */
#include "dialog_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace qui {
namespace {
DialogHarness* g_harness = nullptr;
const UINT kSyncMessage = WM_APP + 17;
const UINT kActivateMessage = WM_APP + 18;
// Long enough for any erase the tests start; only reached when something is broken.
const DWORD kPatience = 120000;
}  // namespace

// The event is set after the base class has finished, so the waiting constructor never sees a
// half-initialised dialog.
BOOL DrivenDialog::OnInitDialog() {
    BOOL r = CQuelmEraseDlg::OnInitDialog();
    if (initialised) ::SetEvent(initialised);
    return r;
}

int DrivenDialog::RunErase(const char* path, int scheme, int kind) {
    ++eraseCalls;
    lastScheme = scheme;
    lastKind = kind;
    return CQuelmEraseDlg::RunErase(path, scheme, kind);
}

std::string WindowText(HWND hwnd) {
    // The length leaves out the terminating zero, hence n + 1 below. The zeroed buffer yields ""
    // when there is no text.
    int n = ::GetWindowTextLengthA(hwnd);
    std::vector<char> buf(static_cast<size_t>(n) + 2, 0);
    ::GetWindowTextA(hwnd, buf.data(), n + 1);
    return buf.data();
}

// The stock icons are shared, so loading one again gives the same handle and comparing handles is
// enough to name it.
std::string ReadPopupIcon(HWND box) {
    struct Find {
        HICON icon = nullptr;
        static BOOL CALLBACK Each(HWND child, LPARAM data) {
            char cls[32] = {};
            ::GetClassNameA(child, cls, sizeof cls);
            LONG style = ::GetWindowLongA(child, GWL_STYLE);
            // The type is a number in the masked bits, not a flag: testing the SS_ICON bits alone
            // would also match other types that contain them.
            if (lstrcmpiA(cls, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
                reinterpret_cast<Find*>(data)->icon =
                    reinterpret_cast<HICON>(::SendMessageA(child, STM_GETICON, 0, 0));
                return FALSE;
            }
            return TRUE;
        }
    } find;
    ::EnumChildWindows(box, &Find::Each, reinterpret_cast<LPARAM>(&find));
    if (!find.icon) return "none";
    if (find.icon == ::LoadIconA(nullptr, IDI_WARNING)) return "warning";
    if (find.icon == ::LoadIconA(nullptr, IDI_ERROR)) return "error";
    if (find.icon == ::LoadIconA(nullptr, IDI_INFORMATION)) return "information";
    if (find.icon == ::LoadIconA(nullptr, IDI_QUESTION)) return "question";
    return "other";
}

DialogHarness::DialogHarness() {
    m_ready = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_synced = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_popupShown = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Manual reset, unlike the others: once the dialog has ended, every later wait must see it at
    // once.
    m_finished = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Set before the thread starts, because the hook and the sync window read it from there.
    g_harness = this;
    m_thread = std::thread([this] { Run(); });
    // Run also sets m_ready after DoModal has returned; m_ended tells that case from a dialog that
    // opened.
    if (::WaitForSingleObject(m_ready, kPatience) != WAIT_OBJECT_0 || m_ended) {
        ADD_FAILURE() << "the erase dialog did not open";
        return;
    }
    m_dlg = m_object->m_hWnd;
    Sync();
}

DialogHarness::~DialogHarness() {
    // A box handed over but never read would keep its own modal loop running, so it is dismissed
    // before the dialog is told to close. After Close, m_ended is set and the thread is joined, so
    // the next two steps do nothing.
    if (HWND box = m_popup.load()) ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    if (!m_ended && m_dlg) ::PostMessageA(m_dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (m_thread.joinable()) m_thread.join();
    g_harness = nullptr;
    ::CloseHandle(m_ready);
    ::CloseHandle(m_synced);
    ::CloseHandle(m_popupShown);
    ::CloseHandle(m_finished);
}

void DialogHarness::Run() {
    m_tid = ::GetCurrentThreadId();
    // A window of the dialog's thread that answers the sync message, whichever loop runs.
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &SyncProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuelmTestSync";
    ::RegisterClassA(&wc);
    m_syncWnd = ::CreateWindowA("QuelmTestSync", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // Installed before DoModal and for this thread only, so boxes of other threads are not seen.
    m_hook = ::SetWindowsHookExA(WH_CBT, &CbtProc, nullptr, m_tid);

    DrivenDialog dlg;
    dlg.initialised = m_ready;  // set from WM_INITDIALOG, when the window exists
    m_object = &dlg;
    if (CWinApp* app = AfxGetApp()) app->m_pMainWnd = &dlg;
    m_result = dlg.DoModal();
    // Set before m_ready is signalled below, since the constructor checks it as soon as it wakes.
    m_ended = true;
    ::SetEvent(m_ready);  // lets the constructor go when the dialog never opened
    // The dialog is a local of this function, so no pointer to it may outlive the return.
    if (CWinApp* app = AfxGetApp()) app->m_pMainWnd = nullptr;
    m_object = nullptr;
    ::UnhookWindowsHookEx(m_hook);
    ::DestroyWindow(m_syncWnd);
    ::SetEvent(m_finished);
}

LRESULT CALLBACK DialogHarness::SyncProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kSyncMessage && g_harness) {
        ::SetEvent(g_harness->m_synced);
        return 0;
    }
    // Done here because SetActiveWindow works only on windows of the calling thread.
    if (message == kActivateMessage && g_harness) {
        // Focus lives in the active window; another program's window may have taken it.
        ::SetForegroundWindow(g_harness->m_dlg);
        ::SetActiveWindow(g_harness->m_dlg);
        return 0;
    }
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK DialogHarness::CbtProc(int code, WPARAM wParam, LPARAM lParam) {
    DialogHarness* h = g_harness;
    if (code == HCBT_ACTIVATE && h) {
        HWND hwnd = reinterpret_cast<HWND>(wParam);
        char cls[16] = {};
        ::GetClassNameA(hwnd, cls, sizeof cls);
        // The erase dialog has the same window class as a message box, so it is told apart by its
        // handle.
        bool theDialog = h->m_object && hwnd == h->m_object->m_hWnd;
        if (!theDialog && lstrcmpA(cls, "#32770") == 0) {
            ++h->m_popups;
            if (h->m_expectPopup) {
                // One expectation covers one box; a second box is closed like any unexpected one.
                h->m_expectPopup = false;
                h->m_popup = hwnd;
                ::SetEvent(h->m_popupShown);
            } else {
                // Nobody asked for it: close it so the run goes on; the test sees the count.
                ::PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
            }
        }
    }
    // The result is passed on because a nonzero value would prevent the activation.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The message queues behind those posted earlier, so its answer means they have been taken up. A
// handler that opened a box may still be running then, as the box's own loop answers too.
void DialogHarness::Sync() {
    if (m_ended) return;
    ::PostMessageA(m_syncWnd, kSyncMessage, 0, 0);
    // Waiting on m_finished as well keeps a dialog that ends meanwhile from costing the whole
    // patience.
    HANDLE either[2] = {m_synced, m_finished};
    DWORD r = ::WaitForMultipleObjects(2, either, FALSE, kPatience);
    ASSERT_TRUE(r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1)
        << "the dialog's thread did not come back to its message loop";
}

void DialogHarness::PressKey(HWND target, UINT vk, bool alt) {
    // Bit 0 is a repeat count of 1, bit 29 says Alt is held; a release adds bits 30 and 31. With
    // Alt that gives 0x20000001 down and 0xE0000001 up.
    LPARAM down = 1 | (alt ? (1 << 29) : 0);
    LPARAM up = down | (1u << 30) | (1u << 31);
    ::PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, down);
    ::PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, vk, up);
    Sync();
    Sync();  // and whatever the keys' handling posted in turn
}

void DialogHarness::TypeText(HWND target, const char* text) {
    // Without the cast a byte such as 0xEA would be sign-extended where char is signed, and arrive
    // as another character.
    for (const char* p = text; *p; ++p) ::PostMessageA(target, WM_CHAR, static_cast<unsigned char>(*p), 1);
    Sync();
}

// Both messages are sent, not posted, so the dialog is activated before the focus moves.
// WM_NEXTDLGCTL also lets the dialog keep its default button right, which a bare SetFocus would
// not.
void DialogHarness::Focus(HWND control) {
    ::SendMessageA(m_syncWnd, kActivateMessage, 0, 0);
    ::SendMessageA(m_dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    Sync();
}

// GetFocus would answer for the test's own thread, so the dialog's thread is asked by its id.
HWND DialogHarness::FocusedWindow() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    ::GetGUIThreadInfo(m_tid, &info);
    return info.hwndFocus;
}

// Posted, because a sent click that opens a box would not return until the box closed.
void DialogHarness::Click(int id) {
    ::PostMessageA(Item(id), BM_CLICK, 0, 0);
    Sync();
}

Popup DialogHarness::WaitForPopup() {
    Popup p;
    HANDLE either[2] = {m_popupShown, m_finished};
    if (::WaitForMultipleObjects(2, either, FALSE, kPatience) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "no dialog opened";
        return p;
    }
    p.hwnd = m_popup.load();
    p.caption = WindowText(p.hwnd);
    p.text = WindowText(::GetDlgItem(p.hwnd, 0xFFFF));
    p.icon = ReadPopupIcon(p.hwnd);
    p.owner = ::GetWindow(p.hwnd, GW_OWNER);
    // Forgotten here, so the destructor will not post to it; the box is still open and the caller
    // has to close it.
    m_popup = nullptr;
    return p;
}

Popup DialogHarness::ClickEraseAndReadBox() {
    // Must come before the click, or the hook would close the box as unexpected.
    m_expectPopup = true;
    ::PostMessageA(Item(1012), BM_CLICK, 0, 0);
    Popup p = WaitForPopup();
    // Only after everything has been read, since the box's window goes with it.
    if (p.hwnd) ::PostMessageA(p.hwnd, WM_COMMAND, IDOK, 0);
    Sync();
    return p;
}

INT_PTR DialogHarness::Close() {
    ::PostMessageA(m_dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    // The join guarantees that Run has stored the result before it is read.
    if (m_thread.joinable()) m_thread.join();
    return m_result;
}

std::string DialogHarness::Text(int id) const { return WindowText(Item(id)); }

}  // namespace qui
