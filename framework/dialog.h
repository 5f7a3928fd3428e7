// A dialog over a template, run modally by its own message loop so that every key reaches
// PreTranslateMessage before the dialog manager sees it.
#pragma once

#include "fwstring.h"
#include "wnd.h"

class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
};

// Attaches the wrapper to the control at the first exchange; later exchanges leave it.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// The radio group that id opens, counted from 0 in template order; -1 when none is checked.
void DDX_Radio(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, CString& value);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr)
        : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

    // Creates the dialog from its template and runs it until EndDialog; gives EndDialog's
    // value, or -1 when the dialog could not be created.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    BOOL UpdateData(BOOL save = TRUE);

    // Offered every message for the dialog or one of its controls before the dialog
    // manager; TRUE when the message was consumed.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

protected:
    virtual void DoDataExchange(CDataExchange* /*pDX*/) {}
    // Fills the controls from the template's initialisation resource, then loads the
    // members into the controls.
    virtual BOOL OnInitDialog();
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    void OnPaint() { Default(); }

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void SendInitResource();
    void CenterOnScreen();

    bool m_bModal = false;
    int m_nModalResult = -1;
};
