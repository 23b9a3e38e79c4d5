#pragma once
// The application: lets one instance run (a second one brings the first one's window forward,
// restored and centred, and ends), chooses the language of the texts and runs the main dialog
// modally; when the dialog returns, the process ends.
#include <string>

#include "app/MessageTables.h"

namespace app {

constexpr const char* kInstanceMutexName = "USBKorvISPProgram";

class CKVISPDockingApp {
public:
    // Always false: the application ends after it.
    bool InitInstance();
    // Sets the language and its tables.
    void SelectLanguage();
    // Constructs the main dialog, runs it modally and destroys it; returns the dialog's end code.
    int RunMainDialog();

    int Language() const { return m_language; }
    const MessageTable* Messages() const { return m_messages; }
    const MonthTable* Months() const { return m_months; }

private:
    // The running instance's window to the front, restored and centred on the primary screen.
    static void BringFirstInstanceForward();

    const MessageTable* m_messages = nullptr;
    const MonthTable* m_months = nullptr;
    int m_language = kEnglish;
};

}  // namespace app
