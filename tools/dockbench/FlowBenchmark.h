#pragma once
// What one clean update of a component flow costs on the virtual dock: its requests by kind, the
// bytes they carry, the modelled time on the virtual clock, the floor for the flow, and the
// host's CPU time.
#include <cstdint>
#include <map>
#include <string>

#include "FlowFloor.h"
#include "campaign/CampaignFlow.h"

namespace bench {

struct FlowCost {
    std::string flow;
    bool succeeded = false;
    kvi::Result result = 0;
    std::map<std::string, uint64_t> requestsByKind;  // "C0 82" (bmRequestType, bRequest) -> count
    uint64_t requests = 0;
    uint64_t bytes = 0;        // data stages of every request, both ways
    uint64_t modelledMs = 0;   // virtual time the update took
    uint64_t waitedMs = 0;     // of it, the host's sleeps and timed waits
    FlowFloor floor;   // what the flow's own protocol asks of the update
    uint64_t floorMs = 0;
    double cpuMs = 0;          // the host's CPU time for the update
};

// Runs one clean update of `flow` and measures it.
FlowCost Measure(const campaign::FlowInfo& flow);

}  // namespace bench
