/*
 * Names the fault kinds, builds rules that each set a single criterion, and decides which armed
 * rule acts on a call. Take walks the rules in the order they were added and skips any that have
 * used up their count. Matches requires every criterion a rule sets.
 */
#include "sim/dock/DockFaults.h"

namespace sim {

const char* FaultKindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Stall: return "stall";
        case FaultKind::Fail: return "fail";
        case FaultKind::Timeout: return "timeout";
        case FaultKind::ShortReply: return "short reply";
        case FaultKind::Disconnect: return "disconnect";
        case FaultKind::Swallow: return "swallow";
        case FaultKind::CorruptReply: return "corrupt reply";
        case FaultKind::PowerLoss: return "power loss";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

FaultRule FaultRule::OnUsbRequest(uint64_t number, FaultKind kind) {
    FaultRule rule;
    rule.usbRequestNumber = number;
    rule.kind = kind;
    return rule;
}

FaultRule FaultRule::OnRequestCode(uint8_t request, FaultKind kind) {
    FaultRule rule;
    rule.request = request;
    rule.kind = kind;
    return rule;
}

FaultRule FaultRule::OnIoctl(uint32_t code, FaultKind kind) {
    FaultRule rule;
    rule.ioctl = code;
    rule.kind = kind;
    return rule;
}

FaultRule FaultRule::OnFunctionTransfer(uint64_t number, FaultKind kind) {
    FaultRule rule;
    rule.functionTransferNumber = number;
    rule.kind = kind;
    return rule;
}

bool FaultPlan::Matches(const FaultRule& rule, const CallFacts& facts) {
    // A rule that sets functionTransferNumber picks only WinUSB function transfers, and any other
    // rule picks only driver calls. So a request-code rule never fires on a function transfer.
    if (rule.functionTransferNumber.has_value() != (facts.functionTransfer != 0)) return false;
    if (rule.functionTransferNumber && *rule.functionTransferNumber != facts.functionTransfer) return false;
    const bool needsUsb = rule.usbRequestNumber || rule.request || rule.value || rule.index;
    // The request, value and index checks below read facts.setup only when their criterion is set,
    // which this guard has already ensured is present.
    if (needsUsb && !facts.setup) return false;
    if (rule.usbRequestNumber && *rule.usbRequestNumber != facts.usbRequest) return false;
    if (rule.callNumber && *rule.callNumber != facts.call) return false;
    if (rule.ioctl && *rule.ioctl != facts.ioctl) return false;
    if (rule.request && *rule.request != facts.setup->request) return false;
    if (rule.value && *rule.value != facts.setup->value) return false;
    if (rule.index && *rule.index != facts.setup->index) return false;
    if (rule.hub && *rule.hub != facts.hub) return false;
    return true;
}

std::optional<FaultRule> FaultPlan::Take(const CallFacts& facts) {
    for (Armed& armed : m_rules) {
        // A times of 0 acts without limit. With times 2, the rule acts on its first two matches
        // and is then passed over, letting a later rule match.
        if (armed.rule.times != 0 && armed.acted >= armed.rule.times) continue;
        if (!Matches(armed.rule, facts)) continue;
        // Only one rule acts per call. An earlier matching rule shadows later ones and counts only
        // the calls it actually takes.
        ++armed.acted;
        return armed.rule;
    }
    return std::nullopt;
}

}  // namespace sim
