#pragma once
// Standard output and standard error kept in memory, so that a test can read what the system
// printed.
#include <string>
#include <string_view>

#include "platform/Console.h"

namespace testing_support {

class CapturedConsole : public platform::IConsole {
public:
    void Write(std::string_view text) override { out.append(text); }
    void WriteError(std::string_view text) override { error.append(text); }
    void Flush() override {}
    std::string out;
    std::string error;
};

}  // namespace testing_support
