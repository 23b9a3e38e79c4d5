/*
 * Wraps the platform's hub-port calls into descriptor reads for one port of an open hub. Each
 * request goes through RequestPortDescriptor, which trims the reply to what the device returned.
 * Built on it are reads of device, string, BOS and configuration descriptors, the dock's own
 * strings with a wait after each request, and lookups of a port's companion path, driver key,
 * connections and Billboard port. ScopedHub opens a hub by path and closes it on scope exit, so a
 * handle is valid only inside that scope.
 */
#include "usb/HubPortQueries.h"

#include <algorithm>

#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "platform/TextCodec.h"
#include "usb/DescriptorWalk.h"
#include "usb/StringDescriptor.h"

namespace kvi {
namespace {

constexpr uint8_t kStandardIn = 0x80;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint16_t kStringRequestLength = 64;
constexpr uint16_t kShortStringRequestLength = 16;
constexpr uint16_t kTextRequestLength = 255;
constexpr uint8_t kBillboardClass = 0x11;

uint16_t TotalLength(const std::vector<uint8_t>& descriptor) {
    // The total is little-endian in bytes 2-3, e.g. 0x16 0x00 gives 22; callers first check the
    // buffer holds the probe size of at least 5, so both bytes exist.
    return static_cast<uint16_t>(descriptor[2] | descriptor[3] << 8);
}

// A descriptor that announces its total length in bytes 2-3: a probe of `probe` bytes that must
// arrive whole, then the whole descriptor, which must arrive whole and repeat its total.
std::optional<std::vector<uint8_t>> ReadWholeDescriptor(platform::HubHandle hub, uint32_t port, uint8_t type,
                                                        uint16_t probe, uint16_t smallestTotal) {
    std::vector<uint8_t> head;
    if (!RequestPortDescriptor(hub, port, DescriptorSetup(type, 0, probe, false), head) || head.size() != probe)
        return std::nullopt;
    const uint16_t total = TotalLength(head);
    // A total below the probe size is rejected, so the full request is never shorter than the
    // header already read.
    if (total < smallestTotal) return std::nullopt;
    std::vector<uint8_t> whole;
    // The second reply must match the announced length exactly and repeat the same total, so a
    // descriptor that changed between requests is rejected.
    if (!RequestPortDescriptor(hub, port, DescriptorSetup(type, 0, total, false), whole) || whole.size() != total ||
        TotalLength(whole) != total)
        return std::nullopt;
    return whole;
}

bool Narrow(const std::wstring& wide, std::string& out) { return platform::Text().WideToAnsi(wide, out); }

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        // Only ASCII A-Z is changed; other bytes, including non-ASCII ones from the ANSI
        // conversion, stay as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Writes "\\?\" and the lower-cased name of the hub on the companion port into `out` when it can
// be read and fits.
void WriteCompanionPath(const platform::PortConnector& connector, std::span<char, kDevicePathSize> out) {
    std::string link;
    if (!Narrow(connector.companionHub, link)) return;
    ScopedHub companion("\\\\.\\" + link);
    if (!companion.IsOpen()) return;
    std::wstring wide;
    std::string name;
    if (!platform::HubPorts().ConnectionName(companion.Handle(), connector.companionPort, wide) || !Narrow(wide, name))
        return;
    const std::string path = "\\\\?\\" + LowerAscii(name);
    // The path and its terminating zero must fit; otherwise `out` is left as it was, since it is
    // only cleared after this check.
    if (path.size() + 1 > out.size()) return;
    std::fill(out.begin(), out.end(), '\0');
    std::copy(path.begin(), path.end(), out.begin());
}

bool IsBillboard(const platform::PortConnection& connection) {
    const uint8_t* d = connection.deviceDescriptor;
    // Bytes 4-6 of a device descriptor are class, subclass and protocol, so only a connected
    // device of class 0x11 with both others zero counts.
    return connection.status == platform::kDeviceConnected && d[4] == kBillboardClass && d[5] == 0 && d[6] == 0;
}

}  // namespace

ScopedHub::ScopedHub(const std::string& path) : m_handle(platform::HubPorts().Open(path)) {}

ScopedHub::~ScopedHub() {
    // Only an opened handle is closed, so a failed Open needs no cleanup.
    if (IsOpen()) platform::HubPorts().Close(m_handle);
}

platform::UsbSetupPacket DescriptorSetup(uint8_t type, uint8_t index, uint16_t length, bool standard) {
    platform::UsbSetupPacket setup;
    if (standard) {
        // Only a standard request sets the type and request fields; otherwise they keep the
        // packet's default values.
        setup.requestType = kStandardIn;
        setup.request = kGetDescriptor;
    }
    // wValue holds the type in its high byte and the index in its low byte, e.g. type 3 and index
    // 0x88 give 0x0388.
    setup.value = static_cast<uint16_t>(type << 8 | index);
    setup.length = length;
    return setup;
}

bool RequestPortDescriptor(platform::HubHandle hub, uint32_t port, const platform::UsbSetupPacket& setup,
                           std::vector<uint8_t>& reply) {
    // The reply is sized to the requested length for the platform to fill, then trimmed to the
    // count it returned; a failure or a count above the request leaves it empty.
    reply.assign(setup.length, 0);
    uint32_t returned = 0;
    if (!platform::HubPorts().RequestDescriptor(hub, port, setup, reply, returned) || returned > setup.length) {
        reply.clear();
        return false;
    }
    reply.resize(returned);
    return true;
}

bool ReadPortDeviceDescriptor(platform::HubHandle hub, uint32_t port, std::array<uint8_t, 18>& out) {
    std::vector<uint8_t> reply;
    // A reply of any length but 18 bytes fails and leaves `out` untouched.
    if (!RequestPortDescriptor(hub, port, DescriptorSetup(kDeviceDescriptorType, 0, 18, true), reply) ||
        reply.size() != out.size())
        return false;
    std::copy(reply.begin(), reply.end(), out.begin());
    return true;
}

uint16_t KvStringRequestLength(uint8_t index) {
    // Three indices get a 16-byte request, every other index 64.
    return index == 0x45 || index == 0x47 || index == 0x4E ? kShortStringRequestLength : kStringRequestLength;
}

bool FetchKvString(platform::HubHandle hub, uint32_t port, uint8_t index, uint16_t length,
                   std::vector<uint8_t>& reply) {
    const bool sent = RequestPortDescriptor(hub, port, DescriptorSetup(kStringDescriptorType, index, length, false),
                                            reply);
    // The wait follows every request, successful or not, before the reply is judged.
    platform::Clock().Sleep(kKvStringWaitMs);
    // Fewer than two bytes is a failure, which also keeps reply[1] in range here and in
    // GetKVStringDescriptor.
    if (!sent || reply.size() <= 1) {
        Log(kLogError, "GetKVStringDescriptor:: Send IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION failed.\n");
        return false;
    }
    if (reply[1] != kStringDescriptorType) {
        Log(kLogError, "GetKVStringDescriptor:: bDescriptorType != USB_STRING_DESCRIPTOR_TYPE\n");
        // A reply of the wrong descriptor type is logged but still reported as fetched; callers
        // must check reply[1] themselves, as GetKVStringDescriptor does.
        return true;
    }
    Log(kLogInfo, "GetKVStringDescriptor:: success, Port:%u, DescIdx:%X, nBytesReturned:%d\n",
        static_cast<unsigned>(port), static_cast<unsigned>(index),
        static_cast<int>(reply.size() + kDescriptorRequestHeader));
    return true;
}

HubStringFetch KvStringFetch(platform::HubHandle hub, uint32_t port) {
    // The hub handle and port are captured by value, so the callable may only be used while that
    // hub stays open.
    return [hub, port](uint8_t index, uint16_t length, std::vector<uint8_t>& reply) {
        return FetchKvString(hub, port, index, length, reply);
    };
}

bool GetKVStringDescriptor(platform::HubHandle hub, uint32_t port, uint8_t index,
                           std::span<char, kHubStringSize> buffer) {
    const uint16_t length = KvStringRequestLength(index);
    std::vector<uint8_t> reply;
    // reply[1] is read only after FetchKvString succeeded, which guarantees at least two bytes.
    if (!FetchKvString(hub, port, index, length, reply) || reply[1] != kStringDescriptorType) return false;
    return DecodeStringDescriptor(reply, length, buffer) == StringReply::Ok;
}

bool GetStringDescriptorText(platform::HubHandle hub, uint32_t port, uint8_t index,
                             std::span<char, kStringTextSize> buffer) {
    std::vector<uint8_t> reply;
    // A non-standard setup with a 255-byte request; the decoded UTF-16 units must convert to ANSI
    // and fit with a terminator.
    if (!RequestPortDescriptor(hub, port, DescriptorSetup(kStringDescriptorType, index, kTextRequestLength, false),
                               reply))
        return false;
    std::wstring units;
    std::string text;
    if (DecodeStringDescriptorUnits(reply, kTextRequestLength, units) != StringReply::Ok || !Narrow(units, text) ||
        text.size() + 1 > buffer.size())
        return false;
    // The buffer is zeroed only after every check passed, so a failed call leaves it unchanged.
    std::fill(buffer.begin(), buffer.end(), '\0');
    std::copy(text.begin(), text.end(), buffer.begin());
    return true;
}

std::optional<std::vector<uint8_t>> GetBosDescriptor(platform::HubHandle hub, uint32_t port) {
    // BOS uses a 5-byte probe and a smallest total of 5; the configuration read below uses 9 for
    // both.
    return ReadWholeDescriptor(hub, port, kBosDescriptorType, 5, 5);
}

std::optional<std::vector<uint8_t>> GetConfigDescriptor(platform::HubHandle hub, uint32_t port) {
    return ReadWholeDescriptor(hub, port, kConfigurationDescriptorType, 9, 9);
}

bool GetContainerIdFromBos(uint32_t port, platform::HubHandle hub, std::span<uint8_t, kContainerIdSize> out) {
    // Zeroed first, so on any failure `out` holds all zeros.
    std::fill(out.begin(), out.end(), 0);
    const std::optional<std::vector<uint8_t>> bos = GetBosDescriptor(hub, port);
    return bos && ContainerIdFromBos(*bos, out) == WalkResult::Found;
}

uint32_t GetFirstInterfaceClass(platform::HubHandle hub, uint32_t port) {
    const std::optional<std::vector<uint8_t>> configuration = GetConfigDescriptor(hub, port);
    uint32_t value = 0;
    // Any failure gives 0, which a caller cannot tell apart from a first interface of class 0.
    if (!configuration || FirstInterfaceClass(*configuration, value) != WalkResult::Found) return 0;
    return value;
}

bool GetPortCompanionPath(platform::HubHandle hub, uint32_t port, std::span<char, kDevicePathSize> out) {
    platform::PortConnector connector;
    if (!platform::HubPorts().Connector(hub, port, connector)) return false;
    // The companion path is written only when the connector names a companion port; the result is
    // the user-connectable bit either way, so true does not mean `out` was filled.
    if (connector.companionPort != 0) WriteCompanionPath(connector, out);
    return (connector.properties & platform::kPortUserConnectable) != 0;
}

std::optional<std::string> GetPortDriverKeyName(platform::HubHandle hub, uint32_t port) {
    std::wstring wide;
    std::string name;
    // An empty driver key name counts as a failure.
    if (!platform::HubPorts().DriverKeyName(hub, port, wide) || wide.empty() || !Narrow(wide, name))
        return std::nullopt;
    return name;
}

int GetHubPortConnections(const std::string& path,
                          std::span<platform::PortConnection, kPortConnectionRecords> records) {
    ScopedHub hub(path);
    uint8_t ports = 0;
    if (!hub.IsOpen() || !platform::HubPorts().PortCount(hub.Handle(), ports)) return 0;
    int count = 0;
    for (uint32_t port = 1; port <= ports && count < kPortConnectionRecords; ++port) {
        platform::PortConnection& record = records[static_cast<std::size_t>(count)];
        // The slot is reset and given its port number before the query; a failed query leaves
        // count unchanged, so the next port reuses the slot.
        record = platform::PortConnection{};
        record.port = port;
        if (platform::HubPorts().Connection(hub.Handle(), port, record)) ++count;
    }
    return count;
}

bool FindBillboardPort(platform::HubHandle hub, uint32_t& port) {
    uint8_t ports = 0;
    if (!platform::HubPorts().PortCount(hub, ports)) return false;
    for (uint32_t candidate = 1; candidate <= ports; ++candidate) {
        platform::PortConnection connection;
        if (!platform::HubPorts().Connection(hub, candidate, connection) || !IsBillboard(connection)) continue;
        // A matching port counts only if it also answers a full BOS read; otherwise the search
        // continues with the next port.
        if (GetBosDescriptor(hub, candidate)) {
            port = candidate;
            return true;
        }
    }
    return false;
}

bool FindBillboardPortOfHub(uint32_t& port, const std::string& hubInstanceId) {
    std::vector<platform::DeviceInterface> hubs;
    if (!platform::DeviceTree().PresentInterfaces(platform::kUsbHubInterface, hubs)) return false;
    for (const platform::DeviceInterface& candidate : hubs) {
        // Instance ids compare case-insensitively in ASCII; the first match decides, and later
        // matches are not tried even when its port search fails.
        if (LowerAscii(candidate.instanceId) != LowerAscii(hubInstanceId)) continue;
        ScopedHub hub(candidate.path);
        return hub.IsOpen() && FindBillboardPort(hub.Handle(), port);
    }
    return false;
}

}  // namespace kvi
