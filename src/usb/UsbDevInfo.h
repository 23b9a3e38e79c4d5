#pragma once
// The records that carry one USB device of the dock from the enumeration to the upper layers:
// UsbDevInfo (any USB device), KvDevInfo (a dock function with its component kind) and KvHubInfo
// (a hub with its vendor string descriptors and its other-speed twin).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kvi {

class KvHubInfo;

// Access kinds of a record (how the device is reached).
enum : uint32_t {
    kAccessHub = 0,        // a hub, through the class filter driver
    kAccessBillboard = 1,  // a Billboard/Power Delivery function, through WinUSB
    kAccessUnset = 5,      // a record not filled yet
};

constexpr std::size_t kDevicePathSize = 260;
constexpr std::size_t kContainerIdSize = 16;
constexpr std::size_t kDeviceDescriptorSize = 18;
constexpr std::size_t kDeviceTextSize = 255;

class UsbDevInfo {
public:
    UsbDevInfo() = default;
    UsbDevInfo(const UsbDevInfo&) = default;
    UsbDevInfo(UsbDevInfo&&) = default;
    UsbDevInfo& operator=(const UsbDevInfo&) = default;
    UsbDevInfo& operator=(UsbDevInfo&&) = default;
    virtual ~UsbDevInfo() = default;

    // This record as a hub record; null for every other record.
    virtual const KvHubInfo* AsHub() const { return nullptr; }

    // Copies a device descriptor that arrived in `reply`. False, with the descriptor left as it
    // was, when fewer than 18 bytes arrived.
    bool SetDeviceDescriptor(std::span<const uint8_t> reply);

    // Fields of the device descriptor (multi-byte values are little-endian).
    uint16_t BcdUsb() const { return Word(2); }
    uint8_t DeviceClass() const { return DeviceDescriptor[4]; }
    uint16_t VendorId() const { return Word(8); }
    uint16_t ProductId() const { return Word(10); }
    uint16_t BcdDevice() const { return Word(12); }
    uint8_t ManufacturerIndex() const { return DeviceDescriptor[14]; }
    uint8_t ProductIndex() const { return DeviceDescriptor[15]; }
    uint8_t SerialNumberIndex() const { return DeviceDescriptor[16]; }

    // Physical position in the USB tree: bits 56-63 the root hub number plus 1, each lower byte
    // the port of one further level; 0 when unknown.
    uint64_t LocationCode = 0;
    uint8_t PortUserConnectable = 0;
    char InstanceId[kDevicePathSize] = {};
    char InterfacePath[kDevicePathSize] = {};
    uint8_t ContainerId[kContainerIdSize] = {};  // all zero when the device has none
    uint8_t DeviceDescriptor[kDeviceDescriptorSize] = {};
    char Manufacturer[kDeviceTextSize] = {};
    char Product[kDeviceTextSize] = {};
    char SerialNumber[kDeviceTextSize] = {};
    uint32_t AccessKind = kAccessUnset;

private:
    uint16_t Word(std::size_t offset) const {
        return static_cast<uint16_t>(DeviceDescriptor[offset] | DeviceDescriptor[offset + 1] << 8);
    }
};

constexpr uint32_t kComponentKindUnset = 5;

class KvDevInfo : public UsbDevInfo {
public:
    // The component type of a dock function found on a hub port (SD or SIM card reader); 5 when
    // not set.
    uint32_t ComponentKind = kComponentKindUnset;
};

constexpr std::size_t kHubStringSize = 64;

class KvHubInfo : public KvDevInfo {
public:
    const KvHubInfo* AsHub() const override { return this; }

    // Makes a copy of the base part of `twin` this hub's companion, replacing any earlier one.
    void SetCompanion(const UsbDevInfo& twin) { Companion.emplace(twin); }

    // Character layouts: see HubStrings.h. First static byte 0xFF: the hub has no static string.
    char StaticString[kHubStringSize] = {};    // descriptor 0x81 (USB 2) or 0x84 (USB 3)
    char DynamicString[kHubStringSize] = {};   // descriptor 0x82 (USB 2) or 0x85 (USB 3)
    char FirmwareString[kHubStringSize] = {};  // descriptor 0x83
    char VendorString[kHubStringSize] = {};    // descriptor 0x86
    // Identifies the other-speed twin: the companion port's hub path, the parent hub's instance ID
    // for a port that is not user-connectable, or after pairing the twin's interface path.
    char CompanionKey[kDevicePathSize] = {};
    // The twin hub's record when pairing attached it; copied with the record.
    std::optional<UsbDevInfo> Companion;
};

}  // namespace kvi
