/*
 * Writes text to standard output or standard error with WriteFile, looping over partial writes. A
 * missing handle, a failed write or a write that moves zero bytes drops the rest without a report.
 */
#include "platform/win32/Win32Console.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

void WriteTo(DWORD which, std::string_view text) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    while (!text.empty()) {
        DWORD written = 0;
        // Stopping on zero bytes written keeps a handle that accepts nothing from looping forever.
        if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

}  // namespace

void Win32Console::Write(std::string_view text) { WriteTo(STD_OUTPUT_HANDLE, text); }

void Win32Console::WriteError(std::string_view text) { WriteTo(STD_ERROR_HANDLE, text); }

// Writes go straight to the handles: nothing is held back.
void Win32Console::Flush() {}

// OutputDebugStringA needs a terminated string, so the view is copied first.
void Win32DebugOutput::Write(std::string_view text) { OutputDebugStringA(std::string(text).c_str()); }

}  // namespace platform
