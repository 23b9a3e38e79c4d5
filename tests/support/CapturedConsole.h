#pragma once
// Standard output and standard error kept in memory, so that a test can read what the system
// printed. Several threads may write at once, as they may to a real console; a test reads the
// texts once they have ended.
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Console.h"

namespace testing_support {

class CapturedConsole : public platform::IConsole {
public:
    void Write(std::string_view text) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        out.append(text);
    }
    void WriteError(std::string_view text) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        error.append(text);
    }
    void Flush() override {}
    std::string out;
    std::string error;

private:
    std::mutex m_lock;
};

}  // namespace testing_support
