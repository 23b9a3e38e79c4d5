#pragma once
// The Linux build's user interface until its text-mode dialog exists: a message box is printed on
// standard output and answered at once, with the safe answer (No to a yes/no question).
#include "platform/UserInterface.h"

namespace platform {

class ConsoleUserInterface : public IUserInterface {
public:
    int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
};

}  // namespace platform
