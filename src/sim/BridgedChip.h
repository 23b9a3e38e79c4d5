#pragma once
// A chip behind the hub that the hub's firmware reaches over its I2C bridge: the hub forwards the
// vendor requests of the chip's own codes (a scaler, a microcontroller, another maker's Power
// Delivery controller). Several chips may share a request code and tell their requests apart by
// the slave address the request carries; a request no chip claims is stalled, as an I2C transfer
// nobody acknowledges.
#include <functional>
#include <memory>
#include <string>

#include "sim/DockModelSettings.h"
#include "sim/UsbSetup.h"
#include "sim/ViolationLog.h"

namespace sim {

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

// Records what real hardware would refuse of `chip` (its name) and stalls the request.
inline ChipAnswer Refused(ViolationLog& violations, ViolationKind kind, const std::string& chip, const UsbSetup& setup,
                          const char* why) {
    violations.Record(kind, 0, chip + ": " + why + ": " + Describe(setup));
    return ChipAnswer::Stalled;
}

}  // namespace sim
