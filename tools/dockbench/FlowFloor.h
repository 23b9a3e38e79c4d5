#pragma once
// The floor of each component flow: what its own protocol asks of one update, written down as a
// small table of passes (a count of requests, each one control transfer) and of the waits the
// protocol fixes (its sleeps, and its polls at their own cadence against the chip's busy times).
// It is built from the protocol alone, not from the flow's code or its request log, so that a
// flow that sends requests or waits the protocol does not ask for stands out against it.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/DockModelSettings.h"

namespace bench {

struct FloorTerm {
    std::string what;
    uint64_t requests = 0;
    uint64_t waitMs = 0;  // sleeps, and device time the protocol waits out, beyond the transfers
};

struct FlowFloor {
    std::vector<FloorTerm> terms;
    bool known = false;  // a model exists for the flow
    uint64_t Requests() const;
    uint64_t Ms(uint32_t transferMs) const;
};

// The floor of the flow named `flow` (a name of campaign::Flows()) writing an image of
// `imageBytes` on a dock with `settings`.
FlowFloor FloorOf(const std::string& flow, uint64_t imageBytes, const sim::DockModelSettings& settings);

}  // namespace bench
