#pragma once
#include "platform/TextCodec.h"

namespace platform {

// The ANSI code page as Latin-1: characters above 0xFF become '?', as the Windows conversion's
// default character does.
class Latin1TextCodec : public ITextCodec {
public:
    bool WideToAnsi(std::wstring_view in, std::string& out) override;
    bool AnsiToWide(std::string_view in, std::wstring& out) override;
};

}  // namespace platform
