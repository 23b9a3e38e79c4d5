#pragma once
// The target dock filter: "./TargetDevice.ini" describes the one dock model this tool may update,
// as a group of hubs (sections Dev1 to DevN), each with optional conditions on its chip, its place
// in the USB tree, its components, its USB identity and its strings. Only complete groups of
// devices that match pass; without the file every device passes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Singleton.h"
#include "platform/IniReader.h"
#include "usb/DeviceList.h"
#include "usb/KvDevice.h"

namespace kvi {

// One [DevN] section; a zero, empty or "any" value sets no condition.
struct TargetDevice {
    static constexpr int32_t kAnyChip = 7;
    int32_t ChipId = kAnyChip;  // the chip series
    uint64_t PortLocation = 0;
    uint32_t Components = 0;  // component bits the device must carry
    uint16_t Vid = 0;
    std::array<uint16_t, 4> Pid{};  // [0] the USB 2 side, [1] the USB 3 side
    uint16_t Revision = 0;          // compared by its high byte
    std::string Manufacturer;
    std::array<std::string, 4> Product;  // [0] the USB 2 side, [1] the USB 3 side
    uint8_t ToolVersion = 0;
    std::string MaskString;     // static-string characters 1 to 13
    std::string RunningString;  // static-string characters 14 to 26
    std::array<uint8_t, 64> VendorValues{};
    uint8_t VendorValueCount = 0;
};

class TargetDeviceChecker : public Singleton<TargetDeviceChecker> {
    friend class Singleton<TargetDeviceChecker>;

public:
    static constexpr const char* kFileName = "./TargetDevice.ini";
    virtual ~TargetDeviceChecker() = default;

    // Reads sections Dev1, Dev2, ... up to the first one that does not exist; a missing file gives
    // no entries.
    void Load(const std::string& path);
    const std::vector<TargetDevice>& Entries() const { return m_entries; }

    // Keeps the complete groups of devices that match the entries, in the order they formed; the
    // devices no group took are moved to `rejected` for the caller to release. Returns the number
    // kept.
    size_t MatchDevices(DeviceList& list, DeviceList& rejected) const;
    // Whether `device` matches entry `k`; `first` is the group's first member (null for entry 0).
    bool IsTarget(const KvDevice* first, const KvDevice& device, size_t k) const;

    static TargetDevice ParseEntry(const std::string& section, const platform::IIniReader& reader);

private:
    TargetDeviceChecker() = default;
    void FirstUse() { Load(kFileName); }

    std::vector<TargetDevice> m_entries;
};

}  // namespace kvi
