// Runs the real erase dialog modally on a thread of its own, in this process, and drives it
// from the test's thread with posted messages, the way keys and clicks reach it.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "quelm_erase_dlg.h"

namespace qui {

// The dialog with two seams for the test: a count of erase commands and their inputs.
class DrivenDialog : public CQuelmEraseDlg {
public:
    std::atomic<int> eraseCalls{0};
    std::atomic<int> lastScheme{-100};
    std::atomic<int> lastKind{-100};
    HANDLE initialised = nullptr;

protected:
    BOOL OnInitDialog() override;
    int RunErase(const char* path, int scheme, int kind) override;
};

// What a message box (or any other dialog the erase dialog opened) showed.
struct Popup {
    HWND hwnd = nullptr;
    std::string caption;
    std::string text;    // the message text; empty for other dialogs
    std::string icon;    // "warning", "error", "information", "question", "none"
    HWND owner = nullptr;
};

class DialogHarness {
public:
    DialogHarness();
    ~DialogHarness();
    DialogHarness(const DialogHarness&) = delete;
    DialogHarness& operator=(const DialogHarness&) = delete;

    HWND Dialog() const { return m_dlg; }
    HWND Item(int id) const { return ::GetDlgItem(m_dlg, id); }
    DrivenDialog& Object() { return *m_object; }

    // Returns once the dialog's thread has handled everything posted before.
    void Sync();
    // Posts a key press (down, and up unless it is a system key) to a window.
    void PressKey(HWND target, UINT vk, bool alt = false);
    void TypeText(HWND target, const char* text);
    // Moves the focus as the dialog manager would.
    void Focus(HWND control);
    HWND FocusedWindow() const;
    // Clicks a button with the mouse's message.
    void Click(int id);
    // Clicks the erase button, reads the message box it opens, closes it.
    Popup ClickEraseAndReadBox();
    // Marks the next dialog that opens as awaited (others are closed at once), then waits
    // for it and reads it; the caller closes it.
    void ExpectPopup() { m_expectPopup = true; }
    Popup WaitForPopup();
    // Closes the dialog through the window's close command; DoModal's result.
    INT_PTR Close();
    bool Ended() const { return m_ended || !::IsWindow(m_dlg); }
    int PopupsSeen() const { return m_popups; }
    std::string Text(int id) const;

private:
    void Run();
    static LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SyncProc(HWND, UINT, WPARAM, LPARAM);

    std::thread m_thread;
    DrivenDialog* m_object = nullptr;
    HWND m_dlg = nullptr;
    HWND m_syncWnd = nullptr;
    DWORD m_tid = 0;
    HHOOK m_hook = nullptr;
    HANDLE m_ready, m_synced, m_popupShown, m_finished;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_expectPopup{false};
    std::atomic<int> m_popups{0};
    std::atomic<HWND> m_popup{nullptr};
    INT_PTR m_result = -100;
};

std::string ReadPopupIcon(HWND box);
std::string WindowText(HWND hwnd);

}  // namespace qui
