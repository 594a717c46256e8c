/*
 * Builds the wizard's two windows, runs its pages one after another and starts the chosen programs
 * afterwards. CreateWizardWindows has to come first, because it also installs the front end
 * through which the engine asks questions and reports progress. RunPageSequence then shows one
 * page at a time and works out the next from the page's result and g_wizard.currentPage.
 * LaunchAfterWizard acts on the outcome left in g_state.
 */
#include "wizard/wizard.h"

#include <cstring>

#include "format/dialog_templates.h"
#include "format/file_entry.h"
#include "install/destination.h"
#include "win/directories.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/product_icon.h"
#include "win/shell_helpers.h"
#include "wizard/dialog_runner.h"
#include "wizard/info_pages.h"
#include "wizard/progress_display.h"
#include "wizard/wizard_state.h"
#include "wizard/wizard_windows.h"

namespace varnel {

static void ShowFinishPage() { GoToPage(PageFinish); }

// A cancel confirmed at a step's question ends the page as its Cancel button would.
static void CancelRun() { g_wizard.dialogResult = ResultCancel; }
static bool RunCancelled() { return g_wizard.dialogResult == ResultCancel; }

// UpdateWindow sends a pending WM_PAINT straight to the page, so the progress is drawn even while
// a long step keeps the message loop from running.
static void RedrawProgress() {
    if (g_wizard.pageWindow) UpdateWindow(g_wizard.pageWindow);
}

const FrontEnd WizardFrontEnd = {
    .progressChanged = RepaintProgressDisplay,
    .installFinished = ShowFinishPage,
    .removeShared = nullptr,
    .ask = AskOverWizard,
    .cancelRun = CancelRun,
    .runCancelled = RunCancelled,
    .redrawProgress = RedrawProgress,
};

bool CreateWizardWindows(HINSTANCE instance) {
    InstallState& s = g_state;
    WizardState& w = g_wizard;
    g_frontEnd = WizardFrontEnd;
    s.appInstance = instance;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hIcon = ProductIcon(false);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BACKGROUND + 1);
    wc.lpszClassName = MainWindowClass;
    // A class left registered by an earlier call in this process is accepted and used again.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    w.mainWindow = CreateWindowExA(0, MainWindowClass, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, width,
                                   height, nullptr, nullptr, instance, nullptr);
    if (!w.mainWindow) return false;
    SetProductIcon(w.mainWindow);
    ShowWindow(w.mainWindow, SW_SHOWMAXIMIZED);
    UpdateWindow(w.mainWindow);
    RECT area;
    GetWindowRect(w.mainWindow, &area);
    // Half the window's size, not a screen position; set before the frame is created, because
    // FrameProc centres the frame on it during WM_INITDIALOG.
    s.frameCentreX = (area.right - area.left) / 2;
    s.frameCentreY = (area.bottom - area.top) / 2;
    void* copy = CopyTemplate(TemplateFrame);
    if (copy) {
        w.frameWindow = CreateDialogIndirectParamA(instance, static_cast<LPCDLGTEMPLATEA>(copy), w.mainWindow,
                                                   FrameProc, 0);
        ReleaseTemplate(copy);
    }
    if (!w.frameWindow) return false;
    ShowWindow(w.frameWindow, SW_SHOW);
    return true;
}

void DestroyWizardWindows() {
    WizardState& w = g_wizard;
    // The frame goes first: it is owned by the background window, whose destruction would take it
    // along and leave a stale handle here.
    if (w.frameWindow) DestroyWindow(w.frameWindow);
    w.frameWindow = nullptr;
    w.pageWindow = nullptr;
    if (w.mainWindow) DestroyWindow(w.mainWindow);
    w.mainWindow = nullptr;
}

// Shows wizard page `page` until it ends; its result.
static int RunWizardPage(int page) {
    g_wizard.currentPage = page;
    return RunPage(TemplateForPage(page), PageProcTable[page], 0);
}

bool RunPageSequence() {
    InstallState& s = g_state;
    bool finished = false;
    int page = 0;
    for (;;) {
        int result = RunWizardPage(page);
        // Set once page 5 has ended, whatever its result; whether the installation succeeded is
        // told by installError.
        if (page == 5) finished = true;
        // GoToPage may have moved currentPage: the next page is counted from it.
        if (result == ResultNext) page = g_wizard.currentPage + 1;
        else if (result == ResultBack) page = g_wizard.currentPage - 1;
        else break;
        // Back on page 0 gives -1 and shows page 0 again.
        if (page < 0) page = 0;
        // The three named pages may be numbered above 5 and still belong to the sequence; any
        // other number above 5 ends it, as Next on page 5 does with 6.
        if (page > 5 && page != PageLicense && page != PageScope && page != PageComponents) break;
    }
    // A wizard left before the installation, or one whose installation failed, leaves no empty
    // folder of its own making behind.
    if (!finished || s.installError != ErrorNone) RemoveEmptyDirectories(s.createdDir, s.createdLevels);
    else if (ProductWebAddress()[0]) RunWizardPage(6);
    return finished;
}

// Starts the installed file of `entry`; a screen saver goes to the display settings.
static void Launch(FileEntry* entry) {
    InstallState& s = g_state;
    ResolveDestination(entry);
    char command[2 * PathCapacity + 64];
    const char* dot = std::strrchr(s.destinationPath, '.');
    const char* slash = std::strrchr(s.destinationPath, '\\');
    bool screenSaver = dot && (!slash || dot > slash) && lstrcmpiA(dot, ".scr") == 0;
    char folder[PathCapacity];
    SetPath(folder, s.destinationPath);
    if (char* cut = std::strrchr(folder, '\\')) cut[1] = 0;
    if (screenSaver) {
        // desk.cpl takes the rest of its command line as the file name: the short form keeps a
        // path with spaces in one piece.
        char shortPath[PathCapacity];
        DWORD n = GetShortPathNameA(s.destinationPath, shortPath, PathCapacity);
        // One unsigned comparison covers both failures: 0 wraps round to the largest value, and a
        // length of PathCapacity or more means the buffer was too small. Either way the long path
        // is used.
        const char* name = n - 1u < PathCapacity - 1u ? shortPath : s.destinationPath;
        wsprintfA(command, "rundll32 desk.cpl,InstallScreenSaver %s", name);
    } else {
        wsprintfA(command, "\"%s\"", s.destinationPath);
    }
    StartProgram(command, folder[0] ? folder : nullptr, nullptr);
}

void LaunchAfterWizard() {
    InstallState& s = g_state;
    if (s.installError != ErrorNone) return;
    if (s.runEntry && s.runChecked) Launch(s.runEntry);
    // An entry that is also runEntry is left to the line above, so it is not started twice, nor at
    // all when runChecked is clear.
    if (s.actionEntry && s.actionEntry != s.runEntry) Launch(s.actionEntry);
}

}  // namespace varnel
