/*
 * Converts between code-page bytes and UTF-16 in two passes: ask for the needed length, size the
 * output, convert again and check the count. AnsiCodePageCodec fixes the code page to CP_ACP.
 */
#include "platform/win32/Win32Text.h"

#include <windows.h>

namespace platform::win32 {

bool ToWide(unsigned codePage, std::string_view in, std::wstring& out) {
    out.clear();
    // Empty input succeeds with empty output; otherwise Windows would return 0, which counts as
    // failure below.
    if (in.empty()) return true;
    const int length = static_cast<int>(in.size());
    int needed = MultiByteToWideChar(codePage, 0, in.data(), length, nullptr, 0);
    // When the length query fails, out stays empty.
    if (needed <= 0) return false;
    out.resize(static_cast<size_t>(needed));
    return MultiByteToWideChar(codePage, 0, in.data(), length, out.data(), needed) == needed;
}

bool FromWide(unsigned codePage, std::wstring_view in, std::string& out) {
    out.clear();
    if (in.empty()) return true;
    const int length = static_cast<int>(in.size());
    int needed = WideCharToMultiByte(codePage, 0, in.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return false;
    out.resize(static_cast<size_t>(needed));
    return WideCharToMultiByte(codePage, 0, in.data(), length, out.data(), needed, nullptr, nullptr) == needed;
}

// A failed conversion gives an empty string, which cannot be told apart from empty input.
std::wstring Utf8ToWide(std::string_view in) {
    std::wstring out;
    ToWide(CP_UTF8, in, out);
    return out;
}

}  // namespace platform::win32

namespace platform {

bool AnsiCodePageCodec::WideToAnsi(std::wstring_view in, std::string& out) { return win32::FromWide(CP_ACP, in, out); }

bool AnsiCodePageCodec::AnsiToWide(std::string_view in, std::wstring& out) { return win32::ToWide(CP_ACP, in, out); }

}  // namespace platform
