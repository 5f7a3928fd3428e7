// An edit with a browse button drawn inside its right edge. The button (or Alt+Down,
// Alt+Right) opens the system's file-open dialog or the shell's folder chooser; a chosen
// path replaces the edit's text. The edit, its subclass and both choosers speak UTF-16 only,
// so a chosen name reaches the edit exactly as the file system keeps it.
#pragma once

#include "wnd.h"

class CMFCEditBrowseCtrl : public CWnd {
public:
    enum Mode { BrowseNone, BrowseFile, BrowseFolder };

    void Attach(HWND hWnd) override;
    void EnableFileBrowseButton(const wchar_t* defaultExt = nullptr, const wchar_t* filter = nullptr);
    void EnableFolderBrowseButton();

private:
    // Opens the chooser as the button would; TRUE when a path was chosen.
    BOOL OnBrowse();
    static LRESULT CALLBACK SubclassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void SetMode(Mode mode);
    // The button's rectangle in window coordinates (0,0 = the window's top left corner).
    RECT ButtonRect() const;
    void DrawButton(bool pressed);

    Mode m_mode = BrowseNone;
    WNDPROC m_oldProc = nullptr;
    bool m_pressed = false;
    const wchar_t* m_defaultExt = nullptr;
    const wchar_t* m_filter = nullptr;
};
