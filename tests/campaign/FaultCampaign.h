#pragma once
// The fault campaign over one component flow: a clean run counts the update's N requests and
// records what the chip then holds; then, for each picked request index and each fault kind, a
// freshly prepared dock runs the update with that one fault, in a child process of its own
// (forked from one prepared flow) so that a crash or a hang is seen and counted, and the run is
// judged: the result is a failure or the chip holds exactly the intended image; a chip with two
// banks still boots a valid one; after the dock came back, a clean update succeeds.
#include <cstdint>
#include <string>
#include <vector>

#include "campaign/CampaignFlow.h"
#include "campaign/LoopRounds.h"
#include "sim/dock/DockFaults.h"
#include "sim/dock/RequestLog.h"

namespace campaign {

// The fault kinds every index is tried with, in this order.
const std::vector<sim::FaultKind>& CampaignFaultKinds();

// The request indexes (1-based) tried out of `n`: every one up to `most`, else `most` indexes
// spread evenly from the first to the last.
std::vector<uint64_t> SpreadIndexes(uint64_t n, uint64_t most);

// The rule that makes request `number` of the flow's kind fail with `kind`.
sim::FaultRule FaultAt(const CampaignFlow& flow, uint64_t number, sim::FaultKind kind);

struct CampaignTally {
    uint64_t requests = 0;          // N of the clean run
    uint64_t bulk = 0;              // of them, in the inner rounds of a long flow's loops
    int runs = 0;
    int successWrong = 0;           // reported success, the chip does not hold the intended image
    int crashes = 0;
    int hangs = 0;
    int lostBank = 0;               // a two-bank chip boots no valid image
    int lostSingleBank = 0;         // a single-bank write left no valid image (allowed)
    int failedRecoveries = 0;       // the clean update afterwards failed or wrote something else
    int unrepeatable = 0;           // runs whose dock did not start as the clean run's did
    std::vector<std::string> failures;  // "flow, request i, fault kind: what"
};

// Every request index of a flow of up to `everyIndexUpTo` requests is tried; of a longer one, every
// index outside the inner rounds of its loops (LoopRounds.h) and `spreadIndexes` spread over those;
// each with every fault kind.
struct CampaignLimits {
    uint64_t everyIndexUpTo = 1200;
    uint64_t spreadIndexes = 150;
    RoundLimits rounds;
    int parallelRuns = 3;
    int hangSeconds = 60;
    // The share of the campaign run here: of the picked indexes, every `parts`-th from the
    // `part`-th (0 the first) on.
    int part = 0;
    int parts = 1;
};

// The request indexes (1-based) tried of an update that sent `requests`, in order, and how many of
// those requests lie in the inner rounds of loops (none of a flow whose every index is tried).
struct PickedRequests {
    std::vector<uint64_t> indexes;
    uint64_t bulk = 0;
};
PickedRequests PickRequests(const std::vector<sim::UsbSetup>& requests, const CampaignLimits& limits = {});
// The USB requests through the filter driver (the requests that faults pick of a flow that does not
// go through a function of the dock), from the one after the first `base` on.
std::vector<sim::RequestLogEntry> DriverRequests(CampaignFlow& flow, uint64_t base);
// The setup packets of the requests that faults pick in a clean update of `flow`, the update's
// first request first.
std::vector<sim::UsbSetup> CleanUpdateSetups(const FlowInfo& flow);

// Runs the campaign of `flow`; the clean run must succeed.
CampaignTally RunCampaign(const FlowInfo& flow, const CampaignLimits& limits = {});
// Runs one case of it alone: fault `kind` on request `index` (1-based, counted from the update's
// first request), judged as the campaign judges it.
CampaignTally RunCampaignCase(const FlowInfo& flow, uint64_t index, sim::FaultKind kind,
                              const CampaignLimits& limits = {});

// What one faulted run ended in, as the campaign judges it.
struct CaseOutcome {
    bool cleanRunsSucceeded = false;  // the two clean runs it is judged against
    kvi::Result result = kvi::kOk;    // the faulted update's
    bool holdsIntended = false;       // the chip then holds the intended image
    bool bootsValid = false;          // after power-up, a valid image (of a two-bank chip: a bank) runs
    bool recovered = false;           // the clean update afterwards succeeded and wrote the image
    bool otherStart = false;          // the dock's preparation was not the clean run's
};

// Runs one case of the campaign of `flow` in this process: the clean runs, then the update with
// `kind` at request `index` (1-based, counted from the update's first request).
CaseOutcome RunCase(const FlowInfo& flow, uint64_t index, sim::FaultKind kind);

// The table row of a flow, and its heading.
std::string TallyHeading();
std::string TallyRow(const std::string& flow, const CampaignTally& tally);

}  // namespace campaign
