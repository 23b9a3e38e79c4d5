#pragma once
// A scaler model driven directly with the requests the hub forwards to it, on a virtual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/Host.h"
#include "sim/dock/BridgedChip.h"
#include "sim/DockModelSettings.h"
#include "sim/host/VirtualClock.h"
#include "sim/dock/ViolationLog.h"

namespace scalerchip {

using Bytes = std::vector<uint8_t>;

struct Answer {
    sim::ChipAnswer answer = sim::ChipAnswer::NotMine;
    Bytes data;
};

class ScalerChipTest : public ::testing::Test {
protected:
    ScalerChipTest() : m_scope(ClockHost(clock)) {}

    // One request to `chip`: an OUT request sends `data`, an IN request reads `length` bytes.
    static Answer Send(sim::BridgedChip& chip, uint8_t type, uint8_t request, uint16_t value, const Bytes& data,
                       uint16_t length = 0) {
        Answer a;
        a.data = type == 0xC0 ? Bytes(length, 0xEE) : data;
        const sim::UsbSetup setup{type, request, value, 0, static_cast<uint16_t>(a.data.size())};
        a.answer = chip.Request(setup, a.data.data());
        return a;
    }

    sim::VirtualClock clock;
    sim::DockModelSettings settings;
    sim::ViolationLog violations;

private:
    static platform::Host ClockHost(sim::VirtualClock& c) {
        platform::Host h;
        h.clock = &c;
        return h;
    }
    platform::ScopedHost m_scope;
};

}  // namespace scalerchip
