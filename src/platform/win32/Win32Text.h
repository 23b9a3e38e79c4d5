#pragma once
// Text at the Windows boundary: the system's texts are bytes of the ANSI code page (the program's
// own tables are UTF-8); the wide functions of Windows take UTF-16.
#include <string>
#include <string_view>

#include "platform/TextCodec.h"

namespace platform::win32 {

// Conversions through one code page (CP_ACP or CP_UTF8). False when the text does not convert.
bool ToWide(unsigned codePage, std::string_view in, std::wstring& out);
bool FromWide(unsigned codePage, std::wstring_view in, std::string& out);

// UTF-8 to UTF-16 for the wide functions; an invalid sequence gives what the system makes of it.
std::wstring Utf8ToWide(std::string_view in);

}  // namespace platform::win32

namespace platform {

// Wide text and the ANSI code page of the running system.
class AnsiCodePageCodec : public ITextCodec {
public:
    bool WideToAnsi(std::wstring_view in, std::string& out) override;
    bool AnsiToWide(std::string_view in, std::wstring& out) override;
};

}  // namespace platform
