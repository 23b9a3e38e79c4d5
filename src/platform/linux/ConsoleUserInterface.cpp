#include "platform/linux/ConsoleUserInterface.h"

#include <cstdio>

namespace platform {
namespace {

// The low four bits of the flags choose the buttons.
constexpr uint32_t kButtonMask = 0x0000000F;

}  // namespace

int ConsoleUserInterface::ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    const bool yesNo = (flags & kButtonMask) == kMbYesNo;
    std::printf("[%s] %s\n%s\n", caption.c_str(), text.c_str(), yesNo ? "(answered: No)" : "(answered: OK)");
    std::fflush(stdout);
    return yesNo ? kIdNo : kIdOk;
}

}  // namespace platform
