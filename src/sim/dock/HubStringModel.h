#pragma once
// The hub maker's vendor string descriptors of one hub, laid out from the hub's facts:
//
//   0x80 identity ("KV 3.1 Hub")
//   0x81 / 0x84 static string: 0 version, 1-4 chip code, 5-7 code suffix, 8-11 model,
//        12-13 revision, 14-20 running hub ID, then the tail
//   0x82 / 0x85 dynamic string: 0 'M' in mask-ROM code (else '0'), 1-8 firmware digits, then
//        by model: 6807: 9 PD, 10 SD, 11 SIM versions as hex digits ('0' for none);
//        6445: 9 bonding, 10 '0', 11 '1' with a PD version, 12-13 its low and high byte,
//        14 '1' with a Dev version, 15-16 its low and high byte; every other model: 9 bonding
//   0x83 firmware string
//   0x86 vendor string: 0 '1', then a '1' or '0' per position: 2 the firmware-update I/O step,
//        3 MStar scaler, 4 Realtek scaler, 6 TI PD controller, 12 the hub maker's PD controller,
//        14 microcontroller; the others '0' (10 the bank layout); then the tail
//
// The picks of this layout (padding, the characters of unused positions, both sides alike) are
// listed in sim/DockModelSettings.h.
#include <cstdint>
#include <optional>
#include <string>

#include "sim/dock/DockDescription.h"

namespace sim {

enum : uint8_t {
    kStringIdentity = 0x80,
    kStringStaticUsb2 = 0x81,
    kStringDynamicUsb2 = 0x82,
    kStringFirmware = 0x83,
    kStringStaticUsb3 = 0x84,
    kStringDynamicUsb3 = 0x85,
    kStringVendor = 0x86,
};

class HubStringModel {
public:
    explicit HubStringModel(const HubStringFacts& facts) : m_facts(facts) {}

    // The text of string `index`; nothing when the hub does not answer that index.
    std::optional<std::string> Text(uint8_t index, bool maskRom) const;

    std::string StaticText() const;
    std::string DynamicText(bool maskRom) const;
    std::string VendorText() const;

private:
    void AppendModelVersions(std::string& text) const;

    const HubStringFacts& m_facts;
};

}  // namespace sim
