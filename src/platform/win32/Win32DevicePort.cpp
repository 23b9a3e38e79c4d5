#include "platform/win32/Win32DevicePort.h"

#include "platform/win32/DeviceFile.h"

namespace platform {

// Every call on the device waits for its end, so the file is opened for synchronous I/O.
DeviceHandle Win32DevicePort::Open(const std::string& name) { return win32::OpenDeviceFile(name, 0); }

bool Win32DevicePort::IoControl(DeviceHandle device, uint32_t code, const void* in, uint32_t inSize, void* out,
                                uint32_t outSize, uint32_t& returned) {
    return win32::DeviceControl(device, code, in, inSize, out, outSize, returned);
}

void Win32DevicePort::Close(DeviceHandle device) { win32::CloseDeviceFile(device); }

uint32_t Win32DevicePort::LastError() { return win32::LastRecordedError(); }

}  // namespace platform
