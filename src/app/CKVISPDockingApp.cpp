/*
 * Lets only one instance run, using a named instance mutex; a later instance brings the running
 * one's window forward and returns. Otherwise it picks the language, runs the main dialog to its
 * end and then closes the mutex.
 */
#include "app/CKVISPDockingApp.h"

#include "app/CISPDockingDlg.h"
#include "app/DialogSettings.h"
#include "app/LanguageChoice.h"
#include "platform/Host.h"
#include "platform/UserInterface.h"

namespace app {

bool CKVISPDockingApp::InitInstance() {
    bool alreadyExisted = false;
    // The mutex stays open for the whole dialog, so any instance started meanwhile finds it
    // already existing.
    const uint64_t mutex = platform::Ui().CreateInstanceMutex(kInstanceMutexName, alreadyExisted);
    if (alreadyExisted) {
        BringFirstInstanceForward();
        if (mutex != 0) platform::Ui().CloseInstanceMutex(mutex);
        // Returns false in both paths, so the process ends once the dialog has closed.
        return false;
    }
    SelectLanguage();
    RunMainDialog();
    if (mutex != 0) platform::Ui().CloseInstanceMutex(mutex);
    return false;
}

void CKVISPDockingApp::BringFirstInstanceForward() {
    platform::IUserInterface& ui = platform::Ui();
    const platform::WindowId window = ui.FindTopLevelWindow(kDefaultWindowTitle);
    if (window == 0) return;
    ui.BringToForeground(window);
    if (ui.IsMinimised(window)) ui.Restore(window);
    int width = 0;
    int height = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    if (!ui.WindowSize(window, width, height)) return;
    ui.PrimaryScreenSize(screenWidth, screenHeight);
    // Centres the window. Example: a 1920-wide screen and an 800-wide window give x = 960 - 400 =
    // 560.
    ui.MoveAndShow(window, screenWidth / 2 - width / 2, screenHeight / 2 - height / 2);
}

void CKVISPDockingApp::SelectLanguage() {
    m_language = ChooseLanguage();
    m_messages = &MessagesOf(m_language);
    m_months = &MonthsOf(m_language);
}

int CKVISPDockingApp::RunMainDialog() {
    // Makes sure the message tables are set even when InitInstance did not choose a language
    // first.
    if (m_messages == nullptr) SelectLanguage();
    CISPDockingDlg dialog(m_language);
    return platform::Ui().RunDialog(dialog);
}

}  // namespace app
