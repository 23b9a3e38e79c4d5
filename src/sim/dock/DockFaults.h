#pragma once
// Fault injection for the virtual dock: rules that pick calls by number or kind and make them
// stall, fail, time out, come back short, be acknowledged and not carried out, or take the dock
// off the bus.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DevicePort.h"
#include "sim/dock/VirtualHub.h"

namespace sim {

enum class FaultKind {
    Stall,       // the hub refuses the request (settings.stallError); nothing is executed
    Fail,        // the call fails with `error`; nothing is executed
    Timeout,     // nothing is executed; the call costs settings.transferTimeoutMs and fails
    ShortReply,  // executed, but only `replyBytes` reply bytes come back (data bytes of a USB request)
    Disconnect,  // the dock drops off the bus before the call: it and every later call fail
    Swallow,     // the hub acknowledges the request but does nothing (an IN request reads idle bytes)
    CorruptReply,  // executed, but reply data byte `replyBytes` comes back with every bit inverted
    PowerLoss,     // the dock loses power before the call: nothing is executed, every hub and flash
                   // restarts (what was written stays), and the dock is off the bus until replugged
};

const char* FaultKindName(FaultKind kind);

// Every criterion that is set must match the call.
struct FaultRule {
    std::optional<uint64_t> usbRequestNumber;  // the Nth USB request the dock receives, 1-based
    std::optional<uint64_t> callNumber;        // the Nth I/O control of any code, 1-based
    // The Nth WinUSB control transfer to a function of the dock, 1-based. Only rules that set it
    // pick such transfers.
    std::optional<uint64_t> functionTransferNumber;
    std::optional<uint32_t> ioctl;
    std::optional<uint8_t> request;  // bRequest of a USB request
    std::optional<uint16_t> value;   // wValue of a USB request
    std::optional<uint16_t> index;   // wIndex of a USB request
    std::optional<int> hub;          // the hub a USB request or ID query reaches
    FaultKind kind = FaultKind::Stall;
    uint32_t error = platform::kErrorGenFailure;
    uint32_t replyBytes = 0;  // ShortReply: the bytes that come back; CorruptReply: the byte inverted
    uint32_t times = 0;  // how often the rule acts; 0: on every matching call

    static FaultRule OnUsbRequest(uint64_t number, FaultKind kind);
    static FaultRule OnRequestCode(uint8_t request, FaultKind kind);
    static FaultRule OnIoctl(uint32_t code, FaultKind kind);
    static FaultRule OnFunctionTransfer(uint64_t number, FaultKind kind);
};

// What is known of a call when the faults are consulted.
struct CallFacts {
    uint64_t call = 0;
    uint64_t usbRequest = 0;  // 0 when the call is not a USB request
    uint64_t functionTransfer = 0;  // a WinUSB control transfer's number; 0 for a call to the driver
    uint32_t ioctl = 0;
    std::optional<UsbSetup> setup;
    int hub = -1;
};

class FaultPlan {
public:
    void Add(const FaultRule& rule) { m_rules.push_back({rule, 0}); }
    void Clear() { m_rules.clear(); }
    // The first rule that matches and still acts; it counts as having acted.
    std::optional<FaultRule> Take(const CallFacts& facts);

private:
    struct Armed {
        FaultRule rule;
        uint32_t acted;
    };
    static bool Matches(const FaultRule& rule, const CallFacts& facts);
    std::vector<Armed> m_rules;
};

}  // namespace sim
