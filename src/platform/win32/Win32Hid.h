#pragma once
// HID devices on Windows: the HID class's present interfaces through device setup, and the HID
// class driver's attributes, capabilities and feature reports on a device opened by its path.
// The Windows host holds one and installs it as the `hid` member. The class driver's library is
// loaded from the system folder on first use: on a system without it every call fails with
// ERROR_DLL_NOT_FOUND (and no interface is present).
#include "platform/Hid.h"

namespace platform {

class Win32Hid : public IHid {
public:
    bool PresentInterfaces(std::vector<std::string>& paths) override;
    HidHandle Open(const std::string& path) override;
    void Close(HidHandle device) override;
    bool Attributes(HidHandle device, HidAttributes& out) override;
    bool Capabilities(HidHandle device, HidCapabilities& out) override;
    bool SetFeature(HidHandle device, std::span<const uint8_t> report) override;
    bool GetFeature(HidHandle device, std::span<uint8_t> report) override;
    uint32_t LastError() override;
};

}  // namespace platform
