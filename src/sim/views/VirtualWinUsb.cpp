/*
 * Simulates the WinUSB driver over the dock's function nodes. OpenFile resolves a lowercased
 * interface path to a present WinUSB function and records its re-enumeration generation, and
 * Initialize hands out a handle bound to that file. Every query or transfer first goes through
 * Live, which rejects handles whose file is closed or whose function is gone or has re-enumerated
 * since the open. Control transfers check the dock's fault plan first, then this object's armed
 * faults, and otherwise reach the hub's PD controller, which may report a restart that starts
 * re-enumeration. Public entry points take m_lock, the private helpers expect the caller to hold
 * it, and failure paths leave their code in m_lastError.
 */
#include "sim/views/VirtualWinUsb.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "sim/dock/chips/KvPdController.h"
#include "sim/host/VirtualClock.h"

namespace sim {
namespace {

// Request types of the only two transfers Transfer passes on to the controller: 0xC0 is
// device-to-host, 0x40 host-to-device, and bit 7 is the direction bit that FaultedTransfer tests.
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kVendorOut = 0x40;
// Request codes paired with kVendorIn and kVendorOut; any other type/request combination is
// recorded as an unknown request.
constexpr uint8_t kRequestIn = 0x82;
constexpr uint8_t kRequestOut = 0x83;
constexpr uint8_t kPipeBulk = 2;

// Lowercases byte by byte; the cast to unsigned char keeps tolower defined for bytes above 0x7F.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

VirtualWinUsb::VirtualWinUsb(VirtualDock& dock, VirtualHubPorts& ports) : m_dock(dock), m_ports(ports) {}

// Stores the error and returns false, so failure paths can return Fail(code) in one step.
bool VirtualWinUsb::Fail(uint32_t error) {
    m_lastError = error;
    return false;
}

void VirtualWinUsb::FailStep(const std::string& instanceId, WinUsbStep step) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The instance ID is resolved to a node once, when the failure is armed; Fails later matches
    // on that node and step only.
    m_failing.insert({m_ports.Topology().FindInstance(instanceId), step});
}

void VirtualWinUsb::NeverReturnAfterReset(const std::string& instanceId) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_neverReturn.insert(m_ports.Topology().FindInstance(instanceId));
}

void VirtualWinUsb::AddTransferFault(const std::string& instanceId, const WinUsbTransferFault& fault) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Starts with an acted count of 0; TakeFault raises it each time this fault is used.
    m_faults.push_back({m_ports.Topology().FindInstance(instanceId), fault, 0});
}

// Caller holds m_lock. Returns the first armed fault, in the order added, whose node and wValue
// match and whose optional wIndex and bRequest match when set. A fault with times 0 acts every
// time; otherwise it stops after times uses, e.g. times 2 acts on the first two matching transfers
// and lets the third fall through to a later matching fault or to none.
std::optional<WinUsbTransferFault> VirtualWinUsb::TakeFault(int node, const platform::UsbSetupPacket& setup) {
    for (ArmedFault& armed : m_faults) {
        const WinUsbTransferFault& f = armed.fault;
        if (armed.node != node || f.value != setup.value || (f.index && *f.index != setup.index) ||
            (f.request && *f.request != setup.request))
            continue;
        if (f.times != 0 && armed.acted >= f.times) continue;
        ++armed.acted;
        return f;
    }
    return std::nullopt;
}

std::vector<WinUsbRequestEntry> VirtualWinUsb::Requests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void VirtualWinUsb::ClearRequests() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}

size_t VirtualWinUsb::OpenFiles() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_files.size();
}

size_t VirtualWinUsb::OpenHandles() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handles.size();
}

bool VirtualWinUsb::Fails(int node, WinUsbStep step) { return m_failing.count({node, step}) != 0; }

// Scans every node for a WinUSB function whose device or WinUSB interface path equals the
// lowercased path; a match whose node is not present yields -1, just as no match does.
int VirtualWinUsb::FindFunction(const std::string& path) const {
    const std::string wanted = Lower(path);
    const std::vector<UsbNode>& nodes = m_ports.Topology().Nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const int node = static_cast<int>(i);
        if (nodes[i].kind != NodeKind::Function || !m_ports.Topology().FunctionOf(node).winUsb) continue;
        if (wanted == UsbTopology::DeviceInterfacePath(nodes[i].instanceId) ||
            wanted == UsbTopology::WinUsbInterfacePath(nodes[i].instanceId))
            return m_ports.NodePresent(node) ? node : -1;
    }
    return -1;
}

platform::WinUsbFile VirtualWinUsb::OpenFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = FindFunction(path);
    if (node < 0 || Fails(node, WinUsbStep::OpenFile)) {
        m_lastError = kErrorFileNotFound;
        return platform::kNoWinUsbFile;
    }
    // Files and handles share m_next and step by 4, so their values do not repeat or collide: the
    // first OpenFile gives 0x300, and an Initialize after it gives 0x304.
    const platform::WinUsbFile file = m_next;
    m_next += 4;
    // The generation recorded here lets Live detect a re-enumeration that happens after the open.
    m_files[file] = Opened{node, m_ports.Generation(node)};
    return file;
}

void VirtualWinUsb::CloseFile(platform::WinUsbFile file) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Closing an unknown or already closed file is logged as a violation. Handles initialized on
    // that file stay in m_handles, but Live fails them as invalid from then on.
    if (m_files.erase(file) == 0) {
        m_dock.Violations().SetContext(0, -1);
        m_dock.Violations().Record(ViolationKind::InvalidPortHandle, 0, "close of a WinUSB file that is not open");
    }
}

platform::WinUsbHandle VirtualWinUsb::Initialize(platform::WinUsbFile file) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto opened = m_files.find(file);
    // Only the file is checked here; whether the function is still present is first checked when
    // the handle is used.
    if (opened == m_files.end() || Fails(opened->second.node, WinUsbStep::Initialize)) {
        m_lastError = kErrorInvalidHandle;
        return platform::kNoWinUsbHandle;
    }
    const platform::WinUsbHandle handle = m_next;
    m_next += 4;
    m_handles[handle] = file;
    return handle;
}

void VirtualWinUsb::Free(platform::WinUsbHandle handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Freeing an unknown handle is silently ignored, unlike CloseFile.
    m_handles.erase(handle);
}

// Caller holds m_lock. A handle whose file is closed gives kErrorInvalidHandle. A file whose node
// has gone, or whose generation differs from the one recorded at open, gives
// kErrorDeviceNotConnected, so handles opened before a software reset stay dead even after the
// function is back.
int VirtualWinUsb::Live(platform::WinUsbHandle handle) {
    auto found = m_handles.find(handle);
    auto file = found == m_handles.end() ? m_files.end() : m_files.find(found->second);
    if (file == m_files.end()) {
        m_lastError = kErrorInvalidHandle;
        return -1;
    }
    const Opened& opened = file->second;
    if (!m_ports.NodePresent(opened.node) || m_ports.Generation(opened.node) != opened.generation) {
        m_lastError = kErrorDeviceNotConnected;
        return -1;
    }
    return opened.node;
}

bool VirtualWinUsb::DeviceSpeed(platform::WinUsbHandle handle, uint8_t& speed) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = Live(handle);
    if (node < 0 || Fails(node, WinUsbStep::Speed)) return Fail(kErrorGenFailure);
    // Every live function reports high speed.
    speed = platform::kSpeedHigh;
    return true;
}

bool VirtualWinUsb::InterfaceSettings(platform::WinUsbHandle handle, uint8_t alternate,
                                      platform::WinUsbInterfaceSettings& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = Live(handle);
    if (node < 0 || alternate != 0 || Fails(node, WinUsbStep::InterfaceSettings)) return Fail(kErrorGenFailure);
    const PortDevice& device = m_ports.Topology().FunctionOf(node);
    out = platform::WinUsbInterfaceSettings{0, 0, kEndpoints, device.interfaceClass};
    return true;
}

bool VirtualWinUsb::Pipe(platform::WinUsbHandle handle, uint8_t alternate, uint8_t index,
                         platform::WinUsbPipeInfo& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = Live(handle);
    if (node < 0 || alternate != 0 || index >= kEndpoints || Fails(node, WinUsbStep::Pipe))
        return Fail(kErrorGenFailure);
    // Pipe 0 is IN endpoint 0x81 and pipe 1 is OUT endpoint 0x02, both bulk with 64-byte packets.
    out = platform::WinUsbPipeInfo{kPipeBulk, static_cast<uint8_t>(index == 0 ? 0x81 : 0x02), 64, 0};
    return true;
}

bool VirtualWinUsb::SetPowerPolicy(platform::WinUsbHandle handle, uint32_t policy, uint8_t) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (Live(handle) < 0) return false;
    // Only the auto-suspend policy is accepted; the value argument is ignored.
    return policy == platform::kPolicyAutoSuspend || Fail(kErrorInvalidParameter);
}

bool VirtualWinUsb::ControlTransfer(platform::WinUsbHandle handle, const platform::UsbSetupPacket& setup,
                                    std::span<uint8_t> data, uint32_t& transferred) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Zeroed first so every failure path reports that nothing moved.
    transferred = 0;
    const int node = Live(handle);
    if (node < 0) return false;
    // Device time passes for every transfer on a live handle, including those a fault then
    // refuses.
    PassDeviceTime(m_dock.Settings().controlTransferMs);
    const UsbSetup dockSetup{setup.requestType, setup.request, setup.value, setup.index, setup.length};
    // A fault from the dock's plan takes precedence: when one fires, this object's armed faults
    // are neither checked nor counted for this transfer.
    if (const std::optional<FaultRule> dockFault = m_dock.TakeFunctionFault(dockSetup, m_ports.Topology().Node(node).hub)) {
        const bool served = FaultedTransfer(node, setup, data, *dockFault, transferred);
        m_requests.push_back({m_ports.Topology().Node(node).instanceId, setup, served});
        return served;
    }
    const std::optional<WinUsbTransferFault> fault = TakeFault(node, setup);
    // A disconnecting fault logs the transfer as failed and takes the whole dock off the bus
    // before any data moves.
    if (fault && fault->disconnect) {
        m_requests.push_back({m_ports.Topology().Node(node).instanceId, setup, false});
        m_dock.Disconnect();
        return Fail(kErrorDeviceNotConnected);
    }
    // A stalling fault skips the controller entirely; a non-stalling one lets the transfer run and
    // may corrupt its data.
    const bool ok = (!fault || !fault->stall) && Transfer(node, setup, data);
    // With a fault armed, any failure ends as kErrorGenFailure, overwriting a code Transfer set
    // itself.
    if (!ok && fault) Fail(kErrorGenFailure);
    // Corruption applies only inside wLength: corruptByte 3 with wLength 8 flips data[3], but with
    // wLength 2 nothing changes.
    if (ok && fault && fault->corruptByte < setup.length) data[fault->corruptByte] ^= 0xFF;
    m_requests.push_back({m_ports.Topology().Node(node).instanceId, setup, ok});
    if (ok) transferred = setup.length;
    return ok;
}

bool VirtualWinUsb::Transfer(int node, const platform::UsbSetupPacket& setup, std::span<uint8_t> data) {
    // The buffer must hold wLength bytes, because the controller is given only data.data() and no
    // size.
    if (data.size() < setup.length) return Fail(kErrorInvalidParameter);
    const UsbNode& n = m_ports.Topology().Node(node);
    // Violations recorded during this request are attributed to this function's hub.
    m_dock.Violations().SetContext(0, static_cast<int>(n.hub));
    const bool in = setup.requestType == kVendorIn && setup.request == kRequestIn;
    const bool out = setup.requestType == kVendorOut && setup.request == kRequestOut;
    if (!in && !out) {
        m_dock.Violations().Record(ViolationKind::UnknownRequest, setup.index, "WinUSB request of another type");
        return Fail(kErrorGenFailure);
    }
    const int controller = m_ports.Topology().FunctionOf(node).pdController;
    bool restarted = false;
    // served is false when the hub has no PD controller or the controller refuses the request; the
    // controller sets restarted when the request reset the function.
    const bool served = m_dock.WithHub(n.hub, [&](VirtualHub& hub) {
        KvPdController* pd = hub.Pd();
        return pd != nullptr &&
               pd->FunctionRequest(controller, in, setup.value, setup.index, setup.length, data.data(), restarted);
    });
    if (!served) return Fail(kErrorGenFailure);
    if (restarted) {
        // A restarted function re-enumerates after the dock's billboard re-enumeration time, or is
        // given no return time when NeverReturnAfterReset marked it.
        const std::optional<uint32_t> back =
            m_neverReturn.count(node) != 0 ? std::nullopt
                                           : std::optional<uint32_t>(m_dock.Settings().billboardReenumerationMs);
        m_ports.Reenumerate(node, back);
    }
    return true;
}

bool VirtualWinUsb::FaultedTransfer(int node, const platform::UsbSetupPacket& setup, std::span<uint8_t> data,
                                    const FaultRule& fault, uint32_t& transferred) {
    const DockModelSettings& settings = m_dock.Settings();
    // Direction comes from bit 7 of bmRequestType here, not from the fixed vendor types that
    // Transfer requires.
    const bool in = (setup.requestType & 0x80) != 0;
    switch (fault.kind) {
        // Stall, Fail, Timeout, Disconnect and PowerLoss never reach the controller; they only set
        // an error, and Timeout first passes the transfer timeout of device time.
        case FaultKind::Stall: return Fail(settings.stallError);
        case FaultKind::Fail: return Fail(fault.error);
        case FaultKind::Timeout:
            PassDeviceTime(settings.transferTimeoutMs);
            return Fail(settings.timeoutError);
        case FaultKind::Disconnect:
        case FaultKind::PowerLoss: return Fail(kErrorDeviceNotConnected);
        // Swallow reports success without reaching the controller: IN buffers are filled with the
        // idle bus byte, and OUT data is dropped.
        case FaultKind::Swallow:
            if (data.size() < setup.length) return Fail(kErrorInvalidParameter);
            if (in) std::fill_n(data.begin(), setup.length, settings.idleBusByte);
            transferred = setup.length;
            return true;
        case FaultKind::ShortReply: {
            // Only the first `replyBytes` of the reply reach the caller's buffer.
            std::vector<uint8_t> whole(data.begin(), data.end());
            if (!Transfer(node, setup, whole)) return false;
            // Example: replyBytes 3 and wLength 8 on an IN transfer give transferred 3 and change
            // only data[0..2]; OUT transfers report the full length.
            transferred = in ? std::min<uint32_t>(fault.replyBytes, setup.length) : setup.length;
            std::copy_n(whole.begin(), in ? transferred : setup.length, data.begin());
            return true;
        }
        case FaultKind::CorruptReply:
            if (!Transfer(node, setup, data)) return false;
            transferred = setup.length;
            // Here replyBytes names the byte to flip; an index at or past wLength leaves the reply
            // intact.
            if (in && fault.replyBytes < setup.length) data[fault.replyBytes] ^= 0xFF;
            return true;
    }
    // Reached only for a fault kind the switch does not name.
    return Fail(kErrorGenFailure);
}

uint32_t VirtualWinUsb::LastError() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastError;
}

}  // namespace sim
