#pragma once
// Named kernel devices reached with I/O controls: open by name, one synchronous I/O control with
// an input and an output buffer, close, and the platform's last error code.
#include <cstdint>
#include <string>

namespace platform {

using DeviceHandle = intptr_t;
constexpr DeviceHandle kInvalidDevice = -1;

// Last-error codes the system's code may see from this port.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorSemTimeout = 121;
constexpr uint32_t kErrorDeviceNotConnected = 1167;

class IDevicePort {
public:
    virtual ~IDevicePort() = default;
    // kInvalidDevice when the device cannot be opened (LastError tells why).
    virtual DeviceHandle Open(const std::string& name) = 0;
    // True on success; `returned` receives the number of output bytes written.
    virtual bool IoControl(DeviceHandle device, uint32_t code, const void* in, uint32_t inSize, void* out,
                           uint32_t outSize, uint32_t& returned) = 0;
    virtual void Close(DeviceHandle device) = 0;
    // The error code of the calling thread's last failed operation.
    virtual uint32_t LastError() = 0;
};

}  // namespace platform
