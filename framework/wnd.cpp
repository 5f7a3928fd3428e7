#include "wnd.h"

LRESULT CWnd::Default() {
    return ::DefWindowProcW(m_hWnd, m_curMessage, m_curWParam, m_curLParam);
}
