/*
 * Enumerates one thread's top-level windows, and the callback appends each visible one of class
 * #32770 to the vector passed through LPARAM.
 */
#include "demo/ThreadDialogs.h"

namespace demo {
namespace {

BOOL CALLBACK CollectDialog(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    if (IsWindowVisible(window) && GetClassNameW(window, name, 16) > 0 && lstrcmpW(name, L"#32770") == 0) {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    }
    // TRUE continues the enumeration past every window.
    return TRUE;
}

}  // namespace

std::vector<HWND> VisibleDialogsOf(DWORD thread) {
    std::vector<HWND> found;
    EnumThreadWindows(thread, CollectDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace demo
