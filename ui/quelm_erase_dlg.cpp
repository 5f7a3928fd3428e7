#include "quelm_erase_dlg.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "erase_progress.h"
#include "erase.h"
#include "resource.h"
#include "texts.h"

namespace {

// The engine drives the dialog's controls through its two display interfaces.
class ProgressBarOf : public IProgressBar {
public:
    explicit ProgressBarOf(CProgressCtrl& bar) : m_bar(bar) {}
    void SetRange(int lower, int upper) override { m_bar.SetRange32(lower, upper); }
    void SetPos(int pos) override { m_bar.SetPos(pos); }
    void SetStep(int step) override { m_bar.SetStep(step); }
    void StepIt() override { m_bar.StepIt(); }

private:
    CProgressCtrl& m_bar;
};

class CountLabelOf : public ICountLabel {
public:
    explicit CountLabelOf(CStatic& label) : m_label(label) {}
    void SetText(const char* text) override { m_label.SetWindowText(text); }

private:
    CStatic& m_label;
};

}  // namespace

BEGIN_MESSAGE_MAP(CQuelmEraseDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_BUTTON_ERASE, &CQuelmEraseDlg::OnEraseClicked)
    ON_BN_CLICKED(IDC_RADIO_FILE, &CQuelmEraseDlg::OnFileModeClicked)
    ON_BN_CLICKED(IDC_RADIO_FOLDER, &CQuelmEraseDlg::OnFolderModeClicked)
END_MESSAGE_MAP()

CQuelmEraseDlg::CQuelmEraseDlg(CWnd* parent)
    : CDialog(IDD_ERASE_DIALOG, parent), m_nTargetKind(0) {
    m_hIcon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

void CQuelmEraseDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_EDIT_FILE, m_editFile);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_COMBO_SCHEME, m_comboScheme);
    DDX_Radio(pDX, IDC_RADIO_FILE, m_nTargetKind);
    DDX_Control(pDX, IDC_EDIT_FOLDER, m_editFolder);
    DDX_Text(pDX, IDC_STATIC_COUNT, m_strCount);
    DDX_Control(pDX, IDC_STATIC_COUNT, m_staticCount);
}

BOOL CQuelmEraseDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_comboScheme.SendMessage(CB_SETCURSEL, 4, 0);

    m_editFile.EnableFileBrowseButton(nullptr, nullptr);
    m_editFolder.EnableFolderBrowseButton();

    if (m_nTargetKind == 0) {
        m_editFile.EnableWindow(TRUE);
        m_editFolder.EnableWindow(FALSE);
    } else if (m_nTargetKind == 1) {
        m_editFile.EnableWindow(FALSE);
        m_editFolder.EnableWindow(TRUE);
    }
    return TRUE;  // the dialog manager focuses the first tab stop, the file edit
}

void CQuelmEraseDlg::OnFileModeClicked() {
    m_editFile.EnableWindow(TRUE);
    m_editFolder.EnableWindow(FALSE);
}

void CQuelmEraseDlg::OnFolderModeClicked() {
    m_editFile.EnableWindow(FALSE);
    m_editFolder.EnableWindow(TRUE);
}

// A stray key must neither close the dialog nor start an erase: the dialog closes only
// through the window's close command, and the erase button answers only to the mouse.
BOOL CQuelmEraseDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE ||
         pMsg->wParam == VK_CANCEL)) {
        return TRUE;
    }
    if (pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void CQuelmEraseDlg::OnSysCommand(UINT /*id*/, LPARAM /*lParam*/) {
    Default();
}

void CQuelmEraseDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int cxIcon = ::GetSystemMetrics(SM_CXICON);
    int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    int x = (rect.right - rect.left - cxIcon + 1) / 2;
    int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CQuelmEraseDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CQuelmEraseDlg::OnEraseClicked() {
    UpdateData(TRUE);
    int scheme = static_cast<int>(m_comboScheme.SendMessage(CB_GETCURSEL, 0, 0));
    CMFCEditBrowseCtrl& source = m_nTargetKind == 0 ? m_editFile : m_editFolder;

    // The edit's UTF-16 text becomes the engine's UTF-8 here, once and exactly.
    std::string name;
    try {
        name = source.GetWindowTextUtf8();
    } catch (const std::bad_alloc&) {
        AfxMessageBox(QE_TEXT_NO_MEMORY, MB_ICONERROR, 0);
        return;
    }
    // The path's own buffer, owned here for the erase's whole run.
    std::unique_ptr<char[]> path(new (std::nothrow) char[name.size() + 1]);
    if (!path) {
        AfxMessageBox(QE_TEXT_NO_MEMORY, MB_ICONERROR, 0);
        return;
    }
    std::memcpy(path.get(), name.c_str(), name.size() + 1);

    int result = RunErase(path.get(), scheme, m_nTargetKind);
    if (result == 1) {
        AfxMessageBox(QE_TEXT_ERASED, MB_OK, 0);
    } else {
        AfxMessageBox(QE_TEXT_FAILED, MB_ICONERROR, 0);
    }
}

int CQuelmEraseDlg::RunErase(const char* path, int scheme, int kind) {
    ProgressBarOf bar(m_progress);
    CountLabelOf label(m_staticCount);
    CEraseProgress progress(&bar, &label);
    // The dialog erases what it was given as the system lets it: a read-only file too, and
    // without looking at the kind first. The system's own root (its volume's root or the
    // Windows folder) and its contents are still the system itself: the engine refuses them
    // as a failure in either mode, before anything is touched.
    EraseRequest request;
    if (path) {
        RequestTarget target;
        target.path = path;
        request.targets.push_back(target);
    }
    request.mode = kind == 0 ? EraseMode::kFile : EraseMode::kFolder;
    request.scheme = scheme;
    request.readOnly = ReadOnlyFiles::kAsSystem;
    request.checkKinds = false;
    request.checkCopyOnWrite = false;
    return RunRequest(request, &progress).ok ? 1 : 0;
}
