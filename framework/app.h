// The application object and the process's entry: the framework calls InitInstance and
// then ExitInstance of the one application object that static initialisation built.
#pragma once

#include "wnd.h"

class CWinApp : public CCmdTarget {
public:
    CWinApp();
    ~CWinApp() override;

    // The window that owns the message boxes while it is open.
    CWnd* m_pMainWnd = nullptr;

    virtual BOOL InitInstance() { return TRUE; }
    int ExitInstance() { return 0; }

    // The standard help command; the program ships no help file, so there is nothing to show.
    void OnHelp() {}
};

// Prepares the shell's folder chooser for the browse edits.
class CShellManager {
public:
    // Lets the user pick a folder, starting at initial; TRUE with the chosen path in out
    // (outSize characters, at least MAX_PATH).
    BOOL BrowseForFolder(HWND owner, const wchar_t* initial, wchar_t* out, int outSize);
};

class CWinAppEx : public CWinApp {
public:
    explicit CWinAppEx(BOOL /*resourceSmartUpdate*/ = FALSE) {}
    ~CWinAppEx() override;
    BOOL InitShellManager();
};

CWinApp* AfxGetApp();
// The shell manager made by InitShellManager, or null.
CShellManager* AfxGetShellManager();
// A message box captioned with the program file's name, owned by the main window; an OK
// box that names no icon gets the warning icon.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
// Dialogs here hold no ActiveX controls: nothing to prepare.
inline void AfxEnableControlContainer(void* /*manager*/ = nullptr) {}
