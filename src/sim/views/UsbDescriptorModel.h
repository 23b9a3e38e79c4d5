#pragma once
// The standard descriptors that the devices of the dock's USB tree answer from a hub port, in
// full (the port cuts them to the request's length): device (1), configuration (2), string (3:
// a hub's vendor strings from HubStringModel, its manufacturer and product texts; a port device's
// string table) and BOS (0x0F, with the container ID in the platform's GUID layout, the first three
// fields little-endian). A descriptor the device does not have makes it stall. What the
// descriptors hold where the hardware is not written down is listed in sim/DockModelSettings.h.
// A hub side running its mask-ROM code describes itself with the hub's mask-ROM bcdDevice.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/views/UsbTopology.h"

namespace sim {

enum : uint8_t {
    kDescriptorDevice = 1,
    kDescriptorConfiguration = 2,
    kDescriptorString = 3,
    kDescriptorBos = 0x0F,
};

class UsbDescriptorModel {
public:
    // `topology` must outlive the model.
    explicit UsbDescriptorModel(const UsbTopology& topology) : m_topology(topology) {}

    // The descriptor of the dock device at `node`; nothing when it has none. `maskRom` tells
    // whether a hub runs its mask-ROM code.
    std::optional<std::vector<uint8_t>> Descriptor(int node, uint8_t type, uint8_t index, bool maskRom) const;
    std::vector<uint8_t> DeviceDescriptor(int node, bool maskRom = false) const;
    // The text of string `index`; nothing when the device has no such string.
    std::optional<std::string> StringText(int node, uint8_t index, bool maskRom) const;
    // The bcdUSB of the dock device at `node`.
    uint16_t BcdUsb(int node) const;

private:
    std::vector<uint8_t> Configuration(int node) const;
    std::optional<std::vector<uint8_t>> Bos(int node) const;

    const UsbTopology& m_topology;
};

// A string descriptor: length, type 3, one UTF-16 unit per byte of `text` (the byte as its low
// byte).
std::vector<uint8_t> StringDescriptorBytes(const std::string& text);
// The 16 bytes of a GUID text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in the platform's layout;
// false for any other text.
bool ContainerIdBytes(const std::string& text, uint8_t (&out)[16]);

}  // namespace sim
