#pragma once
// The tool's only window: the main dialog. It lists up to four update items (caption, progress
// bar, running and new version), a status line and the Start Update button; it reads its settings
// and items from the settings file, checks the images and the dock against the items, and runs
// the update on its worker thread through the device agent.
//
// Threads: the user-interface thread (messages, timers, the Power Delivery question), the worker
// (every use of the device agent: scans on device changes, the update, its post-run steps), the
// listener's thread (device changes, posted to the dialog), and a short thread per start. The
// worker is the only thread that touches the agent, the device list and the items; a device change
// during an update is scanned after the update and its post-run steps.
//
// Source files: CISPDockingDlg.cpp (creation, messages, destruction), CISPDockingDlgItems.cpp
// (settings, items and display), CISPDockingDlgRun.cpp (the update and its result),
// CISPDockingDlgScan.cpp (device changes and scans).
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "app/DialogSettings.h"
#include "app/IspItemList.h"
#include "app/MessageTables.h"
#include "app/UpdateResultPlan.h"
#include "core/CallbackRecord.h"
#include "core/ResultCodes.h"
#include "core/UClassListener.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "platform/UserInterface.h"
#include "programmers/IspItem.h"
#include "usb/DeviceList.h"

namespace kvi {
class DeviceAgent;
}

namespace app {

class CISPDockingDlg : public platform::IDialogHandler, public UClassListener {
public:
    static constexpr uint32_t kArrivalSettleMs = 2000;
    static constexpr uint32_t kStepWaitMs = 1000;

    explicit CISPDockingDlg(const MessageTable& messages);
    ~CISPDockingDlg() override;

    void OnInitDialog() override;
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;
    void OnDestroy() override;

    bool LastUpdateOk() const { return m_lastUpdateOk; }
    bool UpdateRunning() const { return m_updateRunning; }
    // The dialog is ending: the worker makes no further call of the device agent.
    bool Ending() const { return m_quit.IsSet(); }

protected:
    // The listener's report (its thread): posted to the dialog.
    void OnDeviceChange(int flags) override;

private:
    // ---- settings, items and display (CISPDockingDlgItems.cpp) ----
    bool LoadSettings();
    bool LoadIspItems();
    bool LoadFirmwareFiles();
    void InitUiState();
    void SetItemCaptions();
    // Rebuilds the item records from the device list; false when the tool ends (bad image).
    bool RefreshItemList();
    bool ReadImageVersion(int row, kvi::IspItem& item, int& pdIndex);
    bool CheckDevicesMatchItems();
    void RefreshCurrentVersions();
    std::string CurrentVersionText(int row, int& pdIndex);
    void UpdateProgress();
    void ShowErrorAndQuit(const std::string& text);
    void ShowWarning(const std::string& text) const;
    void SetStatus(int message);
    std::string Message(int number) const;
    int ModeOf(int digit) const;
    // The device's vendor string names a Power Delivery controller behind the hub (byte 12 is 1;
    // a device without a vendor string names none).
    static bool NamesPd(const kvi::KvDevice& device);
    // The device of a row, or null when its index is beyond the list.
    kvi::KvDevice* DeviceOf(int row) const;
    // Ends the dialog; the worker stops before its next call of the agent.
    void EndDialogNow(int code);

    // ---- the update (CISPDockingDlgRun.cpp) ----
    void OnStartUpdate();
    // The companion application; true when the update may go on (none runs for now).
    bool CloseCompanionApp();
    // The drivers' preparation; with `start`, WM_USER+7 once the driver is ready (it is, for now).
    void PrepareFilterDriver(bool start);
    void PrepareWinUsbDriver(bool start);
    void StartUpdateThread();
    unsigned WorkerThread();
    void RunUpdate();
    kvi::Result UpdateAllItems();
    kvi::Result UpdateHubRow(int row, kvi::KvDevice*& device, bool& rescan);
    void ProgressStep(int row);
    void ShowUpdateResult(kvi::Result result);
    void RescanAfterFailure(UpdateResultPlan::Rescan rescan);
    void ResetPdAfterUpdate();
    void ShowUpdateSuccess();
    void ShowDetachWarning();
    void PostRunSteps();
    // The filter driver's removal after a run; for now it shows the final messages.
    void RemoveFilterDriverAfterUpdate();
    void AnswerPdQuestion(CallbackRecord& record);
    int WarningBox(const std::string& text, uint32_t flags) const;
    bool Stopping() const { return m_quit.IsSet(); }
    static void ProgressCallback(void* context, int type, void* data);

    // ---- device changes and scans (CISPDockingDlgScan.cpp) ----
    void HandleDeviceChange(int flags);
    void RequestScan(int reason);
    void RunRequestedScan();
    // Rescans the dock into the device list and rebuilds the items; for reason 1 (first report)
    // or 2 (arrival) the Start button is enabled when the dock matches. False when nothing usable
    // was found or the tool ends.
    bool ScanDevices(int reason);
    void AppendBillboardDevice();
    void SetRecoveryFlags();
    kvi::Result ScanBillboard(kvi::DeviceList& list);
    void ReleaseDevices();

    const MessageTable& m_messages;
    DialogSettings m_settings;
    bool m_settingsFile = false;
    IspItemList m_rows;
    std::array<std::string, kMaxRows> m_firmwarePaths;
    std::array<bool, kMaxRows> m_recovery{true, true, true, true};
    std::array<kvi::IspItem, kMaxRows> m_items;

    CallbackRecord m_record;
    std::unique_ptr<kvi::DeviceAgent> m_agent;
    kvi::DeviceList m_devices;
    std::atomic<size_t> m_deviceCount{0};

    platform::Event m_start{false, false};
    platform::Event m_quit{true, false};
    platform::Event m_scan{false, false};
    std::atomic<int> m_scanReason{0};
    platform::Thread m_worker;
    platform::Thread m_starter;

    std::atomic<bool> m_updateRunning{false};
    std::atomic<bool> m_startPressed{false};
    std::atomic<bool> m_lastUpdateOk{true};
    std::atomic<int> m_currentRow{0};
};

}  // namespace app
