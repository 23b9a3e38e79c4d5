#pragma once
// The main dialog's controls (dialog resource 103), its own window messages and its timer.
#include <cstdint>

#include "platform/UserInterface.h"

namespace app {

enum DialogControl : int {
    kStartButton = 1020,
    kItemsLabel = 1034,
    kRowCaption0 = 1035,  // 1035-1038
    kBanner = 1040,
    kRowIcon0 = 1041,     // 1041-1044
    kRowBar0 = 1047,      // 1047-1050
    kStatusLine = 1051,
    kDriverBar = 1052,
    kPicture = 1053,
    kMessageText = 1076,  // the message dialog's text (resource 151)
    kCurrentHeader = 1077,
    kUpdateHeader = 1078,
    kCurrentCell0 = 1079,  // 1079-1082
    kUpdateCell0 = 1083,   // 1083-1086
};

// The picture button shows the program's icon at this size (pixels).
constexpr int kPictureSize = 128;

enum DialogMessage : uint32_t {
    kMsgText = platform::kWmUser + 3,           // callback events 0, 1, 3
    kMsgProgress = platform::kWmUser + 4,       // event 5, wParam = pointer to the percent
    kMsgVersion = platform::kWmUser + 6,        // event 4
    kMsgDriversReady = platform::kWmUser + 7,   // the drivers are ready: the update may start
    kMsgPdQuestion = platform::kWmUser + 8,     // event 6, lParam = the record of the question
    kMsgDeviceChange = platform::kWmUser + 9,   // posted by the listener, wParam = its flags
};

constexpr uint32_t kProgressTimer = 99;
constexpr uint32_t kProgressTimerMs = 1000;
// Animates the driver progress bar while a driver is installed or removed.
constexpr uint32_t kDriverTimer = 88;
constexpr uint32_t kDriverTimerMs = 500;

}  // namespace app
