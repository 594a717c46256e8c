// WizardState: the wizard's windows and the outcome of the page it shows, from the windows'
// creation to the end of the run. Every field starts at 0.
#pragma once
#include <windows.h>

namespace varnel {

// Outcome of the current wizard page (dialogResult). Any other non-zero value is the control
// identifier of a command of the web-link page.
enum DialogResultValue : int {
    ResultRunning = 0,
    ResultNext = 1,
    ResultCancel = 2,  // cancel, or the end of the wizard
    ResultBack = 1007,
};

struct WizardState {
    HWND mainWindow;    // background window (class VarnelClass)
    HWND frameWindow;   // wizard frame dialog
    HWND pageWindow;    // current page
    int dialogResult;   // DialogResultValue of the page running
    int currentPage;    // number of the page shown or about to be shown
    int questionsOpen;  // message boxes of the wizard's front end open now (they nest)
};

extern WizardState g_wizard;

// Puts every field back to 0 (for tests; the engine never calls it).
void ResetWizardState();

}  // namespace varnel
