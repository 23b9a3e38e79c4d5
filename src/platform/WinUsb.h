#pragma once
// The WinUSB function driver on a device bound to it: the device's file opened by its interface
// path, a WinUSB handle initialised on that file, the queries the system makes of the device and
// its first interface, control transfers on the default pipe and the power policy.
#include <cstdint>
#include <span>
#include <string>

#include "platform/HubPorts.h"

namespace platform {

using WinUsbFile = intptr_t;
constexpr WinUsbFile kNoWinUsbFile = -1;
using WinUsbHandle = intptr_t;
constexpr WinUsbHandle kNoWinUsbHandle = 0;

// The power policy that lets WinUSB suspend an idle device (one byte, 0 off).
constexpr uint32_t kPolicyAutoSuspend = 0x81;

struct WinUsbInterfaceSettings {
    uint8_t number = 0;
    uint8_t alternate = 0;
    uint8_t endpoints = 0;
    uint8_t interfaceClass = 0;
};

struct WinUsbPipeInfo {
    uint8_t type = 0;  // 0 control, 1 isochronous, 2 bulk, 3 interrupt
    uint8_t id = 0;    // the endpoint address
    uint16_t maxPacketSize = 0;
    uint8_t interval = 0;
};

class IWinUsb {
public:
    virtual ~IWinUsb() = default;
    // Opens the device at `path` for overlapped reading and writing (shared read and write,
    // existing only); kNoWinUsbFile with LastError when it cannot.
    virtual WinUsbFile OpenFile(const std::string& path) = 0;
    virtual void CloseFile(WinUsbFile file) = 0;
    // A WinUSB handle on an opened file; kNoWinUsbHandle with LastError when it cannot.
    virtual WinUsbHandle Initialize(WinUsbFile file) = 0;
    virtual void Free(WinUsbHandle handle) = 0;
    virtual bool DeviceSpeed(WinUsbHandle handle, uint8_t& speed) = 0;
    // The settings of the first interface's alternate setting `alternate`.
    virtual bool InterfaceSettings(WinUsbHandle handle, uint8_t alternate, WinUsbInterfaceSettings& out) = 0;
    // Pipe `index` of that alternate setting.
    virtual bool Pipe(WinUsbHandle handle, uint8_t alternate, uint8_t index, WinUsbPipeInfo& out) = 0;
    // One control transfer on the default pipe, waiting for its end. `data` holds setup.length
    // bytes (what goes out, or room for what comes in); `transferred` counts the bytes moved.
    virtual bool ControlTransfer(WinUsbHandle handle, const UsbSetupPacket& setup, std::span<uint8_t> data,
                                 uint32_t& transferred) = 0;
    virtual bool SetPowerPolicy(WinUsbHandle handle, uint32_t policy, uint8_t value) = 0;
    // The platform's error code of the last failed call.
    virtual uint32_t LastError() = 0;
};

}  // namespace platform
