/*
 * Creates, drives and tears down the main dialog. OnInitDialog checks the system version, loads
 * the settings and the images, hooks ProgressCallback to the device agent through m_record, starts
 * the worker and finally the device listener. OnMessage handles, on the user-interface thread,
 * what the callback, the timers, the driver steps and the user send or post. Teardown sets m_quit
 * first, so waiting threads come back at once, then stops the listener and joins the starter and
 * the worker, and only then releases the devices and the agent. The destructor repeats these steps
 * for a dialog that never reached OnDestroy.
 */
#include "app/CISPDockingDlg.h"

#include "agent/DeviceAgent.h"
#include "app/DialogIds.h"
#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "platform/OsInfo.h"

namespace app {

CISPDockingDlg::CISPDockingDlg(int language) : m_language(language), m_messages(MessagesOf(language)) {}

CISPDockingDlg::~CISPDockingDlg() {
    // Normally done by OnDestroy; a dialog that never ran has no threads. The listener's thread
    // calls this dialog's OnDeviceChange: it has ended before anything of the dialog goes.
    m_quit.Set();
    StopAndJoin();
    if (m_starter.Running()) m_starter.Join(platform::kInfinite);
    if (m_worker.Running()) m_worker.Join(platform::kInfinite);
    // The devices go only after the worker has been joined, because the worker is the thread that
    // uses m_devices.
    ReleaseDevices();
}

void CISPDockingDlg::OnInitDialog() {
    platform::OsVersion version;
    if (!platform::Os().LegacyVersion(version)) {
        platform::Ui().ShowMessageBox(
            {Message(58), std::string(), platform::kMbIconError | platform::kMbSystemModal, true});
        EndDialogNow(0);
        return;
    }
    // On failure these calls have already shown their box and ended the dialog, so no thread is
    // started.
    if (!LoadSettings() || !LoadFirmwareFiles()) return;
    SetDriverNeeds();
    platform::Ui().ShowDialogIcon();
    // ProgressCallback is static and finds the dialog through this context; it returns at once
    // while the context is null.
    m_record.context = this;
    m_record.function = &CISPDockingDlg::ProgressCallback;
    m_agent = std::make_unique<kvi::DeviceAgent>();
    m_agent->SetCallback(&m_record);
    m_worker.Start([this] { return WorkerThread(); });
    InitUiState();
    // With only Power Delivery rows the listener watches device interfaces; otherwise it watches
    // hub interfaces.
    SetInterfaceGuid(m_rows.PdOnly() ? platform::kUsbDeviceInterface : platform::kUsbHubInterface);
    UClassListener::Start();
}

bool CISPDockingDlg::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result) {
    result = 0;
    switch (message) {
        case kMsgText:
            return true;
        case kMsgProgress:
            // wParam is the address of the percent that the callback passed as its data. The value
            // is narrowed to 8 bits, so 100 stays 100, while anything above 255 would wrap.
            m_record.SetSharedPercent(static_cast<uint8_t>(*reinterpret_cast<const uint32_t*>(wParam)));
            return true;
        case kMsgDriversReady:
            // Only one starter runs at a time. A drivers-ready message that arrives while one is
            // running starts nothing.
            if (!m_starter.Running()) m_starter.Start([this] {
                StartUpdateThread();
                return 0u;
            });
            return true;
        case kMsgPdQuestion:
            // lParam points at the record that carries the question. A result of 1 marks it as
            // answered, while a send that returns 0 makes ProgressCallback set the answer to 0.
            AnswerPdQuestion(*reinterpret_cast<CallbackRecord*>(lParam));
            result = 1;
            return true;
        case kMsgDeviceChange:
            HandleDeviceChange(static_cast<int>(wParam));
            return true;
        case platform::kWmTimer:
            if (wParam == kProgressTimer) UpdateProgress();
            if (wParam == kDriverTimer) m_driverSteps.OnDriverTimer();
            // Only the two known timers count as handled; any other timer id falls through to
            // default handling.
            return wParam == kProgressTimer || wParam == kDriverTimer;
        case platform::kWmClose:
            // A close request is ignored while an update runs, and so are OK and Cancel below.
            if (!m_updateRunning) EndDialogNow(platform::kIdCancel);
            return true;
        case platform::kWmCommand:
            if (wParam == kStartButton) {
                OnStartUpdate();
                return true;
            }
            if (wParam == platform::kIdOk || wParam == platform::kIdCancel) {
                if (!m_updateRunning) EndDialogNow(static_cast<int>(wParam));
                return true;
            }
            return false;
        default:
            return false;
    }
}

void CISPDockingDlg::EndDialogNow(int code) {
    // The quit event is set before the dialog ends, so the worker and the boxes stop waiting for
    // the user.
    m_quit.Set();
    platform::Ui().EndDialog(code);
}

void CISPDockingDlg::OnDestroy() {
    // The threads that work for the dialog end without the user: from here on their sends and
    // boxes come back at once, and the worker makes no further call of the agent. The listener
    // may have been stopped by the worker already; it is stopped once.
    m_quit.Set();
    Stop();
    if (m_starter.Running()) m_starter.Join(platform::kInfinite);
    if (m_worker.Running()) m_worker.Join(platform::kInfinite);
    // The driver steps' threads call back into the dialog, so they must end before the companion
    // is restored and the devices are released.
    m_driverSteps.WaitForThreads();
    RestoreCompanionIfClosed();
    ReleaseDevices();
    if (m_agent) m_agent->ClearCallback();
    m_agent.reset();
}

void CISPDockingDlg::ReleaseDevices() {
    // Without an agent there is no one to release the devices through, and the list is only
    // cleared.
    if (m_agent) m_agent->ReleaseDeviceList(m_devices);
    m_devices.clear();
}

void CISPDockingDlg::ProgressCallback(void* context, int type, void* data) {
    if (context == nullptr) return;
    // The same data pointer travels as both parameters; each case chooses which of the two it
    // passes on.
    const auto wParam = reinterpret_cast<uintptr_t>(data);
    const auto lParam = reinterpret_cast<intptr_t>(data);
    switch (type) {
        case kCbInfoText:
        case kCbResultText:
        case kCbErrorText:
            // The three text kinds share one message, and the callback type in wParam tells them
            // apart.
            platform::Ui().SendToDialog(kMsgText, static_cast<uintptr_t>(type), lParam);
            break;
        case kCbVersionRead:
            platform::Ui().SendToDialog(kMsgVersion, static_cast<uintptr_t>(type), lParam);
            break;
        case kCbProgress:
            platform::Ui().SendToDialog(kMsgProgress, wParam, lParam);
            break;
        case kCbPdQuestion:
            // Unanswered (the dialog is going): stop.
            if (platform::Ui().SendToDialog(kMsgPdQuestion, wParam, lParam) == 0)
                static_cast<CallbackRecord*>(data)->answer = 0;
            break;
        default:
            break;
    }
}

}  // namespace app
