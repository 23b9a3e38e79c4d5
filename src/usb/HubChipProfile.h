#pragma once
// What a hub chip series means for programming: which components share the hub's SPI flash,
// where each component's image lies in bank A and bank B, how large the images are and how large
// one flash transfer may be. HubChipProfileRef is the holder through which a device hands the
// profile out.
#include <cstdint>
#include <span>

#include "usb/ComponentType.h"
#include "usb/UsbDevInfo.h"

namespace kvi {

// Chip series: 0-5 hub chips, 6 the Billboard/Power Delivery function, 7 unknown.
constexpr int32_t kSeriesBillboard = 6;
constexpr int32_t kSeriesUnknown = 7;
constexpr int32_t kSeriesCount = 8;
constexpr int32_t kRevisionUnknown = 0x7FFFFFFF;

enum FlashBank : int { kBankA = 0, kBankB = 1 };
constexpr int kBankCount = 2;

struct HubChipProfile {
    // The profile of a device record: the series from the device class and, for a hub, from its
    // static string (a hub record that is no KvHubInfo counts as unknown), the revision and the
    // mask-ROM flag, then the series' layout.
    static HubChipProfile FromRecord(const UsbDevInfo& record);
    // The layout of `series` with revision 0 and no mask ROM; a series outside 0-7 counts as 7.
    static HubChipProfile FromSeries(int32_t series);

    // Sets the component list, the flags, the chunk limits and the layout of the series (and of
    // the revision where a revision differs from its series).
    void ApplySeries();

    int32_t ComponentCount() const { return static_cast<int32_t>(Components.size()); }
    // OR of the mask bits of the component list.
    uint32_t ComponentMask() const;
    bool ListsComponent(ComponentType type) const;
    // Flash address of the component's image in the bank; 0 for None or a bank outside A/B.
    uint32_t BankAddressOf(FlashBank bank, ComponentType type) const;
    // Image size of the component in bytes; 0 for None.
    uint32_t ImageSizeOf(ComponentType type) const;
    // Series 4 and 5: the newer chips, whose updates go through the flash programmer and which keep
    // their Power Delivery image in their own flash.
    bool NewerSeries() const { return Series == 4 || Series == 5; }

    int32_t Series = kSeriesUnknown;
    int32_t Revision = kRevisionUnknown;  // two decimal digits of the static string
    std::span<const ComponentType> Components;
    bool MaskRom = false;          // the hub runs its mask-ROM code
    bool DualBank = false;         // firmware kept in two banks A and B
    bool ThirdLayout = false;      // set by the layout; read by nobody in discovery
    bool SizeInHeader = false;     // a bank image's length comes from its header, in KB
    uint32_t ReadChunkLimit = 0;   // largest flash read per request at USB 3 speed
    uint32_t WriteChunkLimit = 0;  // largest flash write per request at USB 3 speed
    uint32_t BankAddress[kBankCount][kComponentTypeCount] = {};
    uint16_t BankPage[kBankCount][kComponentTypeCount] = {};  // the addresses in 4 KB pages
    uint32_t ImageSize[kComponentTypeCount] = {};
};

class HubChipProfileRef {
public:
    explicit HubChipProfileRef(const UsbDevInfo& record)
        : m_profile(HubChipProfile::FromRecord(record)) {}
    explicit HubChipProfileRef(const HubChipProfile& profile) : m_profile(profile) {}

    const HubChipProfile& Profile() const { return m_profile; }
    const int32_t& Series() const { return m_profile.Series; }
    const int32_t& Revision() const { return m_profile.Revision; }
    int32_t ComponentCount() const { return m_profile.ComponentCount(); }
    std::span<const ComponentType> Components() const { return m_profile.Components; }
    const bool& MaskRom() const { return m_profile.MaskRom; }
    const bool& DualBank() const { return m_profile.DualBank; }
    const bool& ThirdLayout() const { return m_profile.ThirdLayout; }
    const bool& SizeInHeader() const { return m_profile.SizeInHeader; }

private:
    HubChipProfile m_profile;
};

}  // namespace kvi
