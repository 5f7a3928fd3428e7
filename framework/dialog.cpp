#include "dialog.h"

#include <cstring>
#include <vector>

#include "app.h"

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (control.m_hWnd) return;
    control.Attach(pDX->m_pDlgWnd->GetDlgItem(id));
}

void DDX_Radio(CDataExchange* pDX, int id, int& value) {
    HWND first = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!first) return;
    if (pDX->m_bSaveAndValidate) value = -1;
    int index = 0;
    for (HWND h = first; h; h = ::GetWindow(h, GW_HWNDNEXT), ++index) {
        LONG style = ::GetWindowLongA(h, GWL_STYLE);
        if (h != first && (style & WS_GROUP)) break;
        LONG kind = style & BS_TYPEMASK;
        if (kind != BS_RADIOBUTTON && kind != BS_AUTORADIOBUTTON) break;
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            ::SendMessageA(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

// For the program's own texts (the count label), which are code-page text.
void DDX_Text(CDataExchange* pDX, int id, CString& value) {
    HWND h = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        // Read in UTF-16 like every text here; a character outside the code page becomes the
        // default character, never a look-alike.
        int n = ::GetWindowTextLengthW(h);
        std::vector<wchar_t> wide(static_cast<size_t>(n) + 1, 0);
        n = ::GetWindowTextW(h, wide.data(), n + 1);
        int bytes = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n + 1, nullptr, 0, nullptr, nullptr);
        std::vector<char> buf(bytes > 0 ? static_cast<size_t>(bytes) : 1, 0);
        if (bytes > 0)
            ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), n + 1, buf.data(), bytes, nullptr, nullptr);
        value = buf.data();
    } else {
        ::SetWindowTextA(h, value);
    }
}

INT_PTR CDialog::DoModal() {
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    m_bModal = true;
    m_nModalResult = -1;
    // A dialog made by the wide call has Unicode controls: their text is kept and read as
    // UTF-16, and typed characters reach them through the wide message loop below.
    HWND hWnd = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(m_nIDTemplate), owner,
                                     &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
    if (!hWnd) {
        m_bModal = false;
        return -1;
    }
    if (owner) ::EnableWindow(owner, FALSE);

    MSG msg;
    while (m_bModal) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {  // WM_QUIT: leave the loop and let the caller's loop see it too
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        bool ours = msg.hwnd == m_hWnd || ::IsChild(m_hWnd, msg.hwnd);
        if (ours && PreTranslateMessage(&msg)) continue;
        if (::IsDialogMessageW(m_hWnd, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }

    if (owner) ::EnableWindow(owner, TRUE);
    ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    m_bModal = false;
    return m_nModalResult;
}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_bModal = false;
    ::ShowWindow(m_hWnd, SW_HIDE);
}

BOOL CDialog::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

BOOL CDialog::OnInitDialog() {
    SendInitResource();
    UpdateData(FALSE);
    return TRUE;
}

// Records of the initialisation resource (type 240, named like the template): control id
// (16 bits), message (16 bits), length of the data (32 bits, terminating zero included),
// the data; a zero control id ends the list.
void CDialog::SendInitResource() {
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    HRSRC res = ::FindResourceA(instance, MAKEINTRESOURCEA(m_nIDTemplate), MAKEINTRESOURCEA(240));
    if (!res) return;
    HGLOBAL loaded = ::LoadResource(instance, res);
    const BYTE* p = static_cast<const BYTE*>(::LockResource(loaded));
    DWORD size = ::SizeofResource(instance, res);
    if (!p) return;
    const BYTE* end = p + size;
    while (end - p >= 2) {
        WORD id, message;
        DWORD length;
        std::memcpy(&id, p, 2);
        if (id == 0 || end - p < 8) break;
        std::memcpy(&message, p + 2, 2);
        std::memcpy(&length, p + 4, 4);
        p += 8;
        if (length > static_cast<DWORD>(end - p)) break;
        // Templates here record only combo box entries (0x0403, the resource form of
        // CB_ADDSTRING); a text that is not terminated is not sent.
        if (message == 0x0403 && length > 0 && p[length - 1] == 0) {
            ::SendDlgItemMessageA(m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
        }
        p += length;
    }
}

void CDialog::CenterOnScreen() {
    RECT rc, work;
    ::GetWindowRect(m_hWnd, &rc);
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int x = work.left + (work.right - work.left - w) / 2;
    int y = work.top + (work.bottom - work.top - h) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dlg;
    if (message == WM_INITDIALOG) {
        dlg = reinterpret_cast<CDialog*>(lParam);
        dlg->m_hWnd = hWnd;
        ::SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
    } else {
        dlg = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
    }
    if (!dlg) return FALSE;
    return dlg->HandleMessage(message, wParam, lParam);
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    UINT savedMessage = m_curMessage;
    WPARAM savedWParam = m_curWParam;
    LPARAM savedLParam = m_curLParam;
    m_curMessage = message;
    m_curWParam = wParam;
    m_curLParam = lParam;
    INT_PTR result = FALSE;

    if (message == WM_INITDIALOG) {
        // A template at 0,0 without a centring style opens in the middle of the screen.
        CenterOnScreen();
        result = OnInitDialog();
    } else if (message == WM_COMMAND) {
        UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (OnCmdMsg(id, code)) {
            result = TRUE;
        } else if (id == IDCANCEL && code == BN_CLICKED) {
            OnCancel();
            result = TRUE;
        } else if (code == 0 && lParam == 0 && AfxGetApp() && AfxGetApp()->OnCmdMsg(id, code)) {
            result = TRUE;  // menu-style commands the application answers (ID_HELP)
        }
    } else if (const AFX_MSGMAP_ENTRY* e = FindEntry(message, 0, 0)) {
        switch (e->sig) {
        case AfxSig_vv:
            (this->*(e->pfn))();
            result = TRUE;
            break;
        case AfxSig_vwl:
            (this->*(e->pfnSys))(static_cast<UINT>(wParam), lParam);
            result = TRUE;
            break;
        case AfxSig_hv:
            // The dialog manager hands this message's value back as it stands.
            result = reinterpret_cast<INT_PTR>((this->*(e->pfnIcon))());
            break;
        }
    }

    m_curMessage = savedMessage;
    m_curWParam = savedWParam;
    m_curLParam = savedLParam;
    return result;
}
