/*
 * Copies the first 18 bytes of a device-descriptor reply; any extra bytes are ignored.
 */
#include "usb/UsbDevInfo.h"

#include <algorithm>

namespace kvi {

bool UsbDevInfo::SetDeviceDescriptor(std::span<const uint8_t> reply) {
    if (reply.size() < kDeviceDescriptorSize) return false;
    std::copy_n(reply.begin(), kDeviceDescriptorSize, DeviceDescriptor);
    return true;
}

}  // namespace kvi
