#include "campaign/FaultCampaign.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "campaign/ChildRuns.h"

namespace campaign {
namespace {

struct Case {
    uint64_t index;
    sim::FaultKind kind;
};

uint64_t RequestCount(CampaignFlow& flow) {
    return flow.ThroughFunction() ? flow.Dock().FunctionTransferCount() : flow.Dock().UsbRequestCount();
}

// `items` from the one after the first `n` on.
template <typename T>
std::vector<T> After(std::vector<T> items, uint64_t n) {
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(n, items.size())));
    return items;
}

// The setup packets of the requests that faults pick, from the one after the first `base` on.
std::vector<sim::UsbSetup> PickableRequests(CampaignFlow& flow, uint64_t base) {
    std::vector<sim::UsbSetup> setups;
    if (flow.ThroughFunction()) {
        setups = After(flow.FunctionTransfers(), base);
    } else {
        for (const sim::RequestLogEntry& e : DriverRequests(flow, base)) setups.push_back(e.setup);
    }
    return setups;
}

// Tells what a run that reported success left wrong: the faulted request (numbered from the
// update's first, as the case names it) and where the chip first differs from the intended image.
void Explain(CampaignFlow& flow, uint64_t number, const Bytes& intended) {
    const Bytes held = flow.ChipBytes();
    size_t at = 0;
    while (at < held.size() && at < intended.size() && held[at] == intended[at]) ++at;
    std::string faulted = "?";
    for (const sim::RequestLogEntry& e : flow.Dock().UsbRequests()) {
        if (!flow.ThroughFunction() && e.fault.empty()) continue;
        faulted = sim::Describe(e.setup);
        if (!flow.ThroughFunction()) break;
    }
    std::fprintf(stderr, "    request %llu (%s): the chip differs from 0x%zX on\n", static_cast<unsigned long long>(number),
                 faulted.c_str(), at);
}

// What the chip holds after one clean update, and after a second one once the dock came back;
// the bytes the first one changed.
struct Intended {
    Bytes once;
    Bytes twice;
    Bytes written;

    // The chip holds the image the clean update wrote: where that update put it, or in the other
    // bank where the flow's bank choice took that one.
    bool HeldBy(const Bytes& held) const {
        return held == once || memmem(held.data(), held.size(), written.data(), written.size()) != nullptr;
    }
};

// The clean run's findings: the requests before the update, the update's own and what the chip
// holds after it.
struct CleanRun {
    uint64_t base = 0;
    std::vector<sim::UsbSetup> requests;
    Intended intended;
};

// The bytes from the first to the last that differ between `before` and `after`.
Bytes Changed(const Bytes& before, const Bytes& after) {
    size_t lo = 0;
    size_t hi = std::min(before.size(), after.size());
    while (lo < hi && before[lo] == after[lo]) ++lo;
    while (hi > lo && before[hi - 1] == after[hi - 1]) --hi;
    return Bytes(after.begin() + static_cast<std::ptrdiff_t>(lo), after.begin() + static_cast<std::ptrdiff_t>(hi));
}

// After the dock came back on the bus: finds the component again and updates it once more.
kvi::Result UpdateAgain(CampaignFlow& flow) {
    flow.Dock().ClearFaults();
    flow.Dock().Replug();  // power off and on: the dock is back on the bus
    flow.Rescan();
    return flow.Update();
}

// One faulted run and the clean update after it, on the prepared flow's dock (the process's own
// copy of it).
CaseOutcome RunFaulted(CampaignFlow& flow, uint64_t base, const Case& c, const Intended& intended) {
    CaseOutcome outcome;
    outcome.cleanRunsSucceeded = true;
    if (RequestCount(flow) != base) {
        outcome.otherStart = true;
        return outcome;
    }
    flow.Dock().InjectFault(FaultAt(flow, base + c.index, c.kind));
    outcome.result = flow.Update();
    outcome.holdsIntended = intended.HeldBy(flow.ChipBytes());
    if (Succeeded(outcome.result) && !outcome.holdsIntended) Explain(flow, c.index, intended.once);
    flow.Dock().ClearFaults();
    flow.Dock().Replug();
    outcome.bootsValid = flow.BootsValidImage();
    // The update afterwards starts from either the old state (the faulted run wrote nothing that
    // counts) or the new one.
    const bool updated = Succeeded(UpdateAgain(flow));
    const Bytes held = flow.ChipBytes();
    outcome.recovered = updated && (held == intended.once || held == intended.twice);
    return outcome;
}

std::string CaseName(const std::string& flow, const Case& c) {
    return flow + ", request " + std::to_string(c.index) + ", " + sim::FaultKindName(c.kind);
}

void Judge(const FlowInfo& info, const Case& c, const CaseOutcome& outcome, CampaignTally& tally) {
    const std::string name = CaseName(info.name, c);
    if (outcome.otherStart) {
        ++tally.unrepeatable;
        tally.failures.push_back(name + ": the dock's preparation is not the clean run's");
        return;
    }
    if (Succeeded(outcome.result) && !outcome.holdsIntended) {
        ++tally.successWrong;
        tally.failures.push_back(name + ": success reported, the chip does not hold the image");
    }
    if (!outcome.bootsValid) {
        if (info.twoBanks) {
            ++tally.lostBank;
            tally.failures.push_back(name + ": no valid bank boots");
        } else {
            ++tally.lostSingleBank;
        }
    }
    if (!outcome.recovered) {
        ++tally.failedRecoveries;
        tally.failures.push_back(name + ": the clean update afterwards failed");
    }
}

// The cases of this part's share of the `picked` indexes out of `n`, each with every fault kind.
// DOCK_CAMPAIGN_CASE="INDEX,KIND" (KIND as the table names it) runs that case alone, whichever
// index of the flow it names, in every part.
std::vector<Case> PickedCases(uint64_t n, const std::vector<uint64_t>& picked, const CampaignLimits& limits) {
    std::vector<Case> cases;
    const char* only = std::getenv("DOCK_CAMPAIGN_CASE");
    const std::vector<uint64_t> indexes = only != nullptr ? SpreadIndexes(n, n) : picked;
    for (size_t k = 0; k < indexes.size(); ++k) {
        const uint64_t index = indexes[k];
        if (only == nullptr && static_cast<int>(k % limits.parts) != limits.part) continue;
        for (sim::FaultKind kind : CampaignFaultKinds()) {
            if (only != nullptr && std::to_string(index) + "," + sim::FaultKindName(kind) != only) continue;
            cases.push_back({index, kind});
        }
    }
    return cases;
}

// The clean update, counted, and a second one after the dock came back; false (the reason among
// the tally's failures) when either fails.
bool RunClean(const FlowInfo& info, CampaignTally& tally, CleanRun& clean) {
    std::unique_ptr<CampaignFlow> flow = info.make();
    flow->Prepare();
    const Bytes before = flow->ChipBytes();
    clean.base = RequestCount(*flow);
    const kvi::Result result = flow->Update();
    tally.requests = RequestCount(*flow) - clean.base;
    if (!Succeeded(result)) {
        tally.failures.push_back(info.name + ": the clean run failed with " + std::to_string(result));
        return false;
    }
    clean.requests = PickableRequests(*flow, clean.base);
    if (clean.requests.size() != tally.requests) {
        tally.failures.push_back(info.name + ": the request log does not hold the requests counted");
        return false;
    }
    clean.intended.once = flow->ChipBytes();
    clean.intended.written = Changed(before, clean.intended.once);
    if (!Succeeded(UpdateAgain(*flow))) {
        tally.failures.push_back(info.name + ": the second clean run failed");
        return false;
    }
    clean.intended.twice = flow->ChipBytes();
    return true;
}

// Runs `cases`, `limits.parallelRuns` at a time, each in a child process of its own forked from
// one prepared flow: every run starts from the same dock, and none pays for building it. A child
// leaves the prepared flow as it is (its folder is the parent's) and removes only the image files
// it wrote.
void RunCases(const FlowInfo& info, const CleanRun& clean, const std::vector<Case>& cases,
              const CampaignLimits& limits, CampaignTally& tally) {
    std::unique_ptr<CampaignFlow> prepared = info.make();
    prepared->Prepare();
    const auto run = [&](size_t i) {
        prepared->TagFiles("_" + std::to_string(getpid()));
        const CaseOutcome outcome = RunFaulted(*prepared, clean.base, cases[i], clean.intended);
        prepared->RemoveFiles();
        return Told(outcome);
    };
    const auto end = [&](size_t i, const ChildEnd& ended) {
        if (const auto outcome = OutcomeTold<CaseOutcome>(ended, CaseName(info.name, cases[i]), tally))
            Judge(info, cases[i], *outcome, tally);
    };
    tally.runs += static_cast<int>(cases.size());
    RunInChildren(cases.size(), {limits.parallelRuns, limits.hangSeconds}, run, end);
}

}  // namespace

const std::vector<sim::FaultKind>& CampaignFaultKinds() {
    using K = sim::FaultKind;
    static const std::vector<K> kinds = {K::Stall,     K::Fail,    K::Timeout,      K::ShortReply,
                                         K::Disconnect, K::Swallow, K::CorruptReply, K::PowerLoss};
    return kinds;
}

PickedRequests PickRequests(const std::vector<sim::UsbSetup>& requests, const CampaignLimits& limits) {
    PickedRequests picked;
    if (requests.size() <= limits.everyIndexUpTo) {
        picked.indexes = SpreadIndexes(requests.size(), requests.size());
        return picked;
    }
    const std::vector<bool> bulk = InnerRounds(requests, limits.rounds);
    std::vector<uint64_t> inRounds;
    for (uint64_t i = 1; i <= requests.size(); ++i) (bulk[i - 1] ? inRounds : picked.indexes).push_back(i);
    for (uint64_t k : SpreadIndexes(inRounds.size(), limits.spreadIndexes)) picked.indexes.push_back(inRounds[k - 1]);
    std::sort(picked.indexes.begin(), picked.indexes.end());
    picked.bulk = inRounds.size();
    return picked;
}

std::vector<sim::RequestLogEntry> DriverRequests(CampaignFlow& flow, uint64_t base) {
    std::vector<sim::RequestLogEntry> requests;
    for (const sim::RequestLogEntry& e : flow.Dock().Requests()) {
        if (e.isUsbRequest && !e.viaHid) requests.push_back(e);
    }
    return After(std::move(requests), base);
}

std::vector<sim::UsbSetup> CleanUpdateSetups(const FlowInfo& info) {
    std::unique_ptr<CampaignFlow> flow = info.make();
    flow->Prepare();
    const uint64_t base = RequestCount(*flow);
    flow->Update();
    return PickableRequests(*flow, base);
}

std::vector<uint64_t> SpreadIndexes(uint64_t n, uint64_t most) {
    std::vector<uint64_t> indexes;
    if (n <= most || most < 2) {
        for (uint64_t i = 1; i <= n; ++i) indexes.push_back(i);
        return indexes;
    }
    for (uint64_t k = 0; k < most; ++k) indexes.push_back(1 + k * (n - 1) / (most - 1));
    return indexes;
}

sim::FaultRule FaultAt(const CampaignFlow& flow, uint64_t number, sim::FaultKind kind) {
    sim::FaultRule rule = flow.ThroughFunction() ? sim::FaultRule::OnFunctionTransfer(number, kind)
                                                 : sim::FaultRule::OnUsbRequest(number, kind);
    rule.times = 1;
    // A short reply brings back no data byte; a corrupt reply inverts its first one.
    rule.replyBytes = 0;
    return rule;
}

CampaignTally RunCampaign(const FlowInfo& info, const CampaignLimits& limits) {
    CampaignTally tally;
    CleanRun clean;
    if (!RunClean(info, tally, clean)) return tally;
    const PickedRequests picked = PickRequests(clean.requests, limits);
    tally.bulk = picked.bulk;
    RunCases(info, clean, PickedCases(clean.requests.size(), picked.indexes, limits), limits, tally);
    return tally;
}

CampaignTally RunCampaignCase(const FlowInfo& info, uint64_t index, sim::FaultKind kind, const CampaignLimits& limits) {
    CampaignTally tally;
    CleanRun clean;
    if (RunClean(info, tally, clean) && index >= 1 && index <= tally.requests) {
        RunCases(info, clean, {{index, kind}}, limits, tally);
    }
    return tally;
}

CaseOutcome RunCase(const FlowInfo& info, uint64_t index, sim::FaultKind kind) {
    CampaignTally tally;
    CleanRun clean;
    if (!RunClean(info, tally, clean)) return {};
    std::unique_ptr<CampaignFlow> flow = info.make();
    flow->Prepare();
    return RunFaulted(*flow, clean.base, {index, kind}, clean.intended);
}

std::string TallyHeading() {
    char line[256];
    std::snprintf(line, sizeof line, "%-26s %6s %6s %5s %13s %7s %5s %9s %11s %10s", "flow", "N", "bulk", "runs",
                  "wrong success", "crashes", "hangs", "lost bank", "single-bank", "recoveries");
    return line;
}

std::string TallyRow(const std::string& flow, const CampaignTally& t) {
    char line[256];
    std::snprintf(line, sizeof line, "%-26s %6llu %6llu %5d %13d %7d %5d %9d %11d %10d", flow.c_str(),
                  static_cast<unsigned long long>(t.requests), static_cast<unsigned long long>(t.bulk), t.runs,
                  t.successWrong, t.crashes, t.hangs, t.lostBank, t.lostSingleBank, t.failedRecoveries);
    return line;
}

}  // namespace campaign
