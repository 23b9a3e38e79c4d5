#include "campaign/RefusedCampaign.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "campaign/ChildRuns.h"
#include "engine/HubFlashAddress.h"
#include "engine/PdBridge.h"
#include "programmers/hub/HubVendorCommand.h"

namespace campaign {
namespace {

// One fault of a run: at request `number` (1-based, counted from the update's first), or, where
// `number` is 0, at the next request after the run's first fault with `setup`'s bRequest, wValue
// and wIndex.
struct FaultSpot {
    uint64_t number = 0;
    sim::UsbSetup setup;
    sim::FaultKind kind = sim::FaultKind::Stall;
};
using RefusedCase = std::vector<FaultSpot>;

struct RefusedOutcome {
    bool otherStart = false;
    kvi::Result result = kvi::kOk;
    bool imageKept = false;
    bool inIspMode = false;
    bool leaveStopped = false;  // a request that leaves ISP mode was sent and not carried out
    int faultsActed = 0;
};

// The clean run's findings: the requests before the update, the update's own, and the guarded
// image's bytes.
struct CleanRefusal {
    uint64_t base = 0;
    std::vector<sim::UsbSetup> requests;
    Bytes guarded;
};

std::vector<sim::UsbSetup> Setups(const std::vector<sim::RequestLogEntry>& entries) {
    std::vector<sim::UsbSetup> setups;
    for (const sim::RequestLogEntry& e : entries) setups.push_back(e.setup);
    return setups;
}

Bytes GuardedBytes(CampaignFlow& flow, const RefusedFlowInfo& info) {
    const Bytes chip = flow.ChipBytes();
    const auto from = chip.begin() + info.guardedAt;
    return Bytes(from, from + info.guardedLength);
}

// The hub's mode request that leaves ISP mode.
bool LeavesIspMode(const sim::UsbSetup& s) {
    return s.request == kvi::HubVendorCommand::kModeRequest && s.value == 0 && s.length == 0;
}

// A flash read of the hub (its wValue carrying address bits 16-19 and no function) inside the
// guarded image.
bool ReadsGuardedImage(const sim::UsbSetup& s, const RefusedFlowInfo& info) {
    if (s.requestType != 0xC0 || s.request != kvi::HubVendorCommand::kReadRequest) return false;
    const uint32_t address = uint32_t{s.value} >> 12 << 16 | s.index;
    if (kvi::HubFlashAddress::Value(address) != s.value) return false;
    return address >= info.guardedAt && address - info.guardedAt < info.guardedLength;
}

// The bridge's answer to how the Power Delivery controller is updated: the last time the update
// asks it.
uint64_t BridgeAnswer(const std::vector<sim::UsbSetup>& requests) {
    for (size_t i = requests.size(); i > 0; --i) {
        const sim::UsbSetup& s = requests[i - 1];
        if (s.requestType == 0xC0 && s.request == pd_bridge::kRequest && (s.value & 0xFF) == pd_bridge::kIspType)
            return i;
    }
    return 0;
}

bool SameRequest(const sim::UsbSetup& a, const sim::UsbSetup& b) {
    return a.request == b.request && a.value == b.value && a.index == b.index;
}

// The guard's first read of the guarded image after request `after`: the indexes (1-based) of the
// first run of reads of the image in a row that reads its first byte, a run ending where its first
// request comes again (the next read). A read of another place that meets the image (a header
// inside it) is passed over.
std::vector<uint64_t> FirstRead(const std::vector<sim::UsbSetup>& requests, const RefusedFlowInfo& info,
                                uint64_t after) {
    const auto readsStart = [&](uint64_t i) {
        const sim::UsbSetup& s = requests[i - 1];
        return s.value == kvi::HubFlashAddress::Value(info.guardedAt) &&
               s.index == kvi::HubFlashAddress::Index(info.guardedAt);
    };
    std::vector<uint64_t> read;
    for (uint64_t i = after + 1; i <= requests.size(); ++i) {
        const sim::UsbSetup& s = requests[i - 1];
        const bool reads = ReadsGuardedImage(s, info);
        if (!read.empty() && (!reads || SameRequest(s, requests[read.front() - 1]))) {
            if (std::ranges::any_of(read, readsStart)) return read;
            read.clear();
        }
        if (reads) read.push_back(i);
    }
    return std::ranges::any_of(read, readsStart) ? read : std::vector<uint64_t>{};
}

sim::FaultRule RuleFor(const CampaignFlow& flow, uint64_t base, const FaultSpot& spot) {
    sim::FaultRule rule = FaultAt(flow, base + spot.number, spot.kind);
    if (spot.number != 0) return rule;
    rule.usbRequestNumber.reset();
    rule.request = spot.setup.request;
    rule.value = spot.setup.value;
    rule.index = spot.setup.index;
    return rule;
}

// One run with the faults of `c` on the prepared flow's dock (the process's own copy of it).
RefusedOutcome RunRefused(CampaignFlow& flow, const RefusedFlowInfo& info, const CleanRefusal& clean,
                          const RefusedCase& c) {
    RefusedOutcome outcome;
    if (flow.Dock().UsbRequestCount() != clean.base) {
        outcome.otherStart = true;
        return outcome;
    }
    // The rules act in this order: a request that the first one picks is not the second one's.
    for (const FaultSpot& spot : c) flow.Dock().InjectFault(RuleFor(flow, clean.base, spot));
    outcome.result = flow.Update();
    outcome.imageKept = GuardedBytes(flow, info) == clean.guarded;
    outcome.inIspMode = flow.Dock().Hub(0).InIspMode();
    for (const sim::RequestLogEntry& e : DriverRequests(flow, clean.base)) {
        if (LeavesIspMode(e.setup) && (!e.fault.empty() || !e.ok)) outcome.leaveStopped = true;
        if (!e.fault.empty()) ++outcome.faultsActed;
    }
    return outcome;
}

// "request 12 (C0 82 wValue 1000 ...) swallow": a fault of a case.
std::string SpotName(const FaultSpot& spot, const CleanRefusal& clean) {
    if (spot.number == 0) return "the next " + sim::Describe(spot.setup) + " " + sim::FaultKindName(spot.kind);
    std::string name = "request " + std::to_string(spot.number);
    if (spot.number <= clean.requests.size()) name += " (" + sim::Describe(clean.requests[spot.number - 1]) + ")";
    return name + " " + sim::FaultKindName(spot.kind);
}

std::string CaseName(const std::string& flow, const RefusedCase& c, const CleanRefusal& clean) {
    std::string name = flow;
    for (size_t i = 0; i < c.size(); ++i) name += (i == 0 ? ", " : " + ") + SpotName(c[i], clean);
    return name;
}

// "0xE0002011".
std::string Hex(kvi::Result result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

void Judge(const std::string& name, const RefusedOutcome& outcome, RefusedTally& tally) {
    if (outcome.otherStart) {
        ++tally.unrepeatable;
        tally.failures.push_back(name + ": the dock's preparation is not the clean run's");
        return;
    }
    if (outcome.faultsActed == 2) ++tally.pairsActed;
    if (Succeeded(outcome.result)) {
        ++tally.succeeded;
        tally.failures.push_back(name + ": success reported (" + Hex(outcome.result) + ")");
    }
    if (!outcome.imageKept) {
        ++tally.imageLost;
        tally.failures.push_back(name + ": the guarded image changed");
    }
    if (outcome.inIspMode && !outcome.leaveStopped) {
        ++tally.leftInIsp;
        tally.failures.push_back(name + ": the hub was left in ISP mode");
    }
}

// The clean update: refused with the image kept and the hub out of ISP mode; false (the reason
// among the tally's failures) when not.
bool RunClean(const RefusedFlowInfo& info, RefusedTally& tally, CleanRefusal& clean) {
    std::unique_ptr<CampaignFlow> flow = info.make();
    flow->Prepare();
    clean.guarded = GuardedBytes(*flow, info);
    clean.base = flow->Dock().UsbRequestCount();
    const kvi::Result result = flow->Update();
    clean.requests = Setups(DriverRequests(*flow, clean.base));
    tally.requests = clean.requests.size();
    if (result != kvi::kOtherImageInPlace) {
        tally.failures.push_back(info.name + ": the clean run was not refused: " + Hex(result));
        return false;
    }
    if (GuardedBytes(*flow, info) != clean.guarded || flow->Dock().Hub(0).InIspMode()) {
        tally.failures.push_back(info.name + ": the clean run lost the image or left the hub in ISP mode");
        return false;
    }
    return true;
}

// Runs `count` runs, each in a child process of its own forked from one prepared flow; `run` is
// the child's work on its copy of the flow, `end` takes what the child told.
void RunForked(const RefusedFlowInfo& info, const CampaignLimits& limits, size_t count,
               const std::function<std::vector<uint8_t>(CampaignFlow&, size_t)>& run,
               const std::function<void(size_t, const ChildEnd&)>& end) {
    std::unique_ptr<CampaignFlow> prepared = info.make();
    prepared->Prepare();
    const auto child = [&](size_t i) {
        prepared->TagFiles("_" + std::to_string(getpid()));
        std::vector<uint8_t> told = run(*prepared, i);
        prepared->RemoveFiles();
        return told;
    };
    RunInChildren(count, {limits.parallelRuns, limits.hangSeconds}, child, end);
}

// Every request with each fault kind.
void AddSingles(const CleanRefusal& clean, std::vector<RefusedCase>& cases) {
    for (uint64_t number = 1; number <= clean.requests.size(); ++number) {
        for (sim::FaultKind kind : CampaignFaultKinds()) cases.push_back({{number, {}, kind}});
    }
}

// Each request of the guard's first read with each kind, and the same at the same request of its
// second read. A request of the first read must come neither before it in the update nor again in
// that read, or the second fault would land elsewhere.
void AddReadPairs(const RefusedFlowInfo& info, const CleanRefusal& clean, RefusedTally& tally,
                  std::vector<RefusedCase>& cases) {
    const std::vector<uint64_t> read = FirstRead(clean.requests, info, 0);
    tally.firstRead = std::max<uint64_t>(tally.firstRead, read.size());
    for (uint64_t number : read) {
        const sim::UsbSetup& setup = clean.requests[number - 1];
        const auto same = [&](const sim::UsbSetup& s) { return SameRequest(s, setup); };
        if (std::count_if(clean.requests.begin(), clean.requests.begin() + static_cast<std::ptrdiff_t>(read.back()),
                          same) != 1) {
            tally.failures.push_back(info.name + ": request " + std::to_string(number) +
                                     " of the first read is not alone");
            continue;
        }
        for (sim::FaultKind kind : CampaignFaultKinds()) cases.push_back({{number, {}, kind}, {0, setup, kind}});
    }
}

// The bridge's answer faulted with each kind; where the guard then reads the place, that fault
// paired with each kind at each request of its first read. Which requests that read takes is
// learnt from a run with the bridge's answer faulted alone.
void AddBridgePairs(const RefusedFlowInfo& info, const CampaignLimits& limits, const CleanRefusal& clean,
                    RefusedTally& tally, std::vector<RefusedCase>& cases) {
    const uint64_t answer = BridgeAnswer(clean.requests);
    if (answer == 0) {
        tally.failures.push_back(info.name + ": the clean run does not ask the bridge");
        return;
    }
    const std::vector<sim::FaultKind>& kinds = CampaignFaultKinds();
    std::vector<std::vector<uint64_t>> reads(kinds.size());
    const auto run = [&](CampaignFlow& flow, size_t k) {
        flow.Dock().InjectFault(RuleFor(flow, clean.base, {answer, {}, kinds[k]}));
        flow.Update();
        return Told(Setups(DriverRequests(flow, clean.base)));
    };
    const auto end = [&](size_t k, const ChildEnd& ended) {
        std::vector<sim::UsbSetup> requests;
        if (!ended.hung && !ended.crashed && TakeTold(ended.told, requests))
            reads[k] = FirstRead(requests, info, answer);
    };
    RunForked(info, limits, kinds.size(), run, end);
    for (size_t k = 0; k < kinds.size(); ++k) {
        tally.firstRead = std::max<uint64_t>(tally.firstRead, reads[k].size());
        for (uint64_t number : reads[k]) {
            for (sim::FaultKind kind : kinds) cases.push_back({{answer, {}, kinds[k]}, {number, {}, kind}});
        }
    }
}

}  // namespace

RefusedTally RunRefusedCampaign(const RefusedFlowInfo& info, const CampaignLimits& limits) {
    RefusedTally tally;
    CleanRefusal clean;
    if (!RunClean(info, tally, clean)) return tally;
    std::vector<RefusedCase> all;
    AddSingles(clean, all);
    AddReadPairs(info, clean, tally, all);
    if (info.asksBridge) AddBridgePairs(info, limits, clean, tally, all);
    std::vector<RefusedCase> cases;
    for (size_t i = 0; i < all.size(); ++i) {
        if (static_cast<int>(i % limits.parts) == limits.part) cases.push_back(all[i]);
    }
    const auto run = [&](CampaignFlow& flow, size_t i) { return Told(RunRefused(flow, info, clean, cases[i])); };
    const auto end = [&](size_t i, const ChildEnd& ended) {
        const std::string name = CaseName(info.name, cases[i], clean);
        if (const auto outcome = OutcomeTold<RefusedOutcome>(ended, name, tally)) Judge(name, *outcome, tally);
    };
    tally.runs = static_cast<int>(cases.size());
    tally.pairs = static_cast<int>(std::ranges::count_if(cases, [](const RefusedCase& c) { return c.size() == 2; }));
    RunForked(info, limits, cases.size(), run, end);
    return tally;
}

std::string RefusedHeading() {
    char line[256];
    std::snprintf(line, sizeof line, "%-28s %5s %5s %5s %5s %6s %7s %10s %8s %7s %5s", "flow", "N", "read", "runs",
                  "pairs", "2 hit", "success", "image lost", "ISP mode", "crashes", "hangs");
    return line;
}

std::string RefusedRow(const std::string& flow, const RefusedTally& t) {
    char line[256];
    std::snprintf(line, sizeof line, "%-28s %5llu %5llu %5d %5d %6d %7d %10d %8d %7d %5d", flow.c_str(),
                  static_cast<unsigned long long>(t.requests), static_cast<unsigned long long>(t.firstRead), t.runs,
                  t.pairs, t.pairsActed, t.succeeded, t.imageLost, t.leftInIsp, t.crashes, t.hangs);
    return line;
}

}  // namespace campaign
