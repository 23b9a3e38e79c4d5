#pragma once
// Conversions between wide text and the ANSI code page.
#include <string>
#include <string_view>

namespace platform {

class ITextCodec {
public:
    virtual ~ITextCodec() = default;
    virtual bool WideToAnsi(std::wstring_view in, std::string& out) = 0;
    virtual bool AnsiToWide(std::string_view in, std::wstring& out) = 0;
};

}  // namespace platform
