/*
 * Builds the bytes of each descriptor a dock node answers, from the node's DockDescription entries
 * reached through UsbTopology. FactsOf gathers the fields from either a port device or a hub side,
 * so DeviceDescriptor, Configuration and Bos share one source. Descriptor picks among them by type
 * and index and returns nothing for any pair the device lacks. String texts come from a port
 * device's own table or, for a hub, from its manufacturer and product texts and then
 * HubStringModel.
 */
#include "sim/views/UsbDescriptorModel.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "sim/dock/HubStringModel.h"
#include "sim/dock/LittleEndian.h"

namespace sim {
namespace {

// 126 characters keep the length byte at most 2 + 2 * 126 = 254, inside one byte.
constexpr size_t kMaxStringCharacters = 126;
constexpr uint16_t kUsb3 = 0x0300;
constexpr uint16_t kFirstBosVersion = 0x0201;

void Put16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void Append(std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> more) {
    for (uint8_t byte : more) bytes.push_back(byte);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct DeviceFacts {
    uint16_t bcdUsb = 0;
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint16_t bcdDevice = 0;
    uint8_t deviceClass = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
    uint8_t manufacturerIndex = 0;
    uint8_t productIndex = 0;
    uint8_t serialIndex = 0;
    bool bos = false;
    std::string containerId;
};

// A port device copies its own fields. A hub side gets class 0x09 for both device and interface,
// and gets string indexes 1 and 2 only when the hub has manufacturer and product texts, which
// StringText answers first. `maskRom` changes only bcdDevice.
DeviceFacts FactsOf(const UsbTopology& topology, int node, bool maskRom = false) {
    const UsbNode& n = topology.Node(node);
    const HubDescription& hub = topology.Dock().hubs.at(n.hub);
    DeviceFacts facts;
    if (n.kind == NodeKind::Function) {
        const PortDevice& device = hub.portDevices.at(n.function);
        facts = {device.bcdUsb,         device.vid,           device.pid,
                 device.bcdDevice,      device.deviceClass,   device.interfaceClass,
                 device.interfaceSubClass, device.interfaceProtocol, device.manufacturerIndex,
                 device.productIndex,   device.serialIndex,   device.bos,
                 device.containerId};
        return facts;
    }
    const HubSide& side = *SideOf(hub, n.side);
    facts.bcdUsb = side.bcdUsb;
    facts.vid = side.vid;
    facts.pid = side.pid;
    facts.bcdDevice = maskRom ? hub.maskRomBcdDevice : side.bcdDevice;
    facts.deviceClass = 0x09;
    facts.interfaceClass = 0x09;
    facts.interfaceProtocol = side.bcdUsb >= kUsb3 ? 0 : 1;
    facts.manufacturerIndex = hub.manufacturer.empty() ? 0 : 1;
    facts.productIndex = hub.product.empty() ? 0 : 2;
    // A hub side has a BOS exactly when its bcdUsb is at least 0x0201.
    facts.bos = side.bcdUsb >= kFirstBosVersion;
    facts.containerId = side.containerId;
    return facts;
}

}  // namespace

std::vector<uint8_t> StringDescriptorBytes(const std::string& text) {
    const size_t count = std::min(text.size(), kMaxStringCharacters);
    // Example: "Hub" gives 8 bytes: 8, 3, 'H', 0, 'u', 0, 'b', 0. Texts past 126 characters are
    // cut.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(2 + 2 * count), kDescriptorString};
    for (size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>(text[i]));
        bytes.push_back(0);
    }
    return bytes;
}

bool ContainerIdBytes(const std::string& text, uint8_t (&out)[16]) {
    static constexpr char kPattern[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (text.size() != sizeof kPattern - 1) return false;
    uint8_t raw[16] = {};
    size_t digit = 0;
    // Pattern positions other than 'x' must match the text exactly. Each hex digit is shifted into
    // raw, two per byte, so raw holds the 16 bytes in text order.
    for (size_t i = 0; i < text.size(); ++i) {
        if (kPattern[i] != 'x') {
            if (text[i] != kPattern[i]) return false;
            continue;
        }
        const int value = HexValue(text[i]);
        if (value < 0) return false;
        raw[digit / 2] = static_cast<uint8_t>(raw[digit / 2] << 4 | value);
        ++digit;
    }
    // The first four bytes are reversed, the next two pairs are swapped and the last eight stay.
    // Example: text bytes 00 11 22 33 44 55 66 77 come out as 33 22 11 00 55 44 77 66.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) out[i] = raw[kOrder[i]];
    return true;
}

uint16_t UsbDescriptorModel::BcdUsb(int node) const { return FactsOf(m_topology, node).bcdUsb; }

std::optional<std::vector<uint8_t>> UsbDescriptorModel::Descriptor(int node, uint8_t type, uint8_t index,
                                                                   bool maskRom) const {
    switch (type) {
        case kDescriptorDevice:
            if (index != 0) return std::nullopt;
            return DeviceDescriptor(node, maskRom);
        case kDescriptorConfiguration:
            if (index != 0) return std::nullopt;
            return Configuration(node);
        case kDescriptorString: {
            // Index 0 is the language table with the single ID 0x0409, for any device.
            if (index == 0) return std::vector<uint8_t>{4, kDescriptorString, 0x09, 0x04};
            std::optional<std::string> text = StringText(node, index, maskRom);
            if (!text) return std::nullopt;
            return StringDescriptorBytes(*text);
        }
        case kDescriptorBos:
            if (index != 0) return std::nullopt;
            return Bos(node);
        default: return std::nullopt;
    }
}

std::vector<uint8_t> UsbDescriptorModel::DeviceDescriptor(int node, bool maskRom) const {
    const DeviceFacts facts = FactsOf(m_topology, node, maskRom);
    const bool usb3 = facts.bcdUsb >= kUsb3;
    std::vector<uint8_t> d = {18, kDescriptorDevice};
    Put16(d, facts.bcdUsb);
    d.push_back(facts.deviceClass);
    d.push_back(0);
    // bDeviceProtocol: a device of class 0x09 reports 3 on USB 3 and 1 otherwise; every other
    // device reports 0.
    d.push_back(facts.deviceClass == 0x09 ? (usb3 ? 3 : 1) : 0);
    // bMaxPacketSize0 is 9 for USB 3, the exponent form for 512 bytes, and 64 otherwise.
    d.push_back(usb3 ? 9 : 64);
    Put16(d, facts.vid);
    Put16(d, facts.pid);
    Put16(d, facts.bcdDevice);
    d.push_back(facts.manufacturerIndex);
    d.push_back(facts.productIndex);
    d.push_back(facts.serialIndex);
    // One configuration, which Configuration answers for index 0 only.
    d.push_back(1);
    return d;
}

std::optional<std::string> UsbDescriptorModel::StringText(int node, uint8_t index, bool maskRom) const {
    const UsbNode& n = m_topology.Node(node);
    const HubDescription& hub = m_topology.Dock().hubs.at(n.hub);
    if (n.kind == NodeKind::Function) {
        const std::map<uint8_t, std::string>& strings = hub.portDevices.at(n.function).strings;
        auto found = strings.find(index);
        if (found == strings.end()) return std::nullopt;
        return found->second;
    }
    // The hub's own texts win for indexes 1 and 2; when a text is empty, that index falls through
    // to HubStringModel.
    if (index == 1 && !hub.manufacturer.empty()) return hub.manufacturer;
    if (index == 2 && !hub.product.empty()) return hub.product;
    // Mask-ROM strings apply only when the hub runs mask-ROM code and describes them; otherwise
    // the normal facts are used.
    const HubStringFacts& facts = maskRom && hub.maskRomStrings ? *hub.maskRomStrings : hub.strings;
    return HubStringModel(facts).Text(index, maskRom);
}

std::vector<uint8_t> UsbDescriptorModel::Configuration(int node) const {
    const DeviceFacts facts = FactsOf(m_topology, node);
    const bool hub = facts.deviceClass == 0x09;
    std::vector<uint8_t> c;
    // The configuration, one interface and one IN endpoint make 9 + 9 + 7 = 25 bytes. wTotalLength
    // stays 0 until it is patched after the endpoint is appended.
    Append(c, {9, kDescriptorConfiguration, 0, 0, 1, 1, 0, 0xE0, 0});
    Append(c, {9, 4, 0, 0, 1, facts.interfaceClass, facts.interfaceSubClass, facts.interfaceProtocol, 0});
    // Class 0x09 devices get an interrupt endpoint with interval 12; other devices get a bulk
    // endpoint with interval 0.
    Append(c, {7, 5, 0x81, static_cast<uint8_t>(hub ? 3 : 2), 0, 2, static_cast<uint8_t>(hub ? 12 : 0)});
    le::Put16(c.data() + 2, static_cast<uint16_t>(c.size()));
    return c;
}

std::optional<std::vector<uint8_t>> UsbDescriptorModel::Bos(int node) const {
    const DeviceFacts facts = FactsOf(m_topology, node);
    // A port device's bos flag counts only when its bcdUsb is at least 0x0201.
    if (!facts.bos || facts.bcdUsb < kFirstBosVersion) return std::nullopt;
    std::vector<uint8_t> b;
    Append(b, {5, kDescriptorBos, 0, 0, 0});
    Append(b, {7, 0x10, 2, 0x02, 0, 0, 0});  // USB 2.0 extension: LPM
    // count tracks the capabilities appended and is written into byte 4 after the last one.
    uint8_t count = 1;
    if (facts.bcdUsb >= kUsb3) {
        Append(b, {10, 0x10, 3, 0, 0x0E, 0, 1, 10, 0xFF, 0x07});  // SuperSpeed
        ++count;
    }
    uint8_t id[16];
    // A container ID text that does not parse leaves the capability out rather than failing the
    // BOS.
    if (ContainerIdBytes(facts.containerId, id)) {
        Append(b, {20, 0x10, 4, 0});
        for (uint8_t byte : id) b.push_back(byte);
        ++count;
    }
    // Example: a USB 3 side with a valid container ID gives 5 + 7 + 10 + 20 = 42 bytes and 3
    // capabilities; a USB 2.01 side without one gives 12 bytes and 1 capability.
    le::Put16(b.data() + 2, static_cast<uint16_t>(b.size()));
    b[4] = count;
    return b;
}

}  // namespace sim
