#pragma once
// The top-level windows of the Windows desktop: a lookup by window class and the broadcast of
// WM_SETTINGCHANGE. Names are texts of the ANSI code page.
#include "platform/TopLevelWindows.h"

namespace platform {

class Win32TopLevelWindows : public ITopLevelWindows {
public:
    bool ClassExists(const std::string& className) override;
    bool BroadcastSettingChange(const std::string& area, uint32_t timeoutMs) override;
};

}  // namespace platform
