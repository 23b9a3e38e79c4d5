// The main dialog's update: from the press of Start Update to the result the user sees.
#include <memory>
#include <vector>

#include "agent/DeviceAgent.h"
#include "app/CISPDockingDlg.h"
#include "app/CMessageDialog.h"
#include "app/DialogIds.h"
#include "core/TextUtil.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/pd/KvPdCtrl.h"
#include "usb/WinUsbDevices.h"

namespace app {
namespace {

// Shown both when Start finds no device counted and when a rescan after a failure finds none.
constexpr const char* kNoDeviceText = "No device connected. Please restart ISP tool!!";
constexpr const char* kAdapterQuestion =
    "Is there a type-C power adapter powering the device now ?\r\nIf yes, unplug the type-C power adapter, "
    "press \"Yes\" and restart the ISP.\r\nIf not, press \"No\" to continue";

// Loop conditions judge each result by the same rule the result plan uses.
bool Succeeded(kvi::Result r) { return UpdateResultPlan::Succeeded(r); }

}  // namespace

// Returns the button pressed; AnswerPdQuestion compares it with kIdYes.
int CISPDockingDlg::WarningBox(const std::string& text, uint32_t flags) const {
    return platform::Ui().ShowMessageBox({text, std::string("Warning"), flags, true});
}

// Ignored once Start was pressed, and when CloseCompanionApp refuses. m_startPressed stays set, so
// ScanDevices no longer re-enables Start. The status line is cleared and repainted before the
// button is disabled.
void CISPDockingDlg::OnStartUpdate() {
    if (m_startPressed || !CloseCompanionApp()) return;
    platform::Ui().SetControlText(kStatusLine, "");
    platform::Ui().RefreshNow();
    m_startPressed = true;
    platform::Ui().EnableControl(kStartButton, false);
    PrepareDrivers();
}

// With no device counted, only an error box is shown. Otherwise the progress timer starts and
// m_start wakes WorkerThread, which runs RunUpdate.
void CISPDockingDlg::StartUpdateThread() {
    if (m_deviceCount == 0) {
        WarningBox(kNoDeviceText, platform::kMbIconError);
        return;
    }
    if (m_settings.warningBeforeIsp) ShowWarning("Must unplug the power adapter before starting ISP!!");
    platform::Ui().EnableControl(kStartButton, false);
    platform::Ui().SetTimer(kProgressTimer, kProgressTimerMs);
    m_start.Set();
}

unsigned CISPDockingDlg::WorkerThread() {
    for (;;) {
        // WaitAny returns the index of the event that fired: 0 for m_quit, 1 for m_start, 2 for
        // m_scan.
        const int woken = platform::Event::WaitAny({&m_quit, &m_start, &m_scan}, platform::kInfinite);
        if (woken <= 0) return 0;  // the quit event, or a wait that failed
        if (woken == 2) {
            RunRequestedScan();
            continue;
        }
        RunUpdate();
        platform::Ui().KillTimer(kProgressTimer);
        // The post-run steps follow only an update that was not stopped, and only with
        // autoUninstall on.
        if (!Stopping() && m_settings.autoUninstall) PostRunSteps();
    }
}

void CISPDockingDlg::RunUpdate() {
    // RunRequestedScan checks this flag and skips its scan while it is set. The result is shown
    // only when the dialog is not stopping.
    m_updateRunning = true;
    const kvi::Result result = UpdateAllItems();
    m_updateRunning = false;
    if (!Stopping()) ShowUpdateResult(result);
}

kvi::Result CISPDockingDlg::UpdateAllItems() {
    // No row is current while the rows are judged: the progress display shows no row's update
    // before the first is written.
    m_currentRow = m_rows.Count();
    // If judging fails, the loop below never runs and that result is returned as it is.
    kvi::Result result = JudgeRows();
    m_currentRow = 0;
    bool skipped = false;
    bool rescan = false;
    // The loop ends at the first failed row, on a stop, or after the last row.
    for (int row = 0; Succeeded(result) && row < m_rows.Count() && !Stopping(); ++row) {
        // After a chip restarted (or its programmer's second pass) the dock is scanned afresh.
        if (rescan) ScanDevices(0);
        rescan = false;
        kvi::KvDevice* device = DeviceOf(row);
        if (Stopping()) break;
        // A row whose device cannot be found is passed over and only remembered. Later rows are
        // still updated.
        if (device == nullptr) {
            skipped = true;
            continue;
        }
        kvi::IspItem& item = m_items[static_cast<size_t>(row)];
        if (item.Type == kvi::ComponentType::Hub) {
            // UpdateHubRow may replace device after a restart and may ask for a rescan before the
            // next row.
            result = UpdateHubRow(row, device, rescan);
        } else {
            result = m_agent->UpdateFw(device, &item, 1, false);
        }
        // Example: a row whose item has AlterFlags 0 makes the next row scan afresh, even when its
        // update returned kOk.
        rescan = rescan || result == kvi::kDoneChipRestarted || item.AlterFlags == 0;
        if (!Succeeded(result)) {
            // The rows after it were checked for updates that will not come.
            EndRowsChecked(row + 1, m_rows.Count());
            break;
        }
        if (Stopping()) break;
        // Only a row that succeeded advances the progress display.
        ProgressStep(row);
    }
    platform::Ui().KillTimer(kProgressTimer);
    // A row that found no device of its own was not updated.
    if (Succeeded(result) && skipped) result = kvi::kDeviceNotInList;
    return result;
}

kvi::Result CISPDockingDlg::JudgeRows() {
    // The first pass judges the image files of all rows per listed device; the first result other
    // than kOk ends judging.
    for (const std::unique_ptr<kvi::KvDevice>& listed : m_devices) {
        const kvi::Result r = JudgeDeviceRows(*listed);
        if (r != kvi::kOk) return r;
    }
    // The second pass runs CheckFw only for rows that will be erased before writing.
    for (int row = 0; row < m_rows.Count() && !Stopping(); ++row) {
        kvi::KvDevice* device = DeviceOf(row);
        if (device == nullptr || !ErasesFirst(row)) continue;
        const kvi::Result r = m_agent->CheckFw(device, &m_items[static_cast<size_t>(row)]);
        if (r == kvi::kOk) continue;
        // On a failure, rows 0 to row-1 (already checked) are ended; the failing row is not.
        EndRowsChecked(0, row);
        return r;
    }
    return kvi::kOk;
}

kvi::Result CISPDockingDlg::JudgeDeviceRows(const kvi::KvDevice& device) {
    // rows and names stay parallel, one entry per row of this device, in row order.
    std::vector<kvi::IspItem*> rows;
    std::vector<std::string> names;
    for (int row = 0; row < m_rows.Count(); ++row) {
        if (DeviceOf(row) != &device) continue;
        rows.push_back(&m_items[static_cast<size_t>(row)]);
        names.push_back(RowName(row));
    }
    int refused = -1;
    // A device that no row uses is not passed to the agent.
    return rows.empty() ? kvi::kOk : m_agent->JudgeImageFiles(&device, rows, refused, names);
}

std::string CISPDockingDlg::RowName(int row) const {
    // Example: row index 0 gives "row 1 (" followed by its caption, " from ", and the firmware
    // file's name.
    return "row " + std::to_string(row + 1) + " (" + RowCaption(row) + " from " +
           FileNameOfPath(m_firmwarePaths[static_cast<size_t>(row)]) + ")";
}

void CISPDockingDlg::EndRowsChecked(int first, int end) {
    // Half-open range [first, end), limited to rows that ErasesFirst picks; it stops early on a
    // stop.
    for (int row = first; row < end && !Stopping(); ++row) {
        kvi::KvDevice* device = DeviceOf(row);
        if (device == nullptr || !ErasesFirst(row)) continue;
        m_agent->EndCheckWithoutUpdate(device, &m_items[static_cast<size_t>(row)]);
    }
}

bool CISPDockingDlg::ErasesFirst(int row) const {
    // True only for a hub row not flagged for recovery while the hubRecovery setting is off.
    return m_items[static_cast<size_t>(row)].Type == kvi::ComponentType::Hub && !m_recovery[static_cast<size_t>(row)] &&
           !m_settings.hubRecovery;
}

// device and rescan are outputs: device is looked up again after a restart, and rescan is set when
// the device counts disagree.
kvi::Result CISPDockingDlg::UpdateHubRow(int row, kvi::KvDevice*& device, bool& rescan) {
    kvi::IspItem& item = m_items[static_cast<size_t>(row)];
    const bool maskRom = m_recovery[static_cast<size_t>(row)];
    // JudgeRows checked the image: the erase is made only for one the update will write.
    if (ErasesFirst(row)) m_agent->EraseFw(device, &item, 1);
    if (Stopping()) return kvi::kFail;
    const kvi::Result result = m_agent->UpdateFw(device, &item, 1, false);
    // A row not in recovery is done after its write. A recovery row is also reset, and its restart
    // waited for and validated.
    if (!Succeeded(result) || !maskRom || Stopping()) return result;
    const kvi::Result reset = m_agent->ResetDevice(device, &item, 1);
    if (kvi::Failed(reset)) return reset;
    if (Stopping()) return kvi::kFail;
    const kvi::Result back = m_agent->WaitDeviceRestartAndValidate(m_devices[m_rows.DeviceIndex(row)], &item, 1);
    if (back != kvi::kOk) return back;
    // The restart may have replaced the listed device, so the row's device is looked up again.
    device = DeviceOf(row);
    int hubs = 0;
    for (const auto& listed : m_devices) {
        const int32_t series = listed->ProfileRef().Series();
        hubs += series == 2 || series == 3 ? 1 : 0;
    }
    // When the count of rows with those digits differs from the listed devices of series 2 or 3, a
    // pause follows and the next row rescans.
    if (m_rows.CountOf({0, 1, 7}) != hubs) {
        platform::Clock().Sleep(kStepWaitMs);
        rescan = true;
    }
    // Gives UpdateFw's result; a successful reset and restart leave it unchanged.
    return result;
}

void CISPDockingDlg::ProgressStep(int row) {
    uint32_t percent = 100;
    platform::Ui().SendToDialog(kMsgProgress, reinterpret_cast<uintptr_t>(&percent), 0);
    platform::Clock().Sleep(kStepWaitMs);
    // After the last row no next row becomes current.
    if (row + 1 >= m_rows.Count()) return;
    // The percent is cleared first: the display's timer, drawing the next row, must not show it the
    // finished row's full bar. A tick between the two draws the finished row empty; its full bar is
    // drawn again once the next row is current, which no later tick draws over.
    percent = 0;
    platform::Ui().SendToDialog(kMsgProgress, reinterpret_cast<uintptr_t>(&percent), 0);
    m_currentRow = row + 1;
    // The finished row's own bar is set full only after the next row is current.
    platform::Ui().SetProgress(kRowBar0 + row, 100);
}

void CISPDockingDlg::ShowUpdateResult(kvi::Result result) {
    // The plan decides every step; they run in a fixed order: PD reset, detach warning, red
    // warning, rescan, error box, status, then success box.
    const UpdateResultPlan plan = UpdateResultPlan::For(result, m_settings.autoUninstall, m_rows.PdOnly());
    // AnswerPdQuestion can also clear this flag during an update.
    m_lastUpdateOk = plan.success;
    if (plan.success) ResetPdAfterUpdate();
    if (plan.detachWarningFirst) ShowDetachWarning();
    if (plan.redWarning != nullptr) ShowWarning(plan.redWarning);
    if (plan.rescan != UpdateResultPlan::Rescan::None) RescanAfterFailure(plan.rescan);
    if (plan.errorBox) WarningBox(Message(28), platform::kMbIconError);
    if (plan.status >= 0) SetStatus(plan.status);
    if (plan.successBoxNow) {
        // The dialog gets a close request either way: from ShowUpdateSuccess when warningAfterIsp
        // is off, or from ShowDetachWarning when it is on.
        ShowUpdateSuccess();
        ShowDetachWarning();
    }
}

void CISPDockingDlg::RescanAfterFailure(UpdateResultPlan::Rescan rescan) {
    // m_deviceCount is refreshed even when the rescan finds nothing.
    ReleaseDevices();
    bool found = false;
    if (rescan == UpdateResultPlan::Rescan::AllTypes) {
        m_agent->ScanByType(m_devices, kvi::ComponentType::None, false);
        found = !m_devices.empty();
    } else {
        ScanBillboard(m_devices);
        int count = 0;
        // With BillboardOrWinUsb, opening WinUsb devices of the billboard vendor and product also
        // counts as found.
        found = !m_devices.empty() ||
                (rescan == UpdateResultPlan::Rescan::BillboardOrWinUsb &&
                 kvi::OpenWinUsbDevices(count, kvi::KvPdCtrl::kBillboardVendor, kvi::KvPdCtrl::kBillboardProduct));
    }
    m_deviceCount = m_devices.size();
    if (!found) WarningBox(kNoDeviceText, platform::kMbIconError);
}

void CISPDockingDlg::ResetPdAfterUpdate() {
    int pdRow = -1;
    int hubRow = -1;
    // Walking backwards leaves pdRow and hubRow at the lowest matching rows. Example: digits {hub,
    // 4, 5} give pdRow 1.
    for (int row = m_rows.Count() - 1; row >= 0; --row) {
        const int digit = m_rows.Digit(row);
        if (digit == 4 || digit == 5) pdRow = row;
        if (IspItemList::IsHubDigit(digit)) hubRow = row;
    }
    if (pdRow < 0) return;
    // Without a hub row the first listed device is used; an index past the list ends the call.
    const uint32_t index = hubRow >= 0 ? m_rows.DeviceIndex(hubRow) : 0;
    if (index >= m_devices.size() || Stopping()) return;
    m_agent->ResetDevice(m_devices[index].get(), &m_items[static_cast<size_t>(pdRow)], 1);
}

void CISPDockingDlg::ShowUpdateSuccess() {
    platform::Ui().ShowMessageBox({"Firmware update successfully!\nPlease re-plug the updated device.",
                                   std::string("Firmware Update Tool"),
                                   platform::kMbIconInformation | platform::kMbSystemModal, true});
    if (!m_settings.warningAfterIsp) platform::Ui().PostToDialog(platform::kWmClose, 0, 0);
}

void CISPDockingDlg::ShowDetachWarning() {
    if (!m_settings.warningAfterIsp) return;
    ShowWarning("Must detach the cable and power adapter!!");
    platform::Ui().PostToDialog(platform::kWmClose, 0, 0);
}

// Order: fresh scan of any type, WinUsb devices closed when m_rows.Has(3), stop, then filter
// driver removal.
void CISPDockingDlg::PostRunSteps() {
    ReleaseDevices();
    m_agent->ScanByType(m_devices, kvi::ComponentType::None, false);
    m_deviceCount = m_devices.size();
    if (m_rows.Has(3)) kvi::CloseWinUsbDevices();
    Stop();
    RemoveFilterDriverAfterUpdate();
}

void CISPDockingDlg::AnswerPdQuestion(CallbackRecord& record) {
    // Any other status returns at once and leaves record unchanged.
    if (record.status != kPdSinkReported80 && record.status != kPdSinkReported00 && record.status != kPdSinkOther)
        return;
    WarningBox(record.status == kPdSinkReported80 ? "Please unplug the type-C power adapter!!"
                                                  : "Set PD to sink mode failed!!",
               platform::kMbOk);
    // answer 0 (for this status or for Yes) also marks the update as not succeeded; answer 1 is
    // given only for No.
    if (record.status == kPdSinkOther) {
        ShowWarning("Please detach/re-attach the device, and restart ISP!!");
        record.answer = 0;
        m_lastUpdateOk = false;
        return;
    }
    if (WarningBox(kAdapterQuestion, platform::kMbYesNo) == platform::kIdYes) {
        record.answer = 0;
        m_lastUpdateOk = false;
        return;
    }
    ShowWarning("Must unplug the cable and power adapter after ISP finished!!");
    record.answer = 1;
}

}  // namespace app
