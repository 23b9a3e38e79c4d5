#pragma once
// The standard descriptors that the devices of the dock's USB tree answer from a hub port, in
// full (the port cuts them to the request's length):
//   device (1)         from the hub side or port device; hubs class 9, protocol 3 at USB 3
//                      (bMaxPacketSize0 9), else protocol 1 (64); one configuration;
//                      manufacturer index 1 and product index 2 of a hub when it has the text
//   configuration (2)  one configuration, one interface of the device's interface class (9 for
//                      hubs) and one interrupt or bulk endpoint
//   string (3)         index 0 the language list (0x0409); a hub its vendor strings
//                      (HubStringModel) and its manufacturer and product texts; a port device its
//                      string table. A text longer than 126 characters is cut (the length byte
//                      cannot say more)
//   BOS (0x0F)         for bcdUSB 0x0201 and above (a port device only when it says so): the
//                      USB 2.0 extension, at USB 3 the SuperSpeed capability, and the container
//                      ID capability when the device has a container ID (the GUID text's bytes in
//                      the platform's GUID layout: the first three fields little-endian)
// A descriptor the device does not have makes it stall.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/UsbTopology.h"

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
    std::vector<uint8_t> DeviceDescriptor(int node) const;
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
