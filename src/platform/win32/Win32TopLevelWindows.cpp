/*
 * Converts names from the ANSI code page to UTF-16 and calls the wide window functions; a name
 * that fails to convert gives false.
 */
#include "platform/win32/Win32TopLevelWindows.h"

#include <windows.h>

#include "platform/win32/Win32Text.h"

namespace platform {

bool Win32TopLevelWindows::ClassExists(const std::string& className) {
    std::wstring wide;
    if (!win32::ToWide(CP_ACP, className, wide)) return false;
    return FindWindowW(wide.c_str(), nullptr) != nullptr;
}

// SMTO_BLOCK makes the sender wait up to timeoutMs on each window. The result is false when the
// call fails or times out.
bool Win32TopLevelWindows::BroadcastSettingChange(const std::string& area, uint32_t timeoutMs) {
    std::wstring wide;
    if (!win32::ToWide(CP_ACP, area, wide)) return false;
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                               SMTO_BLOCK, timeoutMs, &answer) != 0;
}

}  // namespace platform
