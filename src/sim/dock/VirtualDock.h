#pragma once
// The virtual dock behind the class filter driver's port: the driver's device count, device list,
// USB requests routed by handle to the hubs, and the hubs' ID texts, with a request log, a
// violation log, fault injection and re-enumeration (replug, reset, re-attach).
// Tests install it as the `devices` slot of platform::ScopedHost.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/DevicePort.h"
#include "sim/dock/DockDescription.h"
#include "sim/dock/DockFaults.h"
#include "sim/dock/RequestLog.h"
#include "sim/dock/ViolationLog.h"
#include "sim/dock/VirtualHub.h"
#include "sim/DockModelSettings.h"

namespace sim {

class VirtualDock : public platform::IDevicePort {
public:
    explicit VirtualDock(const DockDescription& description, DockModelSettings settings = {});
    VirtualDock(const VirtualDock&) = delete;
    VirtualDock& operator=(const VirtualDock&) = delete;

    platform::DeviceHandle Open(const std::string& name) override;
    bool IoControl(platform::DeviceHandle device, uint32_t code, const void* in, uint32_t inSize, void* out,
                   uint32_t outSize, uint32_t& returned) override;
    void Close(platform::DeviceHandle device) override;
    uint32_t LastError() override;

    // The dock as a test sees it.
    const DockDescription& Description() const { return m_description; }
    const DockModelSettings& Settings() const { return m_settings; }
    size_t HubCount() const { return m_hubs.size(); }
    // A hub as a test sets it up or reads it while no other thread uses the dock (before a run
    // starts, after it has ended).
    VirtualHub& Hub(size_t index) { return *m_hubs.at(index); }
    // Runs `use` on hub `index` under the dock's lock, which guards every hub with its flash,
    // controllers and chips, and returns what it returns: how a view, or a test, reads or changes a
    // hub while other threads may use the dock. `use` calls nothing of the dock.
    template <typename Use>
    auto WithHub(size_t index, Use use) {
        std::lock_guard<std::mutex> guard(m_lock);
        return use(*m_hubs.at(index));
    }
    uint32_t ListSerial() const;
    // The current handle of a hub's side; 0 when the hub has no such side.
    uint32_t Handle(size_t hub, UsbSide side) const;
    std::vector<RequestLogEntry> Requests() const;
    std::vector<RequestLogEntry> UsbRequests() const;
    // The USB requests through the driver and the WinUSB transfers to the dock's functions since
    // the dock was made (what FaultRule's numbers count).
    uint64_t UsbRequestCount() const;
    uint64_t FunctionTransferCount() const;
    void ClearRequests();
    ViolationLog& Violations() { return m_violations; }
    size_t OpenPortHandles() const;

    // A control transfer that reaches hub `hub` through its HID interface (sim::DockHidView): it
    // costs a control transfer's time, is logged (viaHid), and the hub re-attaches when it asks to.
    // False when the dock is off the bus or the hub refused the request. The driver port's fault
    // rules do not act on it.
    bool HidTransfer(size_t hub, const UsbSetup& setup, uint8_t* data);

    // The host's power plan as the host pushes it: whether idle USB devices may be suspended now
    // (not before the first push). Every hub sees it (see `hubsSilentWhileSuspendAllowed`).
    void SetSelectiveSuspendAllowed(bool allowed);

    // Faults and bus events.
    void InjectFault(const FaultRule& rule);
    void ClearFaults();
    // A WinUSB control transfer to a function on `hub`: counts it and returns the fault that picks
    // it (rules with functionTransferNumber); a disconnect or power loss takes the dock off the
    // bus here. The caller serves the other kinds.
    std::optional<FaultRule> TakeFunctionFault(const UsbSetup& setup, size_t hub);
    bool Connected() const;
    void Disconnect();
    // Back on the bus after a disconnect: power-cycled hubs, a new list serial, new handles.
    void Reconnect();
    void Replug();
    // Every hub reboots and the dock re-enumerates.
    void Reset();
    // One hub drops off the bus and attaches again.
    void Reattach(size_t hub);
    // Hub sides leave the driver's list (disabled by device setup) or come back with new handles;
    // the list's serial number moves on when any of them changes.
    void SetOnBus(const std::vector<ListEntry>& sides, bool onBus);

    // Told, after the dock's lock is released, of every bus event that it caused itself or that a
    // test caused (disconnect, reconnect, replug, reset, a hub's re-attach or mask-ROM switch):
    // the hub whose sides (and what hangs below them) left the bus and may be back, or every hub.
    // SetOnBus tells nobody: device setup, which calls it, knows what it changed.
    // The dock keeps the observer only while its owner does.
    using BusObserver = std::function<void(std::optional<size_t> hub)>;
    void AddBusObserver(const std::shared_ptr<BusObserver>& observer);

private:
    struct Record {
        ListEntry entry;
        uint32_t handle = 0;
        bool onBus = true;
    };
    struct Reply {
        std::vector<uint8_t> bytes;   // the whole output
        uint32_t headerBytes = 0;     // bytes before the reply data (kept by a short reply)
    };

    // How a call that a fault let through is served.
    struct ServeMode {
        std::optional<uint32_t> shortReply;  // only this many data bytes come back
        bool swallow = false;                // acknowledged but not carried out
        std::optional<uint32_t> corruptByte;  // this data byte comes back inverted
    };
    uint32_t Serve(RequestLogEntry& entry, const std::vector<uint8_t>& input, uint32_t outSize,
                   const ServeMode& mode, void* out);
    uint32_t ServeCount(uint32_t outSize, Reply& reply) const;
    uint32_t ServeList(uint32_t outSize, Reply& reply) const;
    uint32_t ServeUsbRequest(RequestLogEntry& entry, const std::vector<uint8_t>& input, uint32_t outSize,
                             bool swallow, Reply& reply);
    uint32_t ServeId(RequestLogEntry& entry, const std::vector<uint8_t>& input, uint32_t outSize, Reply& reply);
    CallFacts Facts(RequestLogEntry& entry, const std::vector<uint8_t>& input);
    // A USB request occupies the bus for its transfer time; the hub acts at its end.
    void ChargeTransfer(const RequestLogEntry& entry) const;
    std::optional<uint32_t> ApplyFault(const FaultRule& fault);
    const Record* FindRecord(uint32_t handle) const;
    // The records the driver lists now.
    std::vector<const Record*> Listed() const;
    std::string IdText(uint32_t code, const HubSide& side) const;
    void Renew(std::optional<size_t> hub);
    void ReconnectLocked();
    void ReattachLocked(size_t hub);
    bool IoControlLocked(platform::DeviceHandle device, uint32_t code, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize, uint32_t& returned);
    // Tells the observers of the bus events recorded so far; called without the lock.
    void PublishBusEvents();

    mutable std::mutex m_lock;  // guards what follows, and every hub (see WithHub)
    DockDescription m_description;
    DockModelSettings m_settings;
    ViolationLog m_violations;
    RequestLog m_requests;
    FaultPlan m_faults;
    std::vector<std::unique_ptr<VirtualHub>> m_hubs;
    std::vector<Record> m_records;
    uint32_t m_serial = 0;
    uint32_t m_nextHandle = 1;
    bool m_connected = true;
    std::set<platform::DeviceHandle> m_open;
    platform::DeviceHandle m_nextPort = 0x40;
    std::map<std::thread::id, uint32_t> m_lastError;
    uint64_t m_calls = 0;
    uint64_t m_usbRequests = 0;
    uint64_t m_functionTransfers = 0;
    std::vector<std::optional<size_t>> m_busEvents;
    std::vector<std::weak_ptr<BusObserver>> m_busObservers;
};

}  // namespace sim
