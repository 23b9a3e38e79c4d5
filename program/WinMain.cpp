// The program: the application over the Windows host.
#include <windows.h>

#include "app/CKVISPDockingApp.h"
#include "platform/Host.h"
#include "platform/win32/SystemLibrary.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything can load a library: none from the program's or the working folder.
    platform::win32::RestrictLibrarySearch();
    platform::Install(platform::SystemHost());
    app::CKVISPDockingApp application;
    application.InitInstance();
    return 0;
}
