#pragma once
// The dock's HID view: the HID interfaces that the dock's hubs offer (HubDescription::hid), and
// the hub's vendor requests carried over them as feature reports. It is a second way into the
// same hubs as the filter driver's port (sim::VirtualDock): both reach one hub state.
//
// Framing, per hub: a set report that nothing awaits starts a request (its setup in bytes 1 to
// 8). An OUT request takes its data from the set reports that follow, 64 bytes a report, until
// wLength bytes arrived; it then runs, and the get report that closes it fails when the hub
// refused it. An IN request runs at its setup report (which fails when the hub refused it); its
// reply is fetched by get reports, 64 bytes a report, in order; one of more than 64 bytes is
// closed by its setup report once more. A get report with nothing to deliver fails. Handles die
// when their hub re-enumerates (reset, re-attach, replug).
// Tests install it as the `hid` slot of platform::ScopedHost.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Hid.h"
#include "sim/dock/VirtualDock.h"

namespace sim {

// A report the view fails on purpose: nothing is carried out, the call fails with `error`.
struct HidReportFault {
    std::optional<bool> set;   // true set reports, false get reports; none: both
    uint64_t after = 0;        // the matching reports let through before the rule acts
    uint32_t times = 0;        // how often it acts; 0: on every matching report from then on
    uint32_t error = platform::kErrorGenFailure;
};

// One report the view received, in order.
struct HidReportLogEntry {
    bool set = false;
    int hub = -1;
    std::vector<uint8_t> report;  // as sent, or as delivered
    bool ok = false;
};

class DockHidView : public platform::IHid {
public:
    explicit DockHidView(VirtualDock& dock) : m_dock(dock) {}

    bool PresentInterfaces(std::vector<std::string>& paths) override;
    platform::HidHandle Open(const std::string& path) override;
    void Close(platform::HidHandle device) override;
    bool Attributes(platform::HidHandle device, platform::HidAttributes& out) override;
    bool Capabilities(platform::HidHandle device, platform::HidCapabilities& out) override;
    bool SetFeature(platform::HidHandle device, std::span<const uint8_t> report) override;
    bool GetFeature(platform::HidHandle device, std::span<uint8_t> report) override;
    uint32_t LastError() override;

    // The path of hub `hub`'s HID interface ("\\?\hid#vid_f1a8&pid_0102&mi_00#...").
    std::string PathOf(size_t hub) const;
    void InjectFault(const HidReportFault& fault);
    std::vector<HidReportLogEntry> Reports() const;
    void ClearReports();
    size_t OpenHandles() const;

private:
    struct Opened {
        size_t hub = 0;
        uint32_t enumeration = 0;  // the hub's driver handle when opened: it changes at re-enumeration
    };
    enum class Stage { Idle, OutData, OutDone, InData, InClose };
    struct Pending {
        uint32_t enumeration = 0;
        Stage stage = Stage::Idle;
        UsbSetup setup;
        std::vector<uint8_t> data;
        size_t at = 0;
        bool accepted = false;
    };
    struct ArmedFault {
        HidReportFault fault;
        uint64_t seen = 0;
        uint32_t acted = 0;
    };

    uint32_t Enumeration(size_t hub) const;
    // The hub behind a live handle; none (with the error set) otherwise.
    std::optional<size_t> Live(platform::HidHandle device);
    const HidInterfaceDescription& InterfaceOf(size_t hub) const { return *m_dock.Description().hubs[hub].hid; }
    Pending& PendingOf(size_t hub);
    bool Failed(uint32_t error);
    std::optional<uint32_t> TakeFault(bool set);
    bool StartRequest(size_t hub, Pending& pending, std::span<const uint8_t> report);
    bool TakeOutData(size_t hub, Pending& pending, std::span<const uint8_t> report);
    bool Run(size_t hub, Pending& pending);
    void Log(bool set, int hub, std::span<const uint8_t> report, bool ok);

    VirtualDock& m_dock;
    mutable std::mutex m_lock;
    std::map<platform::HidHandle, Opened> m_open;
    platform::HidHandle m_next = 0x700;
    std::map<size_t, Pending> m_pending;
    std::vector<ArmedFault> m_faults;
    std::vector<HidReportLogEntry> m_reports;
    uint32_t m_lastError = 0;
};

}  // namespace sim
