#pragma once
// The user-interface host: what the system asks of the platform's windowing. For now the message
// box; the dialog's controls, timers and window messages join it when the dialog is built.
#include <cstdint>
#include <string>

namespace platform {

// Message-box style flags and answers, with the values of the platform's own message box so that
// an implementation passes them through unchanged.
constexpr uint32_t kMbOk = 0x00000000;
constexpr uint32_t kMbYesNo = 0x00000004;
constexpr uint32_t kMbIconError = 0x00000010;  // the stop icon (MB_ICONHAND)
constexpr uint32_t kMbIconQuestion = 0x00000020;
constexpr uint32_t kMbIconWarning = 0x00000030;
constexpr uint32_t kMbIconInformation = 0x00000040;
constexpr uint32_t kMbSystemModal = 0x00001000;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

class IUserInterface {
public:
    virtual ~IUserInterface() = default;
    // Shows a message box without an owner window and waits until the user answers; returns the
    // answer (kIdYes, kIdNo, kIdOk ...). (Not named MessageBox: the platform's headers define that
    // name as a macro.)
    virtual int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) = 0;
};

}  // namespace platform
