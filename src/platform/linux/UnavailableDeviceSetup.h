/*
 * Implements device setup and WinUSB for a machine without them. Each bool call returns false and
 * each open or initialize returns its kNo… value. Closing and freeing do nothing, ChangeState
 * reports ParametersFailed, and both LastError calls report ENOSYS.
 */
#pragma once
// The Linux machine has no Windows device setup and no WinUSB driver: no device is known and
// nothing opens. Tests and the Linux program install the virtual host's pieces.
#include <cerrno>

#include "platform/DeviceSetup.h"
#include "platform/WinUsb.h"

namespace platform {

class UnavailableDeviceSetup : public IDeviceSetup {
public:
    bool Known(const Guid&, const std::string&) override { return false; }
    DeviceKey OpenDeviceKey(const std::string&) override { return kNoDeviceKey; }
    void CloseKey(DeviceKey) override {}
    bool QueryDword(DeviceKey, const std::string&, uint32_t&) override { return false; }
    bool SetDword(DeviceKey, const std::string&, uint32_t) override { return false; }
    bool DeleteValue(DeviceKey, const std::string&) override { return false; }
    StateChange ChangeState(const std::string&, bool) override { return StateChange::ParametersFailed; }
    // ENOSYS is the POSIX "function not implemented" number, so callers printing LastError get a
    // Linux error code.
    uint32_t LastError() override { return static_cast<uint32_t>(ENOSYS); }
};

class UnavailableWinUsb : public IWinUsb {
public:
    WinUsbFile OpenFile(const std::string&) override { return kNoWinUsbFile; }
    void CloseFile(WinUsbFile) override {}
    WinUsbHandle Initialize(WinUsbFile) override { return kNoWinUsbHandle; }
    void Free(WinUsbHandle) override {}
    bool DeviceSpeed(WinUsbHandle, uint8_t&) override { return false; }
    bool InterfaceSettings(WinUsbHandle, uint8_t, WinUsbInterfaceSettings&) override { return false; }
    bool Pipe(WinUsbHandle, uint8_t, uint8_t, WinUsbPipeInfo&) override { return false; }
    bool ControlTransfer(WinUsbHandle, const UsbSetupPacket&, std::span<uint8_t>, uint32_t& transferred) override {
        // Set to zero before failing so a caller reading it sees no bytes moved.
        transferred = 0;
        return false;
    }
    bool SetPowerPolicy(WinUsbHandle, uint32_t, uint8_t) override { return false; }
    uint32_t LastError() override { return static_cast<uint32_t>(ENOSYS); }
};

}  // namespace platform
