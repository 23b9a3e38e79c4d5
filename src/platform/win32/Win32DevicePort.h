#pragma once
#include "platform/DevicePort.h"

namespace platform {

// Kernel devices opened by name ("\\.\kvusbflt"), with synchronous I/O controls.
class Win32DevicePort : public IDevicePort {
public:
    DeviceHandle Open(const std::string& name) override;
    bool IoControl(DeviceHandle device, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t& returned) override;
    void Close(DeviceHandle device) override;
    uint32_t LastError() override;
};

}  // namespace platform
