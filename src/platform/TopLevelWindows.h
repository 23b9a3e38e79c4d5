#pragma once
// The top-level windows of the desktop, as far as the system asks them: whether one of a window
// class exists, and the broadcast that tells every one of them that a setting changed.
#include <cstdint>
#include <string>

namespace platform {

class ITopLevelWindows {
public:
    virtual ~ITopLevelWindows() = default;
    // A top-level window of the class `className` exists (names compared as the system does).
    virtual bool ClassExists(const std::string& className) = 0;
    // Sends WM_SETTINGCHANGE with the text `area` to every top-level window, waiting at most
    // `timeoutMs` for each while not answering other calls (SMTO_BLOCK). False when the
    // broadcast failed.
    virtual bool BroadcastSettingChange(const std::string& area, uint32_t timeoutMs) = 0;
};

}  // namespace platform
