// The application: start-up, the administrator's switch, and the erase dialog's run.
#pragma once

#include "framework.h"

class CQuelmEraseApp : public CWinAppEx {
public:
    CQuelmEraseApp();
    ~CQuelmEraseApp() override = default;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CQuelmEraseApp theApp;
