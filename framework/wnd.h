// Window wrappers: a handle and one-line methods. None of them owns its window.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "cmdtarget.h"

class CWnd : public CCmdTarget {
public:
    HWND m_hWnd = nullptr;

    // Ties the wrapper to an existing window (the dialog's control).
    virtual void Attach(HWND hWnd) { m_hWnd = hWnd; }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    // The program's own texts are code-page text.
    void SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text); }
    void SetWindowText(const wchar_t* text) { ::SetWindowTextW(m_hWnd, text); }
    // What the user typed is read only in UTF-16: an ANSI read would turn characters outside
    // the code page into look-alikes ("best fit"), and a name into another existing one.
    int GetWindowText(wchar_t* buffer, int size) const { return ::GetWindowTextW(m_hWnd, buffer, size); }
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
    // The text in UTF-8, exactly: a unit that is no valid UTF-16 keeps a sequence of its own,
    // so that every name typed or pasted reaches the program as it was. Throws bad_alloc.
    std::string GetWindowTextUtf8() const;
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

    // The default handling of the message being handled now.
    LRESULT Default();

protected:
    // The message being handled, for Default.
    UINT m_curMessage = 0;
    WPARAM m_curWParam = 0;
    LPARAM m_curLParam = 0;
};

class CProgressCtrl : public CWnd {
public:
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, lower, upper); }
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, pos)); }
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, step)); }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

// The dialog talks to its combo box in messages (CB_SETCURSEL, CB_GETCURSEL).
class CComboBox : public CWnd {};

class CStatic : public CWnd {};

// Painting of one WM_PAINT: BeginPaint when built, EndPaint when dropped.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
    ~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    HDC GetSafeHdc() const { return m_hDC; }

private:
    HWND m_hWnd;
    PAINTSTRUCT m_ps;
    HDC m_hDC;
};
