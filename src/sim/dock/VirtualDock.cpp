/*
 * Simulates a dock reached through a filter-driver device. Open hands out port handles, and
 * IoControl handles each call under one mutex. A call is checked, matched against the injected
 * fault rules and charged transfer time. It is then routed to the count, list, identification or
 * USB control handler, and control transfers go on to the VirtualHub of the record the handle
 * names. Every call lands in the request log, and violations recorded while it runs carry its
 * number. Re-enumeration gives records fresh handles and steps the list serial, so requests built
 * from an older list fail. Bus changes only queue events under the lock; PublishBusEvents delivers
 * them once the lock is released.
 */
#include "sim/dock/VirtualDock.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/Clock.h"
#include "sim/host/VirtualClock.h"
#include "platform/Host.h"
#include "sim/dock/FilterDriverCodes.h"
#include "sim/dock/HubBootModel.h"
#include "sim/dock/LittleEndian.h"

namespace sim {
namespace {

// Compares byte by byte, folding case with tolower only when ignoreCase is set; strings of
// different lengths never match.
bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (ignoreCase ? std::tolower(x) != std::tolower(y) : x != y) return false;
    }
    return true;
}

bool IsIdQuery(uint32_t code) {
    return code == kvflt::kGetInstanceId || code == kvflt::kGetContainerId || code == kvflt::kGetCompleteInstanceId;
}

// The setup sits after the serial (offset 0) and the handle (offset 4), as Facts reads them. The
// caller must supply at least the full request header.
UsbSetup ParseSetup(const uint8_t* header) {
    UsbSetup s;
    s.requestType = header[8];
    s.request = header[9];
    s.value = le::Get16(header + 10);
    s.index = le::Get16(header + 12);
    s.length = le::Get16(header + 14);
    return s;
}

}  // namespace

// All hubs are built before any of them boots from flash. The indices in m_hubs match those in the
// description's hub list, and every lookup by hub index relies on that.
VirtualDock::VirtualDock(const DockDescription& description, DockModelSettings settings)
    : m_description(description.Resolved()), m_settings(settings), m_serial(m_description.listSerial) {
    for (const HubDescription& hub : m_description.hubs) {
        m_hubs.push_back(std::make_unique<VirtualHub>(hub, m_settings, m_violations));
    }
    for (size_t i = 0; i < m_hubs.size(); ++i) BootFromFlash(*m_hubs[i], m_description.hubs[i], m_settings);
    for (const ListEntry& entry : m_description.RecordOrder()) {
        const uint32_t handle = m_description.Side(entry)->handle;
        m_records.push_back({entry, handle});
        // m_nextHandle ends one past the highest initial handle, so handles issued later on
        // re-enumeration never repeat an initial one.
        m_nextHandle = std::max(m_nextHandle, handle + 1);
    }
}

// --- The port -------------------------------------------------------------------------------

platform::DeviceHandle VirtualDock::Open(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A wrong name sets this thread's last error to file-not-found and returns the invalid handle;
    // nothing is logged as a violation.
    if (!SameName(name, kvflt::kDeviceName, m_settings.deviceNameIgnoresCase)) {
        m_lastError[std::this_thread::get_id()] = platform::kErrorFileNotFound;
        return platform::kInvalidDevice;
    }
    // Port handles go up in steps of 4 and the counter never goes back, so a closed handle is
    // never issued again.
    const platform::DeviceHandle handle = m_nextPort;
    m_nextPort += 4;
    m_open.insert(handle);
    return handle;
}

void VirtualDock::Close(platform::DeviceHandle device) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Closing an unknown or already closed handle logs a violation with no call context and sets
    // this thread's last error.
    if (m_open.erase(device) == 0) {
        m_violations.SetContext(0, -1);
        m_violations.Record(ViolationKind::InvalidPortHandle, 0, "close of a handle that is not open");
        m_lastError[std::this_thread::get_id()] = platform::kErrorInvalidHandle;
    }
}

uint32_t VirtualDock::LastError() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Errors are kept per thread. A thread that never failed reads 0, and a later success does not
    // clear an earlier error.
    auto it = m_lastError.find(std::this_thread::get_id());
    return it == m_lastError.end() ? 0 : it->second;
}

bool VirtualDock::IoControl(platform::DeviceHandle device, uint32_t code, const void* in, uint32_t inSize,
                            void* out, uint32_t outSize, uint32_t& returned) {
    bool ok;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ok = IoControlLocked(device, code, in, inSize, out, outSize, returned);
    }
    // Bus events are delivered only after the lock is released, so an observer can call back into
    // the dock without blocking on the non-recursive mutex.
    PublishBusEvents();
    return ok;
}

bool VirtualDock::IoControlLocked(platform::DeviceHandle device, uint32_t code, const void* in, uint32_t inSize,
                                  void* out, uint32_t outSize, uint32_t& returned) {
    RequestLogEntry entry;
    // Every call gets the next number and reaches the request log, whether it fails or not.
    entry.number = ++m_calls;
    entry.ioctl = code;
    entry.port = device;
    // From here on, violations carry this call number; the hub is added once ServeUsbRequest
    // resolves the handle.
    m_violations.SetContext(entry.number, -1);
    uint32_t error = 0;
    if (m_open.count(device) == 0) {
        m_violations.Record(ViolationKind::InvalidPortHandle, 0, "I/O control on a handle that is not open");
        error = platform::kErrorInvalidHandle;
    } else if ((in == nullptr && inSize != 0) || (out == nullptr && outSize != 0)) {
        error = m_settings.malformedRequestError;
    } else {
        // The caller may pass one buffer as both input and output: work on a copy of the input.
        const uint8_t* bytes = static_cast<const uint8_t*>(in);
        const std::vector<uint8_t> input(bytes, bytes + inSize);
        const CallFacts facts = Facts(entry, input);
        ServeMode mode;
        // While disconnected, no fault rule is taken and nothing is served.
        if (!m_connected) {
            error = platform::kErrorDeviceNotConnected;
        } else if (std::optional<FaultRule> fault = m_faults.Take(facts)) {
            entry.fault = FaultKindName(fault->kind);
            std::optional<uint32_t> failed = ApplyFault(*fault);
            if (failed) error = *failed;
            if (fault->kind == FaultKind::ShortReply) mode.shortReply = fault->replyBytes;
            mode.swallow = fault->kind == FaultKind::Swallow;
            if (fault->kind == FaultKind::CorruptReply) mode.corruptByte = fault->replyBytes;
            if (fault->kind == FaultKind::Stall || fault->kind == FaultKind::Fail) ChargeTransfer(entry);
        }
        // ChargeTransfer advances device time only for USB requests, and it does so before the hub
        // sees the request.
        if (error == 0 && m_connected) {
            ChargeTransfer(entry);
            error = Serve(entry, input, outSize, mode, out);
        }
    }
    entry.ok = error == 0;
    entry.error = error;
    // Bytes are reported only on success; a failed call reports 0 and sets this thread's last
    // error.
    returned = entry.ok ? entry.returned : 0;
    if (!entry.ok) m_lastError[std::this_thread::get_id()] = error;
    // The context is cleared so that violations recorded between calls carry no call number.
    m_violations.SetContext(0, -1);
    m_requests.Add(std::move(entry));
    return error == 0;
}

// Gathers what fault rules can match on. Each USB request takes a number from its own counter,
// even a malformed one. The setup, serial and handle are parsed only when the input holds the full
// header, and hub is set only when the handle names a record on the bus.
CallFacts VirtualDock::Facts(RequestLogEntry& entry, const std::vector<uint8_t>& input) {
    CallFacts facts;
    facts.call = entry.number;
    facts.ioctl = entry.ioctl;
    if (entry.ioctl == kvflt::kUsbRequest) {
        facts.usbRequest = ++m_usbRequests;
        entry.isUsbRequest = true;
        if (input.size() >= kvflt::kRequestHeaderSize) {
            facts.setup = ParseSetup(input.data());
            entry.setup = *facts.setup;
            entry.serial = le::Get32(input.data());
            entry.handle = le::Get32(input.data() + 4);
        }
    } else if (IsIdQuery(entry.ioctl) && input.size() >= kvflt::kIdHeaderSize) {
        entry.handle = le::Get32(input.data() + 4);
    }
    if (facts.setup || IsIdQuery(entry.ioctl)) {
        if (const Record* record = FindRecord(entry.handle)) facts.hub = static_cast<int>(record->entry.hub);
    }
    return facts;
}

void VirtualDock::ChargeTransfer(const RequestLogEntry& entry) const {
    if (entry.isUsbRequest) PassDeviceTime(m_settings.controlTransferMs);
}

// Returns the error the call fails with, or nullopt when the fault only changes the reply. Timeout
// first advances device time by the transfer timeout. Disconnect and PowerLoss both clear the
// connection and queue a whole-bus event (nullopt); PowerLoss also power-cycles every hub.
std::optional<uint32_t> VirtualDock::ApplyFault(const FaultRule& fault) {
    switch (fault.kind) {
        case FaultKind::Stall: return m_settings.stallError;
        case FaultKind::Fail: return fault.error;
        case FaultKind::Timeout:
            PassDeviceTime(m_settings.transferTimeoutMs);
            return m_settings.timeoutError;
        case FaultKind::Disconnect:
            m_connected = false;
            m_busEvents.push_back(std::nullopt);
            return platform::kErrorDeviceNotConnected;
        case FaultKind::PowerLoss:
            m_connected = false;
            m_busEvents.push_back(std::nullopt);
            for (auto& hub : m_hubs) hub->PowerCycle();
            return platform::kErrorDeviceNotConnected;
        case FaultKind::ShortReply:
        case FaultKind::Swallow:
        case FaultKind::CorruptReply: return std::nullopt;
    }
    return std::nullopt;
}

// Sends the call to the handler for its ioctl, which fills reply, and then shapes the result.
// ShortReply keeps the header plus that many data bytes. CorruptReply inverts one data byte only
// if it lies inside what is returned. Example: 8 data bytes, shortReply 3 and corruptByte 5 return
// header plus 3 bytes, and nothing is flipped because offset 5 is past n.
uint32_t VirtualDock::Serve(RequestLogEntry& entry, const std::vector<uint8_t>& input, uint32_t outSize,
                            const ServeMode& mode, void* out) {
    const std::optional<uint32_t>& shortReply = mode.shortReply;
    Reply reply;
    uint32_t error = 0;
    std::optional<size_t> reattach;
    switch (entry.ioctl) {
        case kvflt::kGetDeviceNum: error = ServeCount(outSize, reply); break;
        case kvflt::kEnumDevices: error = ServeList(outSize, reply); break;
        case kvflt::kUsbRequest: error = ServeUsbRequest(entry, input, outSize, mode.swallow, reply); break;
        default:
            error = IsIdQuery(entry.ioctl) ? ServeId(entry, input, outSize, reply) : m_settings.unknownIoctlError;
            break;
    }
    if (error != 0) return error;
    size_t n = reply.bytes.size();
    if (shortReply) n = std::min<size_t>(n, reply.headerBytes + static_cast<size_t>(*shortReply));
    if (mode.corruptByte && reply.headerBytes + *mode.corruptByte < n)
        reply.bytes[reply.headerBytes + *mode.corruptByte] ^= 0xFF;
    if (n != 0) std::memcpy(out, reply.bytes.data(), n);
    entry.returned = static_cast<uint32_t>(n);
    // dataIn logs the data part actually returned, for every non-USB call and for device-to-host
    // USB requests (bit 7 of the request type). Host-to-device requests logged dataOut earlier
    // instead.
    const size_t dataBytes = n - std::min<size_t>(n, reply.headerBytes);
    if (!entry.isUsbRequest || (entry.setup.requestType & 0x80) != 0) {
        entry.dataIn.assign(reply.bytes.begin() + reply.headerBytes,
                            reply.bytes.begin() + static_cast<ptrdiff_t>(reply.headerBytes + dataBytes));
    }
    return 0;
}

uint32_t VirtualDock::ServeCount(uint32_t outSize, Reply& reply) const {
    // The count reply has a fixed size and is filled with filler bytes, with the number of listed
    // records at the count offset. Records off the bus are not counted.
    if (outSize < kvflt::kCountReplySize) return m_settings.bufferTooSmallError;
    reply.bytes.assign(kvflt::kCountReplySize, m_settings.countReplyFiller);
    le::Put32(reply.bytes.data() + kvflt::kCountOffset, static_cast<uint32_t>(Listed().size()));
    return 0;
}

uint32_t VirtualDock::ServeList(uint32_t outSize, Reply& reply) const {
    const std::vector<const Record*> listed = Listed();
    // Layout: list serial and record count, then one fixed-size record per listed entry. Too small
    // a buffer fails the whole call rather than returning part of the list.
    const size_t size = kvflt::kListHeaderSize + kvflt::kRecordSize * listed.size();
    if (outSize < size) return m_settings.bufferTooSmallError;
    reply.bytes.assign(size, 0);
    uint8_t* p = reply.bytes.data();
    le::Put32(p, m_serial);
    le::Put32(p + 4, static_cast<uint32_t>(listed.size()));
    p += kvflt::kListHeaderSize;
    for (const Record* record : listed) {
        const HubSide& side = *m_description.Side(record->entry);
        le::Put32(p, record->handle);
        le::Put16(p + 4, side.kvDevType);
        le::Put16(p + 6, side.vid);
        le::Put16(p + 8, side.pid);
        // bcdDevice is asked of the hub, not taken from the description.
        le::Put16(p + 10, m_hubs[record->entry.hub]->BcdDevice(side));
        le::Put16(p + 12, side.bcdUsb);
        p[14] = side.reserved;
        p += kvflt::kRecordSize;
    }
    return 0;
}

uint32_t VirtualDock::ServeUsbRequest(RequestLogEntry& entry, const std::vector<uint8_t>& input, uint32_t outSize,
                                      bool swallow, Reply& reply) {
    // Checks run in this order: header present, data length equal to wLength (or at least that
    // much unless exact length is required), output room for the echo, current list serial, and a
    // handle on the bus. Example: wLength 4 needs header plus 4 input bytes, and an extra byte is
    // accepted only when requireExactRequestLength is off.
    if (input.size() < kvflt::kRequestHeaderSize) return m_settings.malformedRequestError;
    const size_t expected = kvflt::kRequestHeaderSize + entry.setup.length;
    if (input.size() < expected || (m_settings.requireExactRequestLength && input.size() != expected)) {
        return m_settings.malformedRequestError;
    }
    if (outSize < expected) return m_settings.bufferTooSmallError;
    if (entry.serial != m_serial) return m_settings.staleSerialError;
    const Record* record = FindRecord(entry.handle);
    if (record == nullptr) return m_settings.unknownHandleError;
    const size_t hub = record->entry.hub;
    entry.hub = static_cast<int>(hub);
    m_violations.SetContext(entry.number, entry.hub);

    // The reply starts as a copy of the request, and the hub writes IN data in place over its data
    // bytes.
    reply.bytes.assign(input.begin(), input.begin() + static_cast<ptrdiff_t>(expected));
    reply.headerBytes = kvflt::kRequestHeaderSize;
    uint8_t* data = reply.bytes.data() + kvflt::kRequestHeaderSize;
    if ((entry.setup.requestType & 0x80) == 0) entry.dataOut.assign(data, data + entry.setup.length);
    if (swallow) {
        // Acknowledged, never carried out: an IN request's data are idle bus bytes.
        if ((entry.setup.requestType & 0x80) != 0) std::memset(data, m_settings.idleBusByte, entry.setup.length);
        return 0;
    }
    // A stall fails the call. Reattach reboots the hub and renews handles only after the hub has
    // answered, so this call still returns its reply.
    const HubAnswer answer = m_hubs[hub]->Control(entry.setup, data);
    if (answer == HubAnswer::Stalled) return m_settings.stallError;
    if (answer == HubAnswer::Reattach) ReattachLocked(hub);
    return 0;
}

// A control transfer that reaches a hub through its HID path. It has no port handle, serial check
// or fault rule, but it is logged with its own call number and marked viaHid. A hub index out of
// range while connected fails with the stall error.
bool VirtualDock::HidTransfer(size_t hub, const UsbSetup& setup, uint8_t* data) {
    bool ok = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        RequestLogEntry entry;
        entry.number = ++m_calls;
        entry.isUsbRequest = true;
        entry.viaHid = true;
        entry.setup = setup;
        entry.hub = static_cast<int>(hub);
        const bool in = (setup.requestType & 0x80) != 0;
        if (!in) entry.dataOut.assign(data, data + setup.length);
        if (m_connected && hub < m_hubs.size()) {
            ChargeTransfer(entry);
            m_violations.SetContext(entry.number, entry.hub);
            const HubAnswer answer = m_hubs[hub]->Control(setup, data);
            m_violations.SetContext(0, -1);
            ok = answer != HubAnswer::Stalled;
            if (answer == HubAnswer::Reattach) ReattachLocked(hub);
        }
        entry.ok = ok;
        entry.error = ok ? 0 : m_connected ? m_settings.stallError : platform::kErrorDeviceNotConnected;
        if (ok && in) entry.dataIn.assign(data, data + setup.length);
        m_requests.Add(std::move(entry));
    }
    PublishBusEvents();
    return ok;
}

uint32_t VirtualDock::ServeId(RequestLogEntry& entry, const std::vector<uint8_t>& input, uint32_t outSize,
                              Reply& reply) {
    if (input.size() < kvflt::kIdHeaderSize) return m_settings.malformedRequestError;
    // The 32-bit word at offset 8 is the caller's text capacity, and that many bytes must follow
    // the header. The sum is formed in 64 bits so a huge capacity cannot wrap.
    const uint32_t capacity = le::Get32(input.data() + 8);
    const uint64_t size = uint64_t{kvflt::kIdHeaderSize} + capacity;
    if (input.size() < size) return m_settings.malformedRequestError;
    if (outSize < size) return m_settings.bufferTooSmallError;
    const Record* record = FindRecord(entry.handle);
    if (record == nullptr) return m_settings.unknownHandleError;
    entry.hub = static_cast<int>(record->entry.hub);
    const std::string text = IdText(entry.ioctl, *m_description.Side(record->entry));
    // The text and its terminating zero must fit: capacity 10 holds at most 9 characters.
    if (text.size() + 1 > capacity) return m_settings.bufferTooSmallError;
    reply.bytes.assign(input.begin(), input.begin() + static_cast<ptrdiff_t>(size));
    std::memcpy(reply.bytes.data() + kvflt::kIdHeaderSize, text.c_str(), text.size() + 1);
    reply.headerBytes = kvflt::kIdHeaderSize;
    return 0;
}

std::string VirtualDock::IdText(uint32_t code, const HubSide& side) const {
    // Every other ID query code reads the complete instance ID.
    if (code == kvflt::kGetContainerId) return side.containerId;
    if (code == kvflt::kGetInstanceId) return side.instanceId;
    return side.completeInstanceId;
}

const VirtualDock::Record* VirtualDock::FindRecord(uint32_t handle) const {
    for (const Record& record : m_records) {
        // Only records on the bus match, so a handle of a removed side fails just like an unknown
        // one.
        if (record.handle == handle && record.onBus) return &record;
    }
    return nullptr;
}

std::vector<const VirtualDock::Record*> VirtualDock::Listed() const {
    std::vector<const Record*> listed;
    for (const Record& record : m_records) {
        if (record.onBus) listed.push_back(&record);
    }
    return listed;
}

void VirtualDock::SetOnBus(const std::vector<ListEntry>& sides, bool onBus) {
    std::lock_guard<std::mutex> guard(m_lock);
    bool changed = false;
    for (Record& record : m_records) {
        // Only records named in sides whose state actually changes get a fresh handle. The serial
        // steps once per call when anything changed, and no bus event is queued.
        if (record.onBus == onBus || std::find(sides.begin(), sides.end(), record.entry) == sides.end()) continue;
        record.onBus = onBus;
        record.handle = m_nextHandle++;
        changed = true;
    }
    if (changed) m_serial += m_settings.listSerialStep;
}

// --- Re-enumeration and faults --------------------------------------------------------------

void VirtualDock::Renew(std::optional<size_t> hub) {
    // Caller holds m_lock. Records get new handles whether on the bus or not, and the serial
    // always steps, so every list read earlier turns stale.
    for (Record& record : m_records) {
        if (!hub || record.entry.hub == *hub) record.handle = m_nextHandle++;
    }
    m_serial += m_settings.listSerialStep;
}

void VirtualDock::ReattachLocked(size_t hub) {
    // Caller holds m_lock. The hub's event is queued first; the reboot, the boot from its flash
    // image and the handle renewal follow. Only this hub's handles are renewed unless
    // reattachRenewsEveryHandle is set.
    m_busEvents.push_back(hub);
    m_hubs.at(hub)->Reboot();
    BootFromFlash(*m_hubs.at(hub), m_description.hubs.at(hub), m_settings);
    Renew(m_settings.reattachRenewsEveryHandle ? std::nullopt : std::optional<size_t>(hub));
}

void VirtualDock::ReconnectLocked() {
    // Caller holds m_lock. When not already connected, every hub is power-cycled rather than just
    // rebooted, then booted from flash, and all handles are renewed before the whole-bus event.
    if (m_connected) return;
    for (auto& hub : m_hubs) hub->PowerCycle();
    for (size_t i = 0; i < m_hubs.size(); ++i) BootFromFlash(*m_hubs[i], m_description.hubs[i], m_settings);
    Renew(std::nullopt);
    m_connected = true;
    m_busEvents.push_back(std::nullopt);
}

void VirtualDock::Disconnect() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Hubs keep their state here; they are power-cycled only when the dock reconnects.
        m_connected = false;
        m_busEvents.push_back(std::nullopt);
    }
    PublishBusEvents();
}

void VirtualDock::Reconnect() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ReconnectLocked();
    }
    PublishBusEvents();
}

void VirtualDock::Replug() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Clearing the flag first stops ReconnectLocked from returning early, so an already
        // connected dock still goes through the power cycle.
        m_connected = false;
        ReconnectLocked();
    }
    PublishBusEvents();
}

void VirtualDock::Reattach(size_t hub) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ReattachLocked(hub);
    }
    PublishBusEvents();
}

void VirtualDock::Reset() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Hubs are rebooted, not power-cycled, and the connection flag is left as it is.
        for (auto& hub : m_hubs) hub->Reboot();
        for (size_t i = 0; i < m_hubs.size(); ++i) BootFromFlash(*m_hubs[i], m_description.hubs[i], m_settings);
        Renew(std::nullopt);
        m_busEvents.push_back(std::nullopt);
    }
    PublishBusEvents();
}

void VirtualDock::SetSelectiveSuspendAllowed(bool allowed) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& hub : m_hubs) hub->SetSuspendAllowed(allowed);
}

void VirtualDock::AddBusObserver(const std::shared_ptr<BusObserver>& observer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_busObservers.push_back(observer);
}

void VirtualDock::PublishBusEvents() {
    std::vector<std::optional<size_t>> events;
    std::vector<std::shared_ptr<BusObserver>> observers;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Queued events and live observers are taken under the lock, and expired observers are
        // pruned. Observers are then called without the lock, each event to each observer in queue
        // order: a hub index for one hub, nullopt for the whole bus.
        events.swap(m_busEvents);
        std::erase_if(m_busObservers, [](const std::weak_ptr<BusObserver>& o) { return o.expired(); });
        for (const std::weak_ptr<BusObserver>& observer : m_busObservers) {
            if (auto alive = observer.lock()) observers.push_back(alive);
        }
    }
    for (const std::optional<size_t>& hub : events) {
        for (const auto& observer : observers) (*observer)(hub);
    }
}

bool VirtualDock::Connected() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_connected;
}

void VirtualDock::InjectFault(const FaultRule& rule) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.Add(rule);
}

uint64_t VirtualDock::UsbRequestCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_usbRequests;
}

uint64_t VirtualDock::FunctionTransferCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_functionTransfers;
}

// Fault lookup for a transfer the dock does not serve itself. It counts the transfer and, while
// connected, takes a matching rule. Only Disconnect and PowerLoss are applied here; any other kind
// is returned for the caller to act on.
std::optional<FaultRule> VirtualDock::TakeFunctionFault(const UsbSetup& setup, size_t hub) {
    std::optional<FaultRule> fault;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        CallFacts facts;
        facts.functionTransfer = ++m_functionTransfers;
        facts.setup = setup;
        facts.hub = static_cast<int>(hub);
        if (m_connected) fault = m_faults.Take(facts);
        if (fault && (fault->kind == FaultKind::Disconnect || fault->kind == FaultKind::PowerLoss)) ApplyFault(*fault);
    }
    PublishBusEvents();
    return fault;
}

void VirtualDock::ClearFaults() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.Clear();
}

// --- Inspection -----------------------------------------------------------------------------

uint32_t VirtualDock::ListSerial() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_serial;
}

uint32_t VirtualDock::Handle(size_t hub, UsbSide side) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Record& record : m_records) {
        // Returns the record's handle even when that record is off the bus; 0 when no record
        // matches.
        if (record.entry == ListEntry{hub, side}) return record.handle;
    }
    return 0;
}

std::vector<RequestLogEntry> VirtualDock::Requests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests.Entries();
}

std::vector<RequestLogEntry> VirtualDock::UsbRequests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests.UsbRequests();
}

void VirtualDock::ClearRequests() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.Clear();
}

size_t VirtualDock::OpenPortHandles() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open.size();
}

}  // namespace sim
