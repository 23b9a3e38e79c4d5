#pragma once
#include "platform/UserInterface.h"

namespace platform {

// The message box of Windows. The system's texts are UTF-8; the box gets them as UTF-16.
class MessageBoxUserInterface : public IUserInterface {
public:
    int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
};

}  // namespace platform
