#pragma once
// Faults of the hub port queries: rules that pick the device on a port (a dock hub side or a port
// device) and a query, and make the device answer broken: fail, cut its reply short, carry a
// wrong byte (a length byte too big, too small or odd, a wrong type, a BOS total or capability
// length that lies), or give a name longer than any buffer.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/dock/DockDescription.h"

namespace sim {

enum class PortQuery {
    Connection,      // what is connected to a port
    Descriptor,      // a descriptor request to the device on a port
    Connector,       // the port's connector properties
    ConnectionName,  // the symbolic link of the hub on a port
    DriverKeyName,   // the driver key of the device on a port
    InstanceId,      // the device tree's read of a device's instance ID while it lists interfaces
};

const char* PortQueryName(PortQuery query);

enum class PortFaultKind {
    Fail,        // the query fails (the device stalls)
    ShortReply,  // only the first `value` bytes of the descriptor arrive
    SetByte,     // the descriptor's byte at `offset` reads `value` (what arrives keeps its size)
    LongName,    // the name grows to `value` characters
};

struct PortFault {
    // The device the query is about. hub unset: any device. functionPort unset: the hub side
    // itself; set: the port device on that port of the hub side.
    std::optional<size_t> hub;
    std::optional<UsbSide> side;
    std::optional<uint8_t> functionPort;
    std::optional<PortQuery> query;
    std::optional<uint8_t> descriptorType;
    std::optional<uint8_t> descriptorIndex;
    PortFaultKind kind = PortFaultKind::Fail;
    uint32_t offset = 0;
    uint32_t value = 0;
    uint32_t times = 0;  // how often the rule acts; 0: always

    // A descriptor of `type` (and `index`) of hub side `hub`/`side` answers with byte `offset` set.
    static PortFault DescriptorByte(size_t hub, UsbSide side, uint8_t type, std::optional<uint8_t> index,
                                    uint32_t offset, uint8_t value);
    // A descriptor request for `type` and `index` to hub side `hub`/`side` fails.
    static PortFault FailedDescriptor(size_t hub, UsbSide side, uint8_t type, uint8_t index);
};

// What is known of a query when the faults are consulted.
struct PortFaultFacts {
    PortQuery query = PortQuery::Connection;
    bool inDock = false;  // the device on the port belongs to the dock
    size_t hub = 0;
    UsbSide side = UsbSide::Usb3;
    std::optional<uint8_t> functionPort;
    uint8_t descriptorType = 0;
    uint8_t descriptorIndex = 0;
};

class PortFaultPlan {
public:
    void Add(const PortFault& fault) { m_rules.push_back({fault, 0}); }
    void Clear() { m_rules.clear(); }
    // Every rule that matches and still acts, in order; each counts as having acted.
    std::vector<PortFault> Take(const PortFaultFacts& facts);

private:
    struct Armed {
        PortFault fault;
        uint32_t acted;
    };
    static bool Matches(const PortFault& fault, const PortFaultFacts& facts);
    std::vector<Armed> m_rules;
};

}  // namespace sim
