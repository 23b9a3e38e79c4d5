/*
 * Both UTF-8 texts become UTF-16. The box has no owner window, and MessageBoxW's result comes back
 * unchanged.
 */
#include "platform/win32/MessageBoxUserInterface.h"

#include <windows.h>

#include "platform/win32/Win32Text.h"

namespace platform {

int MessageBoxUserInterface::ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    return MessageBoxW(nullptr, win32::Utf8ToWide(text).c_str(), win32::Utf8ToWide(caption).c_str(), flags);
}

}  // namespace platform
