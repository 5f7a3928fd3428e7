// The process's entry for a program with an application object.
#include "app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    app->InitInstance();  // the program's whole run; it returns FALSE when it is over
    return app->ExitInstance();
}
