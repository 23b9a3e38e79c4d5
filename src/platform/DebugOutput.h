#pragma once
#include <string_view>

namespace platform {

// The debugger's string output: texts that a debugger attached to the program shows, and that go
// nowhere when none is attached.
class IDebugOutput {
public:
    virtual ~IDebugOutput() = default;
    virtual void Write(std::string_view text) = 0;
};

}  // namespace platform
