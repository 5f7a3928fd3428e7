#include "wnd.h"

LRESULT CWnd::Default() {
    return ::DefWindowProcA(m_hWnd, m_curMessage, m_curWParam, m_curLParam);
}
