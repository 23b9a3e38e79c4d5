// Cases the campaign once found wrong, each replayed alone and judged as the campaign judges it:
// the flow, the request and the fault. A request is named by what it does, since a fix may move
// it to another index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "campaign/FaultCampaign.h"

namespace {

using campaign::FlowInfo;
using RequestMatch = std::function<bool(const sim::RequestLogEntry&)>;

const FlowInfo* FlowNamed(const std::string& name) {
    for (const FlowInfo& flow : campaign::Flows()) {
        if (flow.name == name) return &flow;
    }
    return nullptr;
}

// The requests of a clean update of the flow, in order: the first is the update's request 1.
std::vector<sim::RequestLogEntry> CleanUpdateRequests(const FlowInfo& info) {
    std::unique_ptr<campaign::CampaignFlow> flow = info.make();
    flow->Prepare();
    const uint64_t base = flow->Dock().UsbRequestCount();
    flow->Update();
    std::vector<sim::RequestLogEntry> requests = flow->Dock().UsbRequests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(base));
    return requests;
}

// The index (1-based) of the last of `requests` that `match` takes; 0 when none does.
uint64_t LastIndexOf(const std::vector<sim::RequestLogEntry>& requests, const RequestMatch& match) {
    for (size_t i = requests.size(); i > 0; --i) {
        if (match(requests[i - 1])) return i;
    }
    return 0;
}

// The index (1-based) of the first of `requests` that `match` takes; 0 when none does.
uint64_t FirstIndexOf(const std::vector<sim::RequestLogEntry>& requests, const RequestMatch& match) {
    for (size_t i = 0; i < requests.size(); ++i) {
        if (match(requests[i])) return i + 1;
    }
    return 0;
}

// A single-byte register write `reg` <- `value` to I2C device `device` behind the hub's bridge.
RequestMatch BridgedWrite(uint8_t device, uint8_t reg, uint8_t value) {
    return [device, reg, value](const sim::RequestLogEntry& e) {
        return e.setup.requestType == 0x40 && e.setup.request == 0xAB && e.setup.value == (reg << 8 | device) &&
               e.dataOut == std::vector<uint8_t>{value};
    };
}

// A register write `reg` <- `value` to the Realtek scaler's ISP interface.
RequestMatch RealtekIspWrite(uint8_t reg, uint8_t value) { return BridgedWrite(0x94, reg, value); }

// Command `command` to the Realtek scaler microcontroller's mailbox.
RequestMatch RealtekMailboxCommand(uint8_t command) { return BridgedWrite(0x6A, 0xCA, command); }

// A bridge request to the hub maker's Power Delivery controller: IN (0xC0) or OUT, sub-command
// `value`.
RequestMatch PdBridge(uint8_t requestType, uint16_t value) {
    return [requestType, value](const sim::RequestLogEntry& e) {
        return e.setup.requestType == requestType && e.setup.request == 0xA9 && e.setup.value == value;
    };
}

// The first request after the Realtek scaler's microcontroller is restarted (register 0xEE <- 6
// of its ISP interface): the dock is acquired again for the second pass (0x90, OUT).
uint64_t FirstAfterTheMcuRestart(const FlowInfo& flow) {
    const std::vector<sim::RequestLogEntry> requests = CleanUpdateRequests(flow);
    const uint64_t restart = LastIndexOf(requests, RealtekIspWrite(0xEE, 0x06));
    return restart > 0 && restart < requests.size() && requests[restart].setup.request == 0x90 ? restart + 1 : 0;
}

struct FoundCase {
    const char* name;
    const char* flow;
    // The request's index in the flow's clean update.
    std::function<uint64_t(const FlowInfo&)> request;
    sim::FaultKind kind;
};

void PrintTo(const FoundCase& c, std::ostream* out) { *out << c.flow << ", " << c.name; }

class FaultCampaignCase : public ::testing::TestWithParam<FoundCase> {};

TEST_P(FaultCampaignCase, EndsInAFailureOrTheIntendedImage) {
    const FoundCase& c = GetParam();
    const FlowInfo* flow = FlowNamed(c.flow);
    ASSERT_NE(flow, nullptr) << c.flow;
    const uint64_t index = c.request(*flow);
    ASSERT_GT(index, 0u) << "the request is part of the update";

    const campaign::CampaignTally tally = campaign::RunCampaignCase(*flow, index, c.kind);
    std::string failures;
    for (const std::string& failure : tally.failures) failures += "\n  " + failure;
    EXPECT_EQ(tally.runs, 1);
    EXPECT_TRUE(tally.failures.empty()) << "request " << index << ":" << failures;
}

INSTANTIATE_TEST_SUITE_P(
    Found, FaultCampaignCase,
    ::testing::Values(
        // The user flag's sector, already erased before the image, is erased once more before
        // the flag is written; the top byte of that erase's address (register 0x64, four requests
        // before the sector-erase opcode 0x20 goes to 0x61) is acknowledged and never set, so
        // the scaler erases a sector at the address the registers still hold.
        FoundCase{"RealtekFlagSectorEraseElsewhere", "Realtek scaler",
                  [](const FlowInfo& flow) -> uint64_t {
                      const std::vector<sim::RequestLogEntry> requests = CleanUpdateRequests(flow);
                      const uint64_t opcode = LastIndexOf(requests, RealtekIspWrite(0x61, 0x20));
                      // The flag lies in block 0x0F.
                      return opcode > 4 && RealtekIspWrite(0x64, 0x0F)(requests[opcode - 5]) ? opcode - 4 : 0;
                  },
                  sim::FaultKind::Swallow},
        // The flag's own address: its middle byte (register 0x65, written last by the flag's
        // program) is acknowledged and never set, so the flag goes where the register still
        // points; the flag sector's check sets the registers right before, so that is inside the
        // sector a later update erases, not a stray flag elsewhere in the bank.
        FoundCase{"RealtekFlagAddressMiddleByte", "Realtek scaler",
                  [](const FlowInfo& flow) { return LastIndexOf(CleanUpdateRequests(flow), RealtekIspWrite(0x65, 0x00)); },
                  sim::FaultKind::Swallow},
        // The question for the start bank (command 2) is acknowledged and never carried out: the
        // answer read is the previous command's, which starts with 0xCA as well and names bank 0,
        // the bank the scaler runs.
        FoundCase{"RealtekStartBankAnswerStale", "Realtek scaler",
                  [](const FlowInfo& flow) { return FirstIndexOf(CleanUpdateRequests(flow), RealtekMailboxCommand(2)); },
                  sim::FaultKind::Swallow},
        // The same for the user flag's address (command 4): the answer read is the start bank's,
        // whose bytes make an address whose sector lies in the bank the scaler runs.
        FoundCase{"RealtekUserFlagAnswerStale", "Realtek scaler",
                  [](const FlowInfo& flow) { return FirstIndexOf(CleanUpdateRequests(flow), RealtekMailboxCommand(4)); },
                  sim::FaultKind::Swallow},
        // The read of the controller's running block is acknowledged and never carried out: its
        // reply, all ones, names no block, and bank 0, the bank the controller runs, was rewritten
        // without its image saved into bank 1 first.
        FoundCase{"PdRunningBlockReadStale", "PD through the bridge",
                  [](const FlowInfo& flow) { return FirstIndexOf(CleanUpdateRequests(flow), PdBridge(0xC0, 0x000D)); },
                  sim::FaultKind::Swallow},
        // The dock drops off the bus at the first request after the scaler's microcontroller
        // restarted: the filter driver's connection, opened while it was gone, hid the dock from
        // every later update.
        FoundCase{"RealtekDockGoneBeforeTheSecondPass", "Realtek scaler",
                  FirstAfterTheMcuRestart, sim::FaultKind::Disconnect}),
    [](const ::testing::TestParamInfo<FoundCase>& info) { return std::string(info.param.name); });

// ---- which bank a faulted update writes ----

// A read of the hub's flash at `address` (C0 82, the address split over wValue and wIndex).
RequestMatch HubFlashRead(uint32_t address) {
    return [address](const sim::RequestLogEntry& e) {
        return e.setup.requestType == 0xC0 && e.setup.request == 0x82 && e.setup.index == (address & 0xFFFF) &&
               e.setup.value == ((address >> 16) << 12);
    };
}

struct RunningBankCase {
    const char* name;
    const char* flow;
    uint32_t runningBankSize;  // bank A, at 0, which the hub runs; bank B holds an older image
    uint32_t address;          // the read whose reply is faulted
    sim::FaultKind kind;
};

void PrintTo(const RunningBankCase& c, std::ostream* out) { *out << c.flow << ", " << c.name; }

class RunningBankMisread : public ::testing::TestWithParam<RunningBankCase> {};

// The bank choice reads each bank's header and image; one reply of bank A's that the hub swallowed
// or that came back corrupted must not make the update rewrite the bank the hub runs: a cable
// pulled during that write would leave the older image to boot. The update writes bank B.
TEST_P(RunningBankMisread, TheUpdateWritesTheBankTheHubDoesNotRun) {
    const RunningBankCase& c = GetParam();
    const FlowInfo* info = FlowNamed(c.flow);
    ASSERT_NE(info, nullptr) << c.flow;
    const std::vector<sim::RequestLogEntry> clean = CleanUpdateRequests(*info);
    const uint64_t index = FirstIndexOf(clean, HubFlashRead(c.address));
    ASSERT_GT(index, 0u) << "the bank choice reads there";
    EXPECT_EQ(LastIndexOf(clean, HubFlashRead(c.address)), index) << "a clean update reads it once";

    std::unique_ptr<campaign::CampaignFlow> flow = info->make();
    flow->Prepare();
    const campaign::Bytes before = flow->ChipBytes();
    sim::FaultRule fault = sim::FaultRule::OnUsbRequest(flow->Dock().UsbRequestCount() + index, c.kind);
    fault.replyBytes = 3;
    flow->Dock().InjectFault(fault);
    ASSERT_TRUE(campaign::Succeeded(flow->Update()));
    const campaign::Bytes after = flow->ChipBytes();
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + c.runningBankSize, after.begin()))
        << "bank A, which the hub runs, is as it was";
    EXPECT_NE(std::vector<uint8_t>(before.begin() + c.runningBankSize, before.end()),
              std::vector<uint8_t>(after.begin() + c.runningBankSize, after.end()))
        << "bank B was written";
}

INSTANTIATE_TEST_SUITE_P(
    BankChoice, RunningBankMisread,
    ::testing::Values(
        RunningBankCase{"Series4HeaderSwallowed", "hub series 4", 0x8000, 250, sim::FaultKind::Swallow},
        RunningBankCase{"Series4HeaderCorrupted", "hub series 4", 0x8000, 250, sim::FaultKind::CorruptReply},
        RunningBankCase{"Series4ImageSwallowed", "hub series 4", 0x8000, 0, sim::FaultKind::Swallow},
        RunningBankCase{"Series5HeaderSwallowed", "hub series 5", 0xB000, 250, sim::FaultKind::Swallow},
        RunningBankCase{"Series5ImageCorrupted", "hub series 5", 0xB000, 0, sim::FaultKind::CorruptReply}),
    [](const ::testing::TestParamInfo<RunningBankCase>& info) { return std::string(info.param.name); });

}  // namespace
