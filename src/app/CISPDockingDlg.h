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
// CISPDockingDlgScan.cpp (device changes and scans), CISPDockingDlgDrivers.cpp (the driver
// packages and the companion application around an update).
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "app/DialogSettings.h"
#include "app/DriverSteps.h"
#include "app/DriverStepsDialog.h"
#include "app/IspItemList.h"
#include "app/MessageTables.h"
#include "app/UpdateResultPlan.h"
#include "core/CallbackRecord.h"
#include "core/ResultCodes.h"
#include "core/UClassListener.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "platform/UserInterface.h"
#include "programmers/FrontEnd.h"
#include "programmers/IspItem.h"
#include "usb/DeviceList.h"

namespace kvi {
class DeviceAgent;
}

namespace app {

class CISPDockingDlg : public platform::IDialogHandler, public UClassListener, private IDriverStepsDialog {
public:
    static constexpr uint32_t kArrivalSettleMs = 2000;
    static constexpr uint32_t kStepWaitMs = 1000;

    // Texts in `language` (an index of the message tables).
    explicit CISPDockingDlg(int language);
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
    void ShowVersionColumns(bool shown) const;
    bool LoadIspItems();
    bool LoadFirmwareFiles();
    void InitUiState();
    void SetItemCaptions();
    // The row's caption as the dialog shows it ("USB Hub / Host Bridge" for digit 2).
    std::string RowCaption(int row) const;
    // Rebuilds the item records from the device list; false when the tool ends (bad image).
    bool RefreshItemList();
    bool ReadImageVersion(int row, kvi::IspItem& item, int& pdIndex);
    // Ends the tool with "Firmware file is not valid!" for the row's file, after a log line that
    // says why when the file is empty or a folder, or, given `why`, what follows the file's name.
    void RefuseFirmwareFile(int row, const std::string& why = "");
    bool CheckDevicesMatchItems();
    void RefreshCurrentVersions();
    std::string CurrentVersionText(int row, int& pdIndex);
    // The host-bridge version the hub keeps in its flash (-1 when it cannot be read); the hub is
    // left out of ISP mode.
    int ReadHostBridgeVersion(kvi::KvDevice& device);
    void UpdateProgress();
    void ShowErrorAndQuit(const std::string& text);
    void ShowWarning(const std::string& text) const;
    void SetStatus(int message);
    std::string Message(int number) const;
    int ModeOf(int digit) const;
    // The device's vendor string names a Power Delivery controller behind the hub (byte 12 is 1;
    // a device without a vendor string names none).
    static bool NamesPd(const kvi::KvDevice& device);
    // The device's vendor string names a scaler (byte 3 or 4 set).
    static bool NamesScaler(const kvi::KvDevice& device);
    // The position of the last listed device that `names` accepts; none when no device does.
    std::optional<size_t> LastListed(bool (*names)(const kvi::KvDevice&)) const;
    // The device of a row, or null when its index is beyond the list.
    kvi::KvDevice* DeviceOf(int row) const;
    // Ends the dialog; the worker stops before its next call of the agent.
    void EndDialogNow(int code);

    // ---- the update (CISPDockingDlgRun.cpp) ----
    void OnStartUpdate();
    void StartUpdateThread();
    unsigned WorkerThread();
    void RunUpdate();
    kvi::Result UpdateAllItems();
    // Every row judged before the first is erased or written, whatever "HubRecovery" says: the
    // rows of each device (JudgeDeviceRows), then each row whose update erases first checked as
    // its erase needs (DeviceAgent::CheckFw). kOk, or the refusal.
    kvi::Result JudgeRows();
    // The rows of `device` as the command line judges its items (DeviceAgent::JudgeImageFiles):
    // every row's file as it is now (it may have been replaced since the scan), without a
    // request; the rows together (none may write the image of another, nor over what an earlier
    // row writes in the hub's flash for another component; the line names the rows as the dialog
    // shows them, RowName); then every row's write (none may cover another component's image), on
    // the device prepared without handing a shared flash to the hub.
    kvi::Result JudgeDeviceRows(const kvi::KvDevice& device);
    // "row 2 (Power Delivery IC from pd.bin)": the row's place, its caption and its file's name.
    std::string RowName(int row) const;
    // A hub row's check that passes may leave its hub as the erase that follows needs it (in the
    // ISP mode in which the older chips' road matched the image with the hub). Where the rows
    // `first` to `end` (not included) were checked and no erase follows (a row refused at its check,
    // or a row before them failed), each is ended without its update.
    void EndRowsChecked(int first, int end);
    // A hub row whose update erases its banks first: not on a hub in its mask-ROM code, nor with
    // "HubRecovery" set.
    bool ErasesFirst(int row) const;
    kvi::Result UpdateHubRow(int row, kvi::KvDevice*& device, bool& rescan);
    void ProgressStep(int row);
    void ShowUpdateResult(kvi::Result result);
    void RescanAfterFailure(UpdateResultPlan::Rescan rescan);
    void ResetPdAfterUpdate();
    void ShowUpdateSuccess();
    void ShowDetachWarning();
    void PostRunSteps();
    void AnswerPdQuestion(CallbackRecord& record);
    int WarningBox(const std::string& text, uint32_t flags) const;
    bool Stopping() const { return m_quit.IsSet(); }
    static void ProgressCallback(void* context, int type, void* data);

    // ---- drivers and the companion application (CISPDockingDlgDrivers.cpp) ----
    // From the item list: digit 3 needs the WinUSB function driver, every other digit the class
    // filter driver.
    void SetDriverNeeds();
    // The companion application; true when the update may go on (none runs, or the user let the
    // tool end it).
    bool CloseCompanionApp();
    // The drivers the items need, installed where missing; WM_USER+7 once, when all are ready.
    void PrepareDrivers();
    // The worker's last step: removes the class filter driver this tool installed (a thread that
    // then ends the dialog), or shows the final messages.
    void RemoveFilterDriverAfterUpdate();
    // Starts the companion again when this run ended it.
    void RestoreCompanionIfClosed();
    // The driver steps' side of the dialog.
    void SetStatus(const std::string& text) override;
    void SetDriverBar(int position) override;
    void ShowDriverBar(bool shown) override;
    void StartDriverTimer() override;
    void StopDriverTimer() override;
    void DisableStart() override;
    void PostDriversReady() override;
    void Close() override;
    void EndDialog() override;
    void ShowFinalMessages() override;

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

    // The programmers' advice names what the dialog's user can change while the dialog lives.
    kvi::DialogFrontEnd m_frontEnd;
    const int m_language;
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
    // The devices the last finished scan listed: a scan in progress (its list released) leaves it,
    // so that a start meanwhile does not find the dock gone.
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

    bool m_filterNeeded = false;
    bool m_winUsbNeeded = false;
    // Set when this run terminated the companion application (user-interface thread only).
    bool m_companionClosed = false;
    // Last: its threads, which use the dialog, end before anything else of it goes.
    DriverSteps m_driverSteps{*this, m_language};
};

}  // namespace app
