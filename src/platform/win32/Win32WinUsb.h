#pragma once
#include "platform/WinUsb.h"

namespace platform {

// The WinUSB function driver's library, loaded from the system folder on first use: on a system
// without it every call fails with ERROR_DLL_NOT_FOUND.
class Win32WinUsb : public IWinUsb {
public:
    WinUsbFile OpenFile(const std::string& path) override;
    void CloseFile(WinUsbFile file) override;
    WinUsbHandle Initialize(WinUsbFile file) override;
    void Free(WinUsbHandle handle) override;
    bool DeviceSpeed(WinUsbHandle handle, uint8_t& speed) override;
    bool InterfaceSettings(WinUsbHandle handle, uint8_t alternate, WinUsbInterfaceSettings& out) override;
    bool Pipe(WinUsbHandle handle, uint8_t alternate, uint8_t index, WinUsbPipeInfo& out) override;
    bool ControlTransfer(WinUsbHandle handle, const UsbSetupPacket& setup, std::span<uint8_t> data,
                         uint32_t& transferred) override;
    bool SetPowerPolicy(WinUsbHandle handle, uint32_t policy, uint8_t value) override;
    uint32_t LastError() override;
};

}  // namespace platform
