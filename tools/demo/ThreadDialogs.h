#pragma once
// The dialog windows (class "#32770": the main dialog and message boxes) that one thread owns.
#include <windows.h>

#include <vector>

namespace demo {

// The thread's visible top-level dialog windows, in the order the system lists them.
std::vector<HWND> VisibleDialogsOf(DWORD thread);

}  // namespace demo
