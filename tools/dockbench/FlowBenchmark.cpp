/*
 * Measures one flow's update. The dock's request log is cleared and the function-transfer count
 * and virtual clock are read after Prepare, so that only the update's own traffic and time are
 * counted. Requests from the dock log and the new function transfers are then tallied by setup
 * kind and data length, and set beside the flow's modelled floor.
 */
#include "FlowBenchmark.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace bench {
namespace {

std::string Kind(const sim::UsbSetup& s) {
    char text[16];
    // For example, requestType 0xC0 and request 0x82 give "C0 82"; the 16-byte buffer holds these
    // five characters.
    std::snprintf(text, sizeof text, "%02X %02X", s.requestType, s.request);
    return text;
}

}  // namespace

FlowCost Measure(const campaign::FlowInfo& info) {
    FlowCost cost;
    cost.flow = info.name;
    std::unique_ptr<campaign::CampaignFlow> flow = info.make();
    flow->Prepare();
    flow->Dock().ClearRequests();
    const size_t functionBefore = flow->FunctionTransfers().size();
    const uint64_t startMs = flow->Clock().TickMs();
    const uint64_t sleptBefore = flow->Clock().SleptMs();
    const std::clock_t cpuStart = std::clock();
    cost.result = flow->Update();
    cost.succeeded = campaign::Succeeded(cost.result);
    cost.cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    cost.modelledMs = flow->Clock().TickMs() - startMs;
    cost.waitedMs = flow->Clock().SleptMs() - sleptBefore;

    std::vector<sim::UsbSetup> setups;
    for (const sim::RequestLogEntry& e : flow->Dock().UsbRequests()) setups.push_back(e.setup);
    const std::vector<sim::UsbSetup> function = flow->FunctionTransfers();
    // Only the transfers past the count taken before the update are appended.
    setups.insert(setups.end(), function.begin() + static_cast<std::ptrdiff_t>(functionBefore), function.end());
    for (const sim::UsbSetup& s : setups) {
        ++cost.requestsByKind[Kind(s)];
        cost.bytes += s.length;
    }
    cost.requests = setups.size();
    const sim::DockModelSettings& settings = flow->Dock().Settings();
    cost.floor = FloorOf(info.name, flow->ImageBytes(), settings);
    cost.floorMs = cost.floor.Ms(settings.controlTransferMs);
    return cost;
}

}  // namespace bench
