// The program: the application over the Windows host.
#include <windows.h>

#include "app/CKVISPDockingApp.h"
#include "platform/Host.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    platform::Install(platform::SystemHost());
    app::CKVISPDockingApp application;
    application.InitInstance();
    return 0;
}
