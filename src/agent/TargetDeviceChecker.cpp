/*
 * Reads the target-dock description from an INI file and keeps only the listed devices that form
 * it. Load turns sections Dev1, Dev2 and onward into one entry each; entry k is the condition set
 * for the k-th member of a group. MatchDevices takes a device matching entry 0 as a group's first
 * member, looks for the later members after it in list order, each checked against its entry and
 * placed under the first member's port, and passes on only complete groups; every other device
 * goes to `rejected`.
 */
#include "agent/TargetDeviceChecker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Host.h"
#include "usb/ComponentType.h"

namespace kvi {
namespace {

// Manufacturer and product texts from the file are cut to this many characters.
constexpr size_t kTextLimit = 254;
// The length of each hub string compared: the mask string at bytes 1 to 13 of the static string,
// the running string at bytes 14 to 26.
constexpr size_t kHubStringLength = 13;

struct ChipName {
    const char* text;
    int32_t series;
};
constexpr ChipName kChipNames[] = {{"KV6431", 0}, {"KV6441", 1}, {"KV6443", 2},
                                   {"KV6469", 3}, {"KV6807", 4}, {"KV6445", 5}};

// Empty or non-hexadecimal text reads as 0, which the matchers below take as no condition.
uint32_t Hex(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)); }

int32_t ChipIdOf(const std::string& text) {
    for (const ChipName& chip : kChipNames)
        if (text == chip.text) return chip.series;
    // A missing or unknown chip name puts no condition on the series.
    return TargetDevice::kAnyChip;
}

uint32_t ComponentBitsOf(const std::string& text) {
    uint32_t bits = 0;
    for (int t = 0; t < kComponentTypeCount; ++t) {
        const auto type = static_cast<ComponentType>(t);
        if (text.find(ComponentSettingsToken(type)) != std::string::npos) bits |= ComponentMaskBit(type);
    }
    return bits;
}

// Up to four hexadecimal numbers, each followed by one separator character.
std::array<uint16_t, 4> PidsOf(const std::string& text) {
    std::array<uint16_t, 4> pids{};
    const char* at = text.c_str();
    const char* end = at + text.size();
    // Example: "1A2B,3C4D" reads 0x1A2B, steps over the comma, reads 0x3C4D and stops at the end,
    // leaving the last two PIDs 0, no condition.
    for (size_t i = 0; i < pids.size() && at < end; ++i) {
        char* next = nullptr;
        pids[i] = static_cast<uint16_t>(std::strtoul(at, &next, 16));
        at = next + 1;
    }
    return pids;
}

std::array<std::string, 4> ProductsOf(const std::string& text) {
    std::array<std::string, 4> products;
    size_t start = 0;
    for (size_t i = 0; i < products.size() && start <= text.size(); ++i) {
        // Example: "A,B" gives "A" and "B"; an empty text gives one empty product; any text after
        // the fourth comma is dropped.
        const size_t comma = std::min(text.find(',', start), text.size());
        products[i] = text.substr(start, std::min(comma - start, kTextLimit));
        start = comma + 1;
    }
    return products;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The location code shifted right while its lowest byte is 0, at most eight times.
uint64_t Trimmed(uint64_t location, int& shifts) {
    shifts = 0;
    while (shifts < 8 && (location & 0xFF) == 0) {
        location >>= 8;
        ++shifts;
    }
    return location;
}

// Eight or more bytes give 0, since shifting a 64-bit value by 64 bits is undefined in C++.
uint64_t ShiftedBytes(uint64_t value, int bytes) { return bytes >= 8 ? 0 : value >> (8 * bytes); }

// The device's two USB sides: its own record and, where it has one, its companion of the other
// speed.
struct Sides {
    uint16_t pid2 = 0, pid3 = 0;
    const char* product2 = nullptr;
    const char* product3 = nullptr;
    bool both = false;
};

Sides SidesOf(const KvDevice& device) {
    Sides sides;
    const UsbDevInfo& own = device.Info();
    // The USB major version is the high byte of bcdUSB; a device at neither 2 nor 3 has no sides,
    // so its PIDs read 0 and its products null.
    const int major = own.BcdUsb() >> 8;
    if (major != 2 && major != 3) return sides;
    const UsbDevInfo* companion = device.Companion();
    const int otherMajor = major == 2 ? 3 : 2;
    // The companion counts only when it is of the other speed; otherwise `both` stays false and
    // only an entry's first PID and product are checked.
    const UsbDevInfo* other = companion && (companion->BcdUsb() >> 8) == otherMajor ? companion : nullptr;
    const UsbDevInfo* usb2 = major == 2 ? &own : other;
    const UsbDevInfo* usb3 = major == 3 ? &own : other;
    sides.both = other != nullptr;
    if (usb2) {
        sides.pid2 = usb2->ProductId();
        sides.product2 = usb2->Product;
    }
    if (usb3) {
        sides.pid3 = usb3->ProductId();
        sides.product3 = usb3->Product;
    }
    return sides;
}

bool SameText(const std::string& wanted, const char* actual) { return actual != nullptr && wanted == actual; }

bool PlaceMatches(const TargetDevice& e, const KvDevice* first, const KvDevice& device) {
    if (e.PortLocation == 0) return true;
    // Example: a device at 0x03010000 trims to 0x0301 with two shifts; a first member at
    // 0x03000000 shifted by two bytes is 0x0300, equal to 0x0301 without its low byte, so it
    // matches.
    int shifts = 0;
    const uint64_t location = Trimmed(device.Info().LocationCode, shifts);
    // Every bit set in PortLocation must be set in the trimmed location.
    if ((location & e.PortLocation) != e.PortLocation) return false;
    // The first member itself, or a device checked with no group yet, needs only the bit test.
    if (first == nullptr || first == &device) return true;
    // The device sits directly on a port of the group's first member.
    return ShiftedBytes(first->Info().LocationCode, shifts) == (location & ~uint64_t{0xFF});
}

bool IdentityMatches(const TargetDevice& e, const KvDevice& device) {
    const Sides sides = SidesOf(device);
    if (e.Vid != 0 && e.Vid != device.Info().VendorId()) return false;
    // Pid[0] and Product[0] are compared with the USB 2 side; Pid[1] and Product[1] with the USB 3
    // side only when both sides are present.
    if (e.Pid[0] != 0 && e.Pid[0] != sides.pid2) return false;
    if (sides.both && e.Pid[1] != 0 && e.Pid[1] != sides.pid3) return false;
    // Only the major byte of bcdDevice is compared: Rev 0x0150 matches any device at 0x01xx.
    if (e.Revision != 0 && (e.Revision >> 8) != (device.Info().BcdDevice() >> 8)) return false;
    if (!e.Manufacturer.empty() && e.Manufacturer != device.Info().Manufacturer) return false;
    if (!e.Product[0].empty() && !SameText(e.Product[0], sides.product2)) return false;
    if (sides.both && !e.Product[1].empty() && !SameText(e.Product[1], sides.product3)) return false;
    return true;
}

bool StringsMatch(const TargetDevice& e, const KvDevice& device) {
    const char* fixed = device.StaticString();
    const char* vendor = device.VendorString();
    const bool anyStringCondition =
        e.ToolVersion != 0 || !e.MaskString.empty() || !e.RunningString.empty() || e.VendorValueCount != 0;
    if (!anyStringCondition) return true;
    if (fixed == nullptr || vendor == nullptr) return false;  // a Billboard device has no strings
    if (e.ToolVersion != 0 && static_cast<uint8_t>(fixed[0]) != e.ToolVersion) return false;
    if (!e.MaskString.empty() && std::memcmp(fixed + 1, e.MaskString.data(), kHubStringLength) != 0) return false;
    if (!e.RunningString.empty() && std::memcmp(fixed + 14, e.RunningString.data(), kHubStringLength) != 0)
        return false;
    // The vendor values are compared with the vendor string from its third byte on, one value per
    // byte.
    return e.VendorValueCount == 0 ||
           std::memcmp(vendor + 2, e.VendorValues.data(), e.VendorValueCount) == 0;
}

}  // namespace

TargetDevice TargetDeviceChecker::ParseEntry(const std::string& section, const platform::IIniReader& reader) {
    auto get = [&](const char* key) { return reader.GetString(section, key, std::string()); };
    TargetDevice e;
    e.ChipId = ChipIdOf(get("ChipId"));
    e.PortLocation = Hex(get("PortLocation"));
    e.Components = ComponentBitsOf(get("FwAvailable"));
    e.Vid = static_cast<uint16_t>(Hex(get("VID")));
    e.Pid = PidsOf(get("PID"));
    e.Revision = static_cast<uint16_t>(Hex(get("Rev")));
    e.Manufacturer = get("Manufacturer").substr(0, kTextLimit);
    e.Product = ProductsOf(get("Product"));
    e.ToolVersion = static_cast<uint8_t>(Hex(get("ToolVersion")));
    const std::string mask = get("MaskString");
    // Mask and running strings of any length other than 13 are dropped, leaving no condition.
    if (mask.size() == kHubStringLength) e.MaskString = mask;
    const std::string running = get("RunningString");
    if (running.size() == kHubStringLength) e.RunningString = running;
    const std::string vendor = get("VendorString");
    // A VendorString longer than 13 characters is ignored; each character becomes one value from 0
    // to 15, so "1F" gives 1 and 15, and a non-hexadecimal character gives 0.
    if (vendor.size() <= kHubStringLength) {
        for (size_t i = 0; i < vendor.size(); ++i) e.VendorValues[i] = static_cast<uint8_t>(HexDigit(vendor[i]));
        e.VendorValueCount = static_cast<uint8_t>(vendor.size());
    }
    return e;
}

void TargetDeviceChecker::Load(const std::string& path) {
    m_entries.clear();
    std::unique_ptr<platform::IIniReader> reader = platform::Ini().Load(path);
    // Sections are read while their numbers run without a gap: a missing or empty Dev2 stops the
    // load, and a Dev3 is never read.
    for (int n = 1;; ++n) {
        const std::string section = "Dev" + std::to_string(n);
        if (reader->Keys(section).empty()) break;
        m_entries.push_back(ParseEntry(section, *reader));
    }
}

bool TargetDeviceChecker::IsTarget(const KvDevice* first, const KvDevice& device, size_t k) const {
    if (k >= m_entries.size()) return false;
    const TargetDevice& e = m_entries[k];
    if (e.ChipId != TargetDevice::kAnyChip && e.ChipId != device.Profile().Series) return false;
    if (!PlaceMatches(e, first, device)) return false;
    if (e.Components != 0 && !device.HasAllComponents(e.Components)) return false;
    return IdentityMatches(e, device) && StringsMatch(e, device);
}

size_t TargetDeviceChecker::MatchDevices(DeviceList& list, DeviceList& rejected) const {
    const size_t n = m_entries.size();
    // With no entries every device passes and nothing is rejected.
    if (n == 0) return list.size();
    DeviceList work = std::move(list);
    list.clear();
    size_t at = 0;
    while (at < work.size()) {
        // The next device from `at` that matches the first entry starts a group.
        auto start = std::find_if(work.begin() + static_cast<std::ptrdiff_t>(at), work.end(),
                                  [&](const std::unique_ptr<KvDevice>& d) { return IsTarget(nullptr, *d, 0); });
        if (start == work.end()) break;
        const size_t position = static_cast<size_t>(start - work.begin());
        DeviceList group;
        group.push_back(std::move(*start));
        work.erase(start);
        // With the first member erased, index `position` now holds the device after it; later
        // members are looked for only from there on, each checked against the next entry.
        for (size_t i = position; i < work.size() && group.size() < n;) {
            if (IsTarget(group.front().get(), *work[i], group.size())) {
                group.push_back(std::move(work[i]));
                work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (group.size() == n) {
            for (auto& member : group) list.push_back(std::move(member));
            // The scan goes on with the device that followed the first member.
            at = position;
        } else {
            // An incomplete group's members go back and may start or join a later group.
            for (auto& member : group) work.push_back(std::move(member));
            SortDevicesByLocation(work, 0, static_cast<std::ptrdiff_t>(work.size()) - 1);
            at = position + 1;
        }
        // The scan ends when fewer devices than entries remain from `at`; with two entries and
        // three devices left, a scan at 2 stops.
        if (work.size() < at + n) break;
    }
    // Devices left in `work`, never matched or from incomplete groups, go to `rejected`.
    for (auto& d : work) rejected.push_back(std::move(d));
    return list.size();
}

}  // namespace kvi
