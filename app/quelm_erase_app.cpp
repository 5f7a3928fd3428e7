#include "quelm_erase_app.h"

#include <commctrl.h>

#include "agent_switch.h"
#include "cloud.h"
#include "quelm_erase_dlg.h"
#include "texts.h"

BEGIN_MESSAGE_MAP(CQuelmEraseApp, CWinAppEx)
    ON_COMMAND(0xE146 /* ID_HELP */, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CQuelmEraseApp::CQuelmEraseApp() : CWinAppEx(TRUE) {}

CQuelmEraseApp theApp;

namespace {
const char kRefusal[] = QE_TEXT_REFUSED;
}

BOOL CQuelmEraseApp::InitInstance() {
    // Placeholders disguised as ordinary files would be downloaded by the erase's first write.
    plat::ExposePlaceholders();

    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&icc);

    CWinAppEx::InitInstance();
    AfxEnableControlContainer(nullptr);
    InitShellManager();

    // A program path that cannot give the configuration's path is refused like a switch
    // that is off: the tool runs only where the agent's switch can be read.
    if (ReadAgentSwitch() != kSwitchOn) {
        AfxMessageBox(kRefusal, MB_OK, 0);
        return FALSE;
    }

    CQuelmEraseDlg dlg(nullptr);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
