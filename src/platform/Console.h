#pragma once
#include <string_view>

namespace platform {

// Standard output and standard error.
class IConsole {
public:
    virtual ~IConsole() = default;
    virtual void Write(std::string_view text) = 0;
    virtual void WriteError(std::string_view text) = 0;
    virtual void Flush() = 0;
};

}  // namespace platform
