// The main dialog around an update: the companion application closed before it, the driver
// packages installed before it and the class filter driver removed after it, the companion
// started again at the end; and the dialog's side of the driver steps.
#include "app/CISPDockingDlg.h"
#include "app/CompanionApp.h"
#include "app/DialogIds.h"
#include "platform/Host.h"

namespace app {

void CISPDockingDlg::SetDriverNeeds() {
    m_winUsbNeeded = m_rows.Has(3);
    m_filterNeeded = m_rows.CountOf({3}) < m_rows.Count();
}

bool CISPDockingDlg::CloseCompanionApp() { return app::CloseCompanionApp(m_language, m_companionClosed); }

void CISPDockingDlg::PrepareDrivers() { m_driverSteps.PrepareDrivers(m_filterNeeded, m_winUsbNeeded); }

void CISPDockingDlg::RemoveFilterDriverAfterUpdate() { m_driverSteps.RemoveFilterDriverAfterUpdate(); }

void CISPDockingDlg::RestoreCompanionIfClosed() {
    if (m_companionClosed) RestoreCompanionApp();
}

void CISPDockingDlg::SetStatus(const std::string& text) {
    platform::Ui().SetControlText(kStatusLine, text);
    platform::Ui().RefreshNow();
}

void CISPDockingDlg::SetDriverBar(int position) {
    platform::Ui().SetProgress(kDriverBar, position);
    platform::Ui().RefreshNow();
}

void CISPDockingDlg::ShowDriverBar(bool shown) { platform::Ui().ShowControl(kDriverBar, shown); }

void CISPDockingDlg::StartDriverTimer() { platform::Ui().SetTimer(kDriverTimer, kDriverTimerMs); }

void CISPDockingDlg::StopDriverTimer() { platform::Ui().KillTimer(kDriverTimer); }

void CISPDockingDlg::DisableStart() { platform::Ui().EnableControl(kStartButton, false); }

void CISPDockingDlg::PostDriversReady() { platform::Ui().PostToDialog(kMsgDriversReady, 0, 0); }

void CISPDockingDlg::Close() { platform::Ui().PostToDialog(platform::kWmClose, 0, 0); }

void CISPDockingDlg::EndDialog() { EndDialogNow(0); }

void CISPDockingDlg::ShowFinalMessages() {
    if (m_lastUpdateOk) ShowUpdateSuccess();
    ShowDetachWarning();
}

}  // namespace app
