#pragma once
// The USB selective-suspend setting of the active power plan, read and written with the system's
// power-configuration tool ("powercfg.exe" in the system folder, run directly, never through a
// command interpreter). A scheme reaches a command line only as a checked GUID text.
#include <cstdint>
#include <string>

#include "core/ResultCodes.h"

namespace kvi {

// The setting's value index on AC and on DC power.
struct PlanIndexes {
    uint32_t ac = 1;
    uint32_t dc = 1;
    bool operator==(const PlanIndexes&) const = default;
};

// True for a GUID text of 8-4-4-4-12 hexadecimal digits.
bool IsGuidText(const std::string& text);

// The active scheme's GUID. kPowerPlanFormat1 when the tool printed nothing, kPowerPlanFormat2
// when no GUID follows ": ".
Result QueryActiveScheme(std::string& scheme);
// The setting's current AC and DC indexes in `scheme` (the last two "0x" numbers the tool prints).
Result QuerySelectiveSuspend(const std::string& scheme, PlanIndexes& out);
// Writes the AC and DC indexes and makes the scheme active again; waits 1500 ms after the last
// command. A command that fails or ends with a nonzero exit code stops with its code; `touched`
// tells whether the plan was changed before that.
Result WriteSelectiveSuspend(const std::string& scheme, const PlanIndexes& values, bool& touched);

}  // namespace kvi
