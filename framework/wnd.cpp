/*
 * Reads a window's text as UTF-8 and gives the current message its default handling.
 */
#include "wnd.h"

#include "utf8_text.h"

std::string CWnd::GetWindowTextUtf8() const {
    const int n = GetWindowTextLength();
    std::wstring typed(static_cast<size_t>(n) + 1, L'\0');
    // Cut to the count actually copied, which drops the terminator.
    typed.resize(static_cast<size_t>(GetWindowText(&typed[0], n + 1)));
    std::string text;
    text::AppendUtf16(typed.data(), typed.size(), &text);
    return text;
}

LRESULT CWnd::Default() {
    return ::DefWindowProcW(m_hWnd, m_curMessage, m_curWParam, m_curLParam);
}
