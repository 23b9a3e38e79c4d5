/*
 * Describes port faults for hub queries and decides which ones act. Matches compares one rule with
 * the facts of a query, and Take returns every rule that matches and still has uses left, counting
 * each use.
 */
#include "sim/views/HubPortFaults.h"

namespace sim {

const char* PortQueryName(PortQuery query) {
    switch (query) {
        case PortQuery::Connection: return "connection";
        case PortQuery::Descriptor: return "descriptor";
        case PortQuery::Connector: return "connector";
        case PortQuery::ConnectionName: return "connection name";
        case PortQuery::DriverKeyName: return "driver key name";
        case PortQuery::InstanceId: return "instance ID";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

PortFault PortFault::DescriptorByte(size_t hub, UsbSide side, uint8_t type, std::optional<uint8_t> index,
                                    uint32_t offset, uint8_t value) {
    // Starts from a descriptor rule with index 0, then replaces the index with `index` (none
    // matches any index), switches the kind to SetByte and records `offset` and `value`.
    PortFault fault = FailedDescriptor(hub, side, type, 0);
    fault.descriptorIndex = index;
    fault.kind = PortFaultKind::SetByte;
    fault.offset = offset;
    fault.value = value;
    return fault;
}

PortFault PortFault::FailedDescriptor(size_t hub, UsbSide side, uint8_t type, uint8_t index) {
    PortFault fault;
    fault.hub = hub;
    fault.side = side;
    fault.query = PortQuery::Descriptor;
    fault.descriptorType = type;
    fault.descriptorIndex = index;
    return fault;
}

bool PortFaultPlan::Matches(const PortFault& fault, const PortFaultFacts& facts) {
    // An unset field matches anything. A rule tied to a hub matches only queries inside the dock,
    // and then its function port must be equal.
    if (fault.query && *fault.query != facts.query) return false;
    if (fault.hub) {
        if (!facts.inDock || *fault.hub != facts.hub) return false;
        if (fault.side && *fault.side != facts.side) return false;
        if (fault.functionPort != facts.functionPort) return false;
    }
    // Descriptor type and index are compared only for descriptor queries.
    if (facts.query == PortQuery::Descriptor) {
        if (fault.descriptorType && *fault.descriptorType != facts.descriptorType) return false;
        if (fault.descriptorIndex && *fault.descriptorIndex != facts.descriptorIndex) return false;
    }
    return true;
}

std::vector<PortFault> PortFaultPlan::Take(const PortFaultFacts& facts) {
    std::vector<PortFault> acting;
    for (Armed& armed : m_rules) {
        if (!Matches(armed.fault, facts)) continue;
        // A times of 0 means no limit. Unlike a HID fault, every acting rule is returned, in rule
        // order, and there is no count of reports let through first.
        if (armed.fault.times != 0 && armed.acted >= armed.fault.times) continue;
        ++armed.acted;
        acting.push_back(armed.fault);
    }
    return acting;
}

}  // namespace sim
