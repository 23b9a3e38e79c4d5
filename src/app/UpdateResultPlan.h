#pragma once
// What the user gets for the result of an update: the success path, or the status text, box,
// red warning and rescan of a failure.
#include "core/ResultCodes.h"

namespace app {

struct UpdateResultPlan {
    enum class Rescan {
        None,
        AllTypes,   // a scan of every component type; nothing found: the no-device box
        Billboard,  // a scan of the Billboard function; nothing found: the no-device box
        // In Power-Delivery-only mode: the Billboard scan, and when it finds nothing, the WinUSB
        // device table of the function; neither: the no-device box
        BillboardOrWinUsb,
    };

    bool success = false;
    int status = -1;                       // message number of the status line; -1 none
    bool successBoxNow = false;            // success without the post-run steps: box and close
    bool detachWarningFirst = false;       // the red detach warning before the rest
    const char* redWarning = nullptr;      // a red warning before the rescan
    Rescan rescan = Rescan::None;
    bool errorBox = false;                 // the box with message 28

    static UpdateResultPlan For(kvi::Result result, bool autoUninstall, bool pdOnly);
    // 0, 0x70002000, 0x70002002 and 0x70002004.
    static bool Succeeded(kvi::Result result);
};

}  // namespace app
