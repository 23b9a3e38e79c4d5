// The main dialog's device changes and scans, all run on the worker.
#include "agent/DeviceAgent.h"
#include "app/CISPDockingDlg.h"
#include "app/DialogIds.h"
#include "platform/Clock.h"
#include "platform/Host.h"

namespace app {
namespace {

constexpr int kFirstReport = 1;
constexpr int kArrival = 2;

}  // namespace

void CISPDockingDlg::OnDeviceChange(int flags) {
    platform::Ui().PostToDialog(kMsgDeviceChange, static_cast<uintptr_t>(flags & 0xFF), 0);
}

void CISPDockingDlg::HandleDeviceChange(int flags) {
    if (flags & kFirstReport) {
        RequestScan(kFirstReport);
    } else if (flags & kArrival) {
        RequestScan(kArrival);
    } else {
        platform::Ui().EnableControl(kStartButton, false);
    }
}

void CISPDockingDlg::RequestScan(int reason) {
    int pending = m_scanReason.load();
    // A first report waiting is not turned into an arrival (with its settling wait).
    while (pending != kFirstReport && !m_scanReason.compare_exchange_weak(pending, reason)) {
    }
    m_scan.Set();
}

void CISPDockingDlg::RunRequestedScan() {
    const int reason = m_scanReason.exchange(0);
    if (reason == 0) return;
    if (reason == kArrival) platform::Clock().Sleep(kArrivalSettleMs);
    if (!Stopping() && !m_updateRunning) ScanDevices(reason);
}

kvi::Result CISPDockingDlg::ScanBillboard(kvi::DeviceList& list) {
    kvi::DeviceFilter filter;
    filter.AccessMode = kvi::kFilterBillboard;
    filter.Type = kvi::ComponentType::PD;
    return m_agent->Scan(filter, list);
}

bool CISPDockingDlg::ScanDevices(int reason) {
    if (Stopping()) return false;
    ReleaseDevices();
    if (m_rows.PdOnly()) {
        ScanBillboard(m_devices);
    } else {
        kvi::DeviceFilter filter;
        filter.Type = kvi::ComponentType::Hub;
        filter.PairingMode = m_settings.usb2HubOnly ? 1 : 2;
        // The target dock filter stays on here as in every other scan: a tool shipped with a dock
        // filter must not update another dock, so a hub that no entry of the filter names is no
        // device to this dialog either.
        if (m_agent->Scan(filter, m_devices) == kvi::kStopMaskRomSwitched) m_devices.clear();
        if (!m_devices.empty()) {
            // Without a hub that names its controller the row keeps its hub (the first one unless
            // an earlier scan found one): "ForcePDMode" accepts it there, and otherwise the match
            // refuses it with its warning.
            if (const std::optional<size_t> pd = LastListed(&NamesPd)) m_rows.PlaceRows(4, pd);
            if (m_rows.Has(3)) AppendBillboardDevice();
            SetRecoveryFlags();
        }
    }
    m_deviceCount = m_devices.size();
    if (m_devices.empty() || !RefreshItemList()) return false;
    if ((reason == kFirstReport || reason == kArrival) && CheckDevicesMatchItems() && !m_startPressed)
        platform::Ui().EnableControl(kStartButton, true);
    return true;
}

void CISPDockingDlg::AppendBillboardDevice() {
    kvi::DeviceList billboards;
    ScanBillboard(billboards);
    if (!billboards.empty()) m_devices.push_back(std::move(billboards.front()));
}

void CISPDockingDlg::SetRecoveryFlags() {
    for (int row = 0; row < m_rows.Count(); ++row) {
        const kvi::KvDevice* device = DeviceOf(row);
        const char* dynamic = device ? device->DynamicString() : nullptr;
        if (dynamic != nullptr) m_recovery[static_cast<size_t>(row)] = dynamic[0] == 'M';
    }
}

}  // namespace app
