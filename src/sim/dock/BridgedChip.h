#pragma once
// A chip behind the hub that the hub's firmware reaches over its I2C bridge: the hub forwards the
// vendor requests of the chip's own codes (a scaler, a microcontroller, another maker's Power
// Delivery controller). Several chips may share a request code and tell their requests apart by
// the slave address the request carries; a request no chip claims is stalled, as an I2C transfer
// nobody acknowledges.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "sim/dock/UsbSetup.h"
#include "sim/dock/ViolationLog.h"
#include "sim/DockModelSettings.h"

namespace sim {

// The firmware a chip runs, as someone looking at the dock tells it: the component it is (the
// update program's token: "pd", "ds", "mcu"), the chip, and the version of what it runs (none:
// it runs no firmware of its own, or the model keeps no version for it).
struct ChipFirmware {
    std::string component;
    std::string chip;
    std::optional<uint32_t> version;
    // The version is a decimal number (as the hub maker's Power Delivery firmware keeps it).
    bool decimal = false;
    // The bytes of the field its version is read from (at most 4), in the firmware it runs and in
    // an image for it.
    uint8_t versionBytes = 4;

    // Whether `version`, read from such a field, is blank: every byte 0xFF, as erased flash reads.
    bool Blank(uint32_t version) const {
        return versionBytes > 0 && versionBytes <= 4 && version == 0xFFFFFFFFu >> (8 * (4 - versionBytes));
    }
};

enum class ChipAnswer {
    NotMine,  // not this chip's request: the hub asks the next one
    Done,     // the transfer completed
    Stalled,  // the chip (or the bridge on its behalf) refused it
};

class BridgedChip {
public:
    virtual ~BridgedChip() = default;
    // One control transfer the hub forwards. `data` holds setup.length bytes: what an OUT request
    // sends, where an IN request's reply goes.
    virtual ChipAnswer Request(const UsbSetup& setup, uint8_t* data) = 0;
    // The dock loses power and gets it back: the chip restarts from what its own flash holds.
    virtual void PowerCycle() {}
    // What it runs now; a chip that tells nothing answers an empty record.
    virtual ChipFirmware Firmware() const { return {}; }
    // The version an image for this chip carries, read where the chip keeps its own; none when
    // the image holds none there.
    virtual std::optional<uint32_t> ImageVersion(std::span<const uint8_t>) const { return std::nullopt; }
};

// What a chip model is built with when the dock powers up.
struct BridgedChipContext {
    const DockModelSettings& settings;
    ViolationLog& violations;
};

// A dock description places a chip behind a hub by one of these (each chip model offers a
// function that makes one from its own description).
using BridgedChipMaker = std::function<std::unique_ptr<BridgedChip>(const BridgedChipContext&)>;

// The maker of a `Chip` built from (description, the dock's settings, its violation log).
template <typename Chip, typename Description>
BridgedChipMaker MakerOf(const Description& description) {
    return [description](const BridgedChipContext& context) -> std::unique_ptr<BridgedChip> {
        return std::make_unique<Chip>(description, context.settings, context.violations);
    };
}

// The version a chip's firmware keeps in `length` bytes at `offset` of `bytes`: its first four bytes
// read big-endian (fewer bytes fill the lower ones); none when the bytes lie past the end or
// `length` is 0.
inline std::optional<uint32_t> VersionBytes(std::span<const uint8_t> bytes, uint64_t offset, uint32_t length) {
    if (length == 0 || offset + length > bytes.size()) return std::nullopt;
    uint32_t version = 0;
    for (uint32_t i = 0; i < length && i < 4; ++i) version = (version << 8) | bytes[offset + i];
    return version;
}

// The bytes of a `length`-byte version field that VersionBytes reads (ChipFirmware::versionBytes).
inline uint8_t VersionWidth(uint32_t length) { return static_cast<uint8_t>(length < 4 ? length : 4); }

// Records what real hardware would refuse of `chip` (its name) and stalls the request.
inline ChipAnswer Refused(ViolationLog& violations, ViolationKind kind, const std::string& chip, const UsbSetup& setup,
                          const char* why) {
    violations.Record(kind, 0, chip + ": " + why + ": " + Describe(setup));
    return ChipAnswer::Stalled;
}

}  // namespace sim
