#pragma once
// Standard output kept in memory, so that a test can read what the system printed.
#include <string>
#include <string_view>

#include "platform/Console.h"

namespace testing_support {

class CapturedConsole : public platform::IConsole {
public:
    void Write(std::string_view text) override { m_text.append(text); }
    void Flush() override {}
    const std::string& Text() const { return m_text; }
    void Clear() { m_text.clear(); }

private:
    std::string m_text;
};

}  // namespace testing_support
