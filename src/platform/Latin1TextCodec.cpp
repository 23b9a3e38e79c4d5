/*
 * Converts between wide text and single-byte Latin-1 text one code unit at a time; both directions
 * always succeed.
 */
#include "platform/Latin1TextCodec.h"

namespace platform {

bool Latin1TextCodec::WideToAnsi(std::wstring_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (wchar_t c : in) {
        auto code = static_cast<unsigned long>(c);
        out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
    }
    return true;
}

bool Latin1TextCodec::AnsiToWide(std::string_view in, std::wstring& out) {
    out.clear();
    out.reserve(in.size());
    // Going through unsigned char makes byte 0xE9 become 0xE9, not a negative value.
    for (char c : in) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return true;
}

}  // namespace platform
