#pragma once
#include "platform/Console.h"
#include "platform/DebugOutput.h"

namespace platform {

// The process's standard output and standard error handles; nothing is written where a handle
// is missing (a program without a console).
class Win32Console : public IConsole {
public:
    void Write(std::string_view text) override;
    void WriteError(std::string_view text) override;
    void Flush() override;
};

// OutputDebugString: shown by an attached debugger.
class Win32DebugOutput : public IDebugOutput {
public:
    void Write(std::string_view text) override;
};

}  // namespace platform
