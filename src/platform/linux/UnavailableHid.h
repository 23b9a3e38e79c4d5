#pragma once
// The Linux machine has no Windows HID class driver: no HID device is present and nothing opens.
// Tests and the Linux program install the virtual dock's HID view.
#include <cerrno>

#include "platform/Hid.h"

namespace platform {

class UnavailableHid : public IHid {
public:
    bool PresentInterfaces(std::vector<std::string>& paths) override {
        paths.clear();
        return false;
    }
    HidHandle Open(const std::string&) override { return kInvalidHid; }
    void Close(HidHandle) override {}
    bool Attributes(HidHandle, HidAttributes&) override { return false; }
    bool Capabilities(HidHandle, HidCapabilities&) override { return false; }
    bool SetFeature(HidHandle, std::span<const uint8_t>) override { return false; }
    bool GetFeature(HidHandle, std::span<uint8_t>) override { return false; }
    uint32_t LastError() override { return static_cast<uint32_t>(ENOSYS); }
};

}  // namespace platform
