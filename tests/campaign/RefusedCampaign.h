#pragma once
// The fault campaign over writes the hub programmer must refuse: each flow's write would land on
// another component's image that the hub's flash keeps, and the guard that runs before anything is
// erased must refuse it under any fault. A clean run counts the update's N requests and must be
// refused (kOtherImageInPlace) with the image kept and the hub out of ISP mode. Then, each run in
// a child process of its own forked from one prepared flow (as the campaign's own runs):
//  - every request of the flow with each fault kind;
//  - pairs of one kind at request k of the guard's first read of the place and at request k of its
//    second read (the next request after the first fault with the same setup): the same misread
//    twice;
//  - where the guard first asks the hub's bridge how its Power Delivery controller is updated: that
//    answer with each fault kind after which the guard reads the place, paired with each kind at
//    each request of that first read.
// A run is judged: never a success; the guarded image's bytes unchanged; the hub out of ISP mode,
// unless the fault stopped the request that leaves it (that request hit, or sent to a dock the
// fault took off the bus).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "campaign/CampaignFlow.h"
#include "campaign/FaultCampaign.h"

namespace campaign {

// A write the guard must refuse, on its own dock.
struct RefusedFlowInfo {
    std::string name;
    std::function<std::unique_ptr<CampaignFlow>()> make;
    // Where the image the guard keeps lies in the chip's bytes (CampaignFlow::ChipBytes), and its length.
    uint32_t guardedAt = 0;
    uint32_t guardedLength = 0;
    // The guard asks the hub's bridge how the controller that may share the flash is updated.
    bool asksBridge = false;
    // The tests the flow's campaign is split into, run side by side.
    int campaignParts = 1;
};

// Every refused write of the dock.
const std::vector<RefusedFlowInfo>& RefusedFlows();

struct RefusedTally {
    uint64_t requests = 0;   // N of the clean (refused) run
    uint64_t firstRead = 0;  // the requests of the guard's first read of the place (the longest)
    int runs = 0;            // single faults and pairs
    int pairs = 0;           // of them, runs with two faults
    int pairsActed = 0;      // of those, runs in which both faults acted (the first did not end the run)
    int succeeded = 0;       // reported success
    int imageLost = 0;       // the guarded image's bytes changed
    int leftInIsp = 0;       // the hub left in ISP mode, its leave request not stopped by the fault
    int crashes = 0;
    int hangs = 0;
    int unrepeatable = 0;    // runs whose dock did not start as the clean run's did
    std::vector<std::string> failures;
};

// Runs the campaign of `flow` (`limits.part` of `limits.parts` of its runs); the clean run must be
// refused.
RefusedTally RunRefusedCampaign(const RefusedFlowInfo& flow, const CampaignLimits& limits = {});

// The table row of a flow, and its heading.
std::string RefusedHeading();
std::string RefusedRow(const std::string& flow, const RefusedTally& tally);

}  // namespace campaign
