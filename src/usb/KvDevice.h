#pragma once
// One device of the device list: its own copy of the enumeration's record (a hub, or a
// Billboard/Power Delivery function), the chip profile, the components it carries and their
// versions. A device is a value: copies and moves carry the record with its companion.
#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "usb/ComponentType.h"
#include "usb/HubChipProfile.h"
#include "usb/UsbDevInfo.h"

namespace kvi {

class KvDevice {
public:
    // A hub: copies the record (with its companion), builds the profile, decodes the strings
    // (DecodeHexFields) and takes the component versions and the further components that the
    // strings announce.
    explicit KvDevice(const KvHubInfo& source);
    // A Billboard device: copies the record and builds the profile; no strings, no companion.
    explicit KvDevice(const KvDevInfo& source);

    const UsbDevInfo& Info() const;
    // The decoded hub record; null for a Billboard device.
    const KvHubInfo* HubInfo() const { return std::get_if<KvHubInfo>(&m_info); }
    // The hub's twin record; null when none is attached.
    const UsbDevInfo* Companion() const;
    const HubChipProfileRef& ProfileRef() const { return m_profile; }
    const HubChipProfile& Profile() const { return m_profile.Profile(); }

    // The decoded strings of the record (kHubStringSize bytes each); null for a Billboard device.
    const char* StaticString() const;
    const char* DynamicString() const;
    const char* FirmwareString() const;
    const char* VendorString() const;

    uint32_t ComponentMask() const { return m_componentMask; }
    // A real type whose bit is set.
    bool HasComponent(ComponentType type) const;
    // Every bit of `mask` is set.
    bool HasAllComponents(uint32_t mask) const { return (m_componentMask & mask) == mask; }
    // The hub maker's Power Delivery controller behind this hub may share the hub's SPI flash: the
    // hub names it, names no other maker's controller (vendor-string bytes 5 to 9) and is of no
    // series whose own flash keeps a Power Delivery image (4 and 5). Whether it does is the
    // controller's update method, which only the hub's bridge tells.
    bool PdMayShareHubFlash() const;
    // The version when HasComponent holds, else -1.
    int32_t GetVersion(ComponentType type) const;
    // For a real type: sets its bit and stores the version; None is ignored.
    void SetVersion(ComponentType type, int32_t version);
    // The ports of the hub maker's Power Delivery controllers that reported a firmware version to
    // the scan (IspItem::PdPortsReported); 0 when the scan read none so.
    uint8_t PdPortsReported() const { return m_pdPortsReported; }
    void SetPdPortsReported(uint8_t ports) { m_pdPortsReported = ports; }

    std::string GetSeriesName() const;

    // The same device after a rescan: same series, and the same location, or a companion at the
    // location of the other side (see the definition for the exact rule).
    bool IsSameDevice(const KvDevice& other) const;
    bool IsLocationGreater(const KvDevice& other) const;
    bool IsLocationLess(const KvDevice& other) const;
    // Both are hubs with companion keys, each one's interface path being the other's key.
    static bool IsCompanionPair(const KvDevice& a, const KvDevice& b);
    // Both are hubs with the same strings whose locations, container IDs and speeds make them the
    // two halves of one physical hub.
    bool IsTwinDevice(const KvDevice& other) const;

private:
    // Turns the hex-digit characters of the record's strings into their values, in place.
    void DecodeHexFields();
    void TakeStringVersions();
    void TakeVendorComponents();
    // The decoded static version, 3 or more and not in mask-ROM code: the vendor string counts.
    bool VendorStringApplies(const KvHubInfo& hub) const;

    std::variant<KvDevInfo, KvHubInfo> m_info;
    HubChipProfileRef m_profile;
    uint32_t m_componentMask = 0;
    std::array<int32_t, kComponentTypeCount> m_versions;
    uint8_t m_pdPortsReported = 0;
};

}  // namespace kvi
