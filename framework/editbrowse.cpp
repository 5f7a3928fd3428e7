/*
 * Puts a browse button on an existing edit by subclassing it: a window property leads from the
 * handle back to the wrapper, and messages not dealt with here go on to the edit's former
 * procedure. The button is not a window but a strip of the non-client area, cut from the client
 * area, painted and hit-tested by hand, with ButtonRect giving its place each time. Attach must
 * come before either Enable call, which has the frame measured again through the handle. Mouse and
 * keyboard both end in OnBrowse.
 */
#include "editbrowse.h"

#include <commdlg.h>

#include <cstring>
#include <vector>

#include "app.h"

namespace {
const wchar_t kProp[] = L"QuelmBrowseEdit";
}

void CMFCEditBrowseCtrl::Attach(HWND hWnd) {
    CWnd::Attach(hWnd);
    // A null handle installs nothing. The property is set before the procedure is replaced,
    // because SubclassProc finds the wrapper through it.
    if (!hWnd) return;
    ::SetPropW(hWnd, kProp, this);
    // Set by the wide call, or the edit would become an ANSI window and every text passing
    // through it would take the code page's best fit.
    m_oldProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
}

// Only the pointers are kept and they are read at each browse, so both strings must outlive the
// control's use.
void CMFCEditBrowseCtrl::EnableFileBrowseButton(const wchar_t* defaultExt, const wchar_t* filter) {
    m_defaultExt = defaultExt;
    m_filter = filter;
    SetMode(BrowseFile);
}

void CMFCEditBrowseCtrl::EnableFolderBrowseButton() {
    // Without the shell manager there is no folder chooser to offer.
    if (!AfxGetShellManager()) return;
    SetMode(BrowseFolder);
}

void CMFCEditBrowseCtrl::SetMode(Mode mode) {
    m_mode = mode;
    // The frame is measured again, so the button's strip leaves the text area.
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT CMFCEditBrowseCtrl::ButtonRect() const {
    RECT win;
    ::GetWindowRect(m_hWnd, &win);
    int w = win.right - win.left, h = win.bottom - win.top;
    int border = (::GetWindowLongA(m_hWnd, GWL_STYLE) & WS_BORDER) ? 1 : 0;
    // A bordered window 200 wide and 22 high gives 22 - 2 + 4 = 24, so the button spans 175 to 199
    // across and 1 to 21 down.
    int width = h - 2 * border + 4;
    RECT r = {w - border - width, border, w - border, h - border};
    return r;
}

void CMFCEditBrowseCtrl::DrawButton(bool pressed) {
    if (m_mode == BrowseNone) return;
    HDC dc = ::GetWindowDC(m_hWnd);
    RECT r = ButtonRect();
    UINT state = DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0);
    ::DrawFrameControl(dc, &r, DFC_BUTTON, state);
    // Three dots, the usual mark of a button that opens a chooser; etched when disabled.
    bool enabled = ::IsWindowEnabled(m_hWnd);
    if (pressed) ::OffsetRect(&r, 1, 1);
    int dot = (r.bottom - r.top) >= 20 ? 3 : 2;
    int gap = dot + 1;
    // x is the left edge of the first dot, one gap before the middle one: for an unpressed button
    // from 175 to 199, 20 high, dot is 3 and gap 4, so the dots start at 182, 186 and 190.
    int x = (r.left + r.right) / 2 - dot / 2 - gap, y = (r.top + r.bottom) / 2 - dot / 2 + 1;
    auto dots = [&](int dx, int dy, int colour) {
        HBRUSH brush = ::GetSysColorBrush(colour);
        for (int i = 0; i < 3; ++i) {
            RECT d = {x + dx + i * gap, y + dy, x + dx + i * gap + dot, y + dy + dot};
            ::FillRect(dc, &d, brush);
        }
    };
    // The highlight copy goes down first, one pixel lower and to the right, so that the grey dots
    // over it look etched.
    if (!enabled) dots(1, 1, COLOR_BTNHIGHLIGHT);
    dots(0, 0, enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    ::ReleaseDC(m_hWnd, dc);
}

BOOL CMFCEditBrowseCtrl::OnBrowse() {
    if (m_mode == BrowseNone || !::IsWindowEnabled(m_hWnd)) return FALSE;
    int n = GetWindowTextLength();
    std::vector<wchar_t> current(static_cast<size_t>(n) + 1, 0);
    GetWindowText(current.data(), n + 1);
    HWND owner = ::GetParent(m_hWnd);

    std::vector<wchar_t> chosen(32768, 0);
    BOOL ok = FALSE;
    if (m_mode == BrowseFile) {
        OPENFILENAMEW ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = m_filter;
        ofn.lpstrDefExt = m_defaultExt;
        ofn.lpstrFile = chosen.data();
        ofn.nMaxFile = static_cast<DWORD>(chosen.size());
        ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        // Starts from the edit's text: a folder opens that folder, a file preselects it.
        DWORD attrs = n ? ::GetFileAttributesW(current.data()) : INVALID_FILE_ATTRIBUTES;
        // Text that names no existing folder, even a file not there yet, becomes the initial file
        // name if it fits with its terminator.
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
            ofn.lpstrInitialDir = current.data();
        } else if (static_cast<size_t>(n) < chosen.size()) {
            std::memcpy(chosen.data(), current.data(), (static_cast<size_t>(n) + 1) * sizeof(wchar_t));
        }
        ok = ::GetOpenFileNameW(&ofn);
    } else if (CShellManager* shell = AfxGetShellManager()) {
        ok = shell->BrowseForFolder(owner, current.data(), chosen.data(), static_cast<int>(chosen.size()));
    }
    if (ok) {
        SetWindowText(chosen.data());
        ::SetFocus(m_hWnd);
        ::SendMessageW(m_hWnd, EM_SETSEL, 0, -1);
    }
    return ok;
}

LRESULT CALLBACK CMFCEditBrowseCtrl::SubclassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CMFCEditBrowseCtrl*>(::GetPropW(hWnd, kProp));
    if (!self) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    return self->WindowProc(message, wParam, lParam);
}

LRESULT CMFCEditBrowseCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC old = m_oldProc;
    HWND hWnd = m_hWnd;
    switch (message) {
    case WM_NCCALCSIZE: {
        LRESULT r = ::CallWindowProcW(old, hWnd, message, wParam, lParam);
        if (m_mode != BrowseNone) {
            RECT* client = reinterpret_cast<RECT*>(lParam);  // first rectangle in both forms
            RECT button = ButtonRect();
            client->right -= button.right - button.left;
            // A window narrower than the button ends with an empty client area, not an inverted
            // one.
            if (client->right < client->left) client->right = client->left;
        }
        return r;
    }
    case WM_NCPAINT: {
        LRESULT r = ::CallWindowProcW(old, hWnd, message, wParam, lParam);
        DrawButton(m_pressed);
        return r;
    }
    case WM_NCHITTEST: {
        if (m_mode != BrowseNone) {
            RECT win;
            ::GetWindowRect(hWnd, &win);
            // Screen coordinates are signed: left of the primary monitor a low word of 0xFFF6 must
            // read as -10, not 65526.
            POINT pt = {static_cast<short>(LOWORD(lParam)) - win.left, static_cast<short>(HIWORD(lParam)) - win.top};
            RECT button = ButtonRect();
            // Answering HTBORDER makes a press on the strip arrive as WM_NCLBUTTONDOWN, where
            // clicks are caught.
            if (::PtInRect(&button, pt)) return HTBORDER;
        }
        break;
    }
    case WM_NCLBUTTONDOWN: {
        if (m_mode != BrowseNone && ::IsWindowEnabled(hWnd)) {
            RECT win;
            ::GetWindowRect(hWnd, &win);
            POINT pt = {static_cast<short>(LOWORD(lParam)) - win.left, static_cast<short>(HIWORD(lParam)) - win.top};
            RECT button = ButtonRect();
            if (::PtInRect(&button, pt)) {
                // The chooser runs its own message loop inside OnBrowse, and m_pressed keeps any
                // WM_NCPAINT in that time drawing the button down.
                m_pressed = true;
                DrawButton(true);
                OnBrowse();
                m_pressed = false;
                DrawButton(false);
                return 0;
            }
        }
        break;
    }
    case WM_SYSKEYDOWN:
        if (m_mode != BrowseNone && (wParam == VK_DOWN || wParam == VK_RIGHT)) {
            OnBrowse();
            return 0;
        }
        break;
    case WM_ENABLE: {
        // The dots' colours follow the enabled state and lie in the frame, so the frame must be
        // repainted as well.
        LRESULT r = ::CallWindowProcW(old, hWnd, message, wParam, lParam);
        ::RedrawWindow(hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        return r;
    }
    case WM_NCDESTROY:
        ::RemovePropW(hWnd, kProp);
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        // The handle is cleared before the last call, which therefore uses the local copies of
        // handle and procedure.
        m_hWnd = nullptr;
        return ::CallWindowProcW(old, hWnd, message, wParam, lParam);
    }
    return ::CallWindowProcW(old, hWnd, message, wParam, lParam);
}
