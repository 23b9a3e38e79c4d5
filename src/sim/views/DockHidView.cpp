/*
 * Serves the platform HID calls from the virtual dock: each hub with a HID interface shows one
 * path, Open maps a path to a handle, and every later call goes through Live, which rejects the
 * handle once its hub's driver handle has changed. SetFeature and GetFeature move a per-hub
 * Pending record through its stages and pass complete requests to the dock's HidTransfer. Injected
 * faults are checked before that state is touched, and every report is logged. One mutex guards
 * the handles, pending requests, faults and log, and the private helpers expect it to be held.
 */
#include "sim/views/DockHidView.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/dock/LittleEndian.h"

namespace sim {
namespace {

constexpr size_t kSlice = 64;
constexpr size_t kSetupBytes = 8;

// Takes the setup from bytes 1 to 8, with 16-bit fields little-endian; callers have checked that
// the report holds at least nine bytes.
UsbSetup SetupOf(std::span<const uint8_t> report) {
    UsbSetup s;
    s.requestType = report[1];
    s.request = report[2];
    s.value = le::Get16(report.data() + 3);
    s.index = le::Get16(report.data() + 5);
    s.length = le::Get16(report.data() + 7);
    return s;
}

bool SameSetup(const UsbSetup& a, const UsbSetup& b) {
    return a.requestType == b.requestType && a.request == b.request && a.value == b.value && a.index == b.index &&
           a.length == b.length;
}

bool IsIn(const UsbSetup& s) { return (s.requestType & 0x80) != 0; }

}  // namespace

std::string DockHidView::PathOf(size_t hub) const {
    const HidInterfaceDescription& hid = InterfaceOf(hub);
    char text[160];
    // The low byte of the hub index becomes two hex digits after the fixed instance prefix, so hub
    // 3 ends that part in 03.
    std::snprintf(text, sizeof text, "\\\\?\\hid#vid_%04x&pid_%04x&%s#8&2f1d05%02x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  hid.vendorId, hid.productId, hid.interfaceTag.c_str(), static_cast<unsigned>(hub & 0xFF));
    return text;
}

// Reads the driver handle of the hub's own side, USB3 for a USB3 hub. A value of 0 means the hub
// is not enumerated, and a new value means it re-enumerated.
uint32_t DockHidView::Enumeration(size_t hub) const {
    const HubDescription& d = m_dock.Description().hubs[hub];
    return m_dock.Handle(hub, d.usb3 ? UsbSide::Usb3 : UsbSide::Usb2);
}

bool DockHidView::PresentInterfaces(std::vector<std::string>& paths) {
    paths.clear();
    if (!m_dock.Connected()) return true;
    for (size_t hub = 0; hub < m_dock.HubCount(); ++hub) {
        if (m_dock.Description().hubs[hub].hid && Enumeration(hub) != 0) paths.push_back(PathOf(hub));
    }
    return true;
}

platform::HidHandle DockHidView::Open(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t hub = 0; hub < m_dock.HubCount(); ++hub) {
        if (!m_dock.Description().hubs[hub].hid || PathOf(hub) != path || !m_dock.Connected()) continue;
        // Handles start at 0x700 and step by 4, so the first two opens give 0x700 and 0x704, and
        // closed values are not reused.
        const platform::HidHandle handle = m_next;
        m_next += 4;
        m_open[handle] = Opened{hub, Enumeration(hub)};
        return handle;
    }
    m_lastError = platform::kErrorFileNotFound;
    return platform::kInvalidHid;
}

void DockHidView::Close(platform::HidHandle device) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open.erase(device) == 0) m_lastError = platform::kErrorInvalidHandle;
}

uint32_t DockHidView::LastError() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastError;
}

bool DockHidView::Failed(uint32_t error) {
    m_lastError = error;
    return false;
}

std::optional<size_t> DockHidView::Live(platform::HidHandle device) {
    auto it = m_open.find(device);
    if (it == m_open.end()) {
        m_lastError = platform::kErrorInvalidHandle;
        return std::nullopt;
    }
    // A hub that re-enumerated has a new driver handle, so the handle stays dead even after the
    // hub returns.
    if (!m_dock.Connected() || Enumeration(it->second.hub) != it->second.enumeration) {
        m_lastError = platform::kErrorDeviceNotConnected;
        return std::nullopt;
    }
    return it->second.hub;
}

bool DockHidView::Attributes(platform::HidHandle device, platform::HidAttributes& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::optional<size_t> hub = Live(device);
    if (!hub) return false;
    const HidInterfaceDescription& hid = InterfaceOf(*hub);
    out = platform::HidAttributes{hid.vendorId, hid.productId, hid.versionNumber};
    return true;
}

bool DockHidView::Capabilities(platform::HidHandle device, platform::HidCapabilities& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::optional<size_t> hub = Live(device);
    if (!hub) return false;
    const HidInterfaceDescription& hid = InterfaceOf(*hub);
    out = platform::HidCapabilities{};
    out.usage = hid.usage;
    out.usagePage = hid.usagePage;
    out.featureReportLength = hid.featureReportLength;
    return true;
}

DockHidView::Pending& DockHidView::PendingOf(size_t hub) {
    Pending& pending = m_pending[hub];
    const uint32_t now = Enumeration(hub);
    // A re-enumerated hub has forgotten the request it was in.
    if (pending.enumeration != now) {
        pending = Pending{};
        pending.enumeration = now;
    }
    return pending;
}

std::optional<uint32_t> DockHidView::TakeFault(bool set) {
    // Rules are tried in the order they were injected, and the first that acts wins. With after 2
    // and times 1, a rule lets two matching reports through, fails the third, and passes every
    // later one.
    for (ArmedFault& armed : m_faults) {
        if (armed.fault.set && *armed.fault.set != set) continue;
        // Counts every report of the rule's direction, even after the rule is used up, but not a
        // report that an earlier rule already took.
        if (armed.seen++ < armed.fault.after) continue;
        if (armed.fault.times != 0 && armed.acted >= armed.fault.times) continue;
        ++armed.acted;
        return armed.fault.error;
    }
    return std::nullopt;
}

void DockHidView::Log(bool set, int hub, std::span<const uint8_t> report, bool ok) {
    m_reports.push_back({set, hub, std::vector<uint8_t>(report.begin(), report.end()), ok});
}

bool DockHidView::Run(size_t hub, Pending& pending) {
    pending.accepted = m_dock.HidTransfer(hub, pending.setup, pending.data.data());
    return pending.accepted;
}

bool DockHidView::StartRequest(size_t hub, Pending& pending, std::span<const uint8_t> report) {
    pending.setup = SetupOf(report);
    pending.data.assign(pending.setup.length, 0);
    pending.at = 0;
    // An OUT request without data runs at once and waits in OutDone for the get report that tells
    // its outcome. One with data waits for its data reports. In both cases this set report
    // succeeds.
    if (!IsIn(pending.setup)) {
        pending.stage = pending.setup.length == 0 ? Stage::OutDone : Stage::OutData;
        if (pending.setup.length == 0) Run(hub, pending);
        return true;
    }
    // An IN request runs at its setup report; a refusal fails this report and leaves nothing
    // pending, and wLength 0 also ends it here.
    if (!Run(hub, pending)) {
        pending.stage = Stage::Idle;
        return Failed(m_dock.Settings().hidRefusedReportError);
    }
    pending.stage = pending.setup.length == 0 ? Stage::Idle : Stage::InData;
    return true;
}

bool DockHidView::TakeOutData(size_t hub, Pending& pending, std::span<const uint8_t> report) {
    // Copies the next slice from byte 1 onward. For wLength 100, the first data report brings
    // bytes 0 to 63 and the second the last 36, and only then does the request run.
    const size_t n = std::min(kSlice, pending.data.size() - pending.at);
    std::memcpy(pending.data.data() + pending.at, report.data() + 1, n);
    pending.at += n;
    if (pending.at == pending.data.size()) {
        pending.stage = Stage::OutDone;
        Run(hub, pending);
    }
    return true;
}

bool DockHidView::SetFeature(platform::HidHandle device, std::span<const uint8_t> report) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::optional<size_t> hub = Live(device);
    if (!hub) return false;
    if (report.size() != InterfaceOf(*hub).featureReportLength || report.size() < 1 + kSetupBytes ||
        report[0] != 0)
        return Failed(platform::kErrorInvalidParameter);
    // The fault acts before PendingOf, so the pending request stays as it was.
    if (std::optional<uint32_t> error = TakeFault(true)) {
        Log(true, static_cast<int>(*hub), report, false);
        return Failed(*error);
    }
    Pending& pending = PendingOf(*hub);
    bool ok;
    if (pending.stage == Stage::OutData) {
        ok = TakeOutData(*hub, pending, report);
    } else if (pending.stage == Stage::InClose && SameSetup(SetupOf(report), pending.setup)) {
        pending.stage = Stage::Idle;
        ok = true;
    } else {
        ok = StartRequest(*hub, pending, report);
    }
    Log(true, static_cast<int>(*hub), report, ok);
    return ok;
}

bool DockHidView::GetFeature(platform::HidHandle device, std::span<uint8_t> report) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::optional<size_t> hub = Live(device);
    if (!hub) return false;
    if (report.size() != InterfaceOf(*hub).featureReportLength || report.size() < 1 + kSlice)
        return Failed(platform::kErrorInvalidParameter);
    if (std::optional<uint32_t> error = TakeFault(false)) {
        Log(false, static_cast<int>(*hub), report, false);
        return Failed(*error);
    }
    Pending& pending = PendingOf(*hub);
    const uint32_t refused = m_dock.Settings().hidRefusedReportError;
    bool ok = false;
    // Byte 0 stays as the caller set it, and a short final slice arrives zero-padded.
    std::fill(report.begin() + 1, report.end(), 0);
    if (pending.stage == Stage::OutDone) {
        pending.stage = Stage::Idle;
        // Reports the outcome of the OUT request that ran; in either case the request is over.
        ok = pending.accepted || Failed(refused);
    } else if (pending.stage == Stage::InData) {
        const size_t n = std::min(kSlice, pending.data.size() - pending.at);
        std::memcpy(report.data() + 1, pending.data.data() + pending.at, n);
        pending.at += n;
        // For wLength 100, two gets deliver 64 and then 36 bytes, and the request then waits in
        // InClose. A reply of 64 bytes or fewer ends after one get.
        if (pending.at == pending.data.size()) pending.stage = pending.data.size() > kSlice ? Stage::InClose : Stage::Idle;
        ok = true;
    } else {
        // Idle, OutData and InClose have nothing to deliver.
        ok = Failed(refused);
    }
    Log(false, static_cast<int>(*hub), report, ok);
    return ok;
}

void DockHidView::InjectFault(const HidReportFault& fault) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.push_back({fault, 0, 0});
}

std::vector<HidReportLogEntry> DockHidView::Reports() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reports;
}

void DockHidView::ClearReports() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_reports.clear();
}

size_t DockHidView::OpenHandles() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open.size();
}

}  // namespace sim
