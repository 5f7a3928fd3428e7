// The erase dialog: a path, a target kind, a scheme and one button that runs an erase.
#pragma once

#include "framework.h"

class CQuelmEraseDlg : public CDialog {
public:
    explicit CQuelmEraseDlg(CWnd* parent = nullptr);
    ~CQuelmEraseDlg() override = default;

    enum { IDD = 102 };

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnEraseClicked();
    void OnFileModeClicked();
    void OnFolderModeClicked();

    // One erase command on a UTF-8 path over this dialog's progress bar and count label;
    // the engine's result unchanged (1 for success).
    virtual int RunErase(const char* path, int scheme, int kind);

    HICON m_hIcon;
    CMFCEditBrowseCtrl m_editFile;
    CMFCEditBrowseCtrl m_editFolder;
    CProgressCtrl m_progress;
    CComboBox m_comboScheme;
    int m_nTargetKind;
    CString m_strCount;
    CStatic m_staticCount;

    DECLARE_MESSAGE_MAP()
};
