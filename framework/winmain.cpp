// The process's entry for a program with an application object.
#include "app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    app->m_hInstance = instance;
    AfxGetAppName();  // settles the name before the first message box
    app->InitInstance();  // the program's whole run; it returns FALSE when it is over
    return app->ExitInstance();
}
