#include "install/data_stream.h"
#include "wizard/progress_page.h"

#include <cstring>

#include "format/byte_order.h"
#include "install/completion.h"
#include "install/install_file.h"
#include "install/journal.h"
#include "install/messages.h"
#include "install/upgrade.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "wizard/dialog_defaults.h"
#include "wizard/page_setup.h"
#include "wizard/progress_display.h"
#include "wizard/wizard_state.h"
#include "wizard/wizard_windows.h"

namespace varnel {

enum : UINT {
    FirstTickDelay = 100,
    NextTickDelay = 50,
};

void InstallRemainingFiles() {
    while (InstallNextFile()) {
    }
    CompletionPass();
}

// A cancel confirmed while a step runs (a question of the step pumps messages) waits for the
// step to end; the rollback then starts from a settled file.
static bool inStep, cancelAfterStep;

static void StopTimer() {
    if (g_state.progressTimer) KillTimer(g_wizard.pageWindow, ProgressTimerId);
    g_state.progressTimer = 0;
}

// Without a timer the files are installed in one go.
static void StartTimer(HWND page, UINT delay) {
    g_state.progressTimer = SetTimer(page, ProgressTimerId, delay, nullptr);
    if (!g_state.progressTimer) InstallRemainingFiles();
}

// The user confirmed the cancel during copying: the run is undone, and the finish page says so.
static void CancelCopying() {
    InstallState& s = g_state;
    if (inStep) {
        cancelAfterStep = true;
        return;
    }
    StopTimer();
    s.installError = ErrorCancelled;
    CompletionPass();
}

// Milliseconds of copying per tick (BlockCopyBatch); 0 installs one file per tick.
static DWORD CopyBatchMs() { return g_state.copyBatchBlock ? ReadU32(g_state.copyBatchBlock) : 0; }

// Something for the page waits in the queue (a click on Cancel, a key, a posted command): the
// batch ends, so that it is answered before the next file.
static bool InputWaiting() { return HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE)) != 0; }

// One tick: one file, or files for up to CopyBatchMs. Between batches the timer is set at 1 ms,
// which the queue serves only when nothing else waits (timer messages come last).
static void InstallOneFile(HWND page) {
    StopTimer();
    const DWORD batch = CopyBatchMs(), start = GetTickCount();
    do {
        inStep = true;
        const int more = InstallNextFile();
        inStep = false;
        if (cancelAfterStep) {
            cancelAfterStep = false;
            CancelCopying();
            return;
        }
        if (!more) {
            CompletionPass();
            return;
        }
    } while (batch && GetTickCount() - start < batch && !InputWaiting());
    // Inside a large file the next step follows as soon as the queue allows.
    StartTimer(page, batch || g_state.unpacking ? 1u : static_cast<UINT>(NextTickDelay));
}

// The folders the directory page made for the installation before the journal existed: a run
// that stops, or is killed, takes them back as well. Outermost first, so that the rollback,
// newest first, removes the deepest first.
static bool JournalMadeFolders() {
    InstallState& s = g_state;
    for (int level = s.createdLevels; level > 0; --level) {
        char folder[PathCapacity];
        SetPath(folder, s.createdDir);
        for (int up = 1; up < level; ++up)
            if (char* cut = std::strrchr(folder, '\\')) *cut = 0;
        if (!NoteFolderCreated(folder)) return false;
    }
    return true;
}

INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    switch (message) {
    case WM_INITDIALOG:
        InitProgressDisplay(page);
        SetupPage(page, ButtonCancel);
        SetNavButtonLabel(ButtonCancel, LabelProgressCancel);
        if (OpenJournal() && JournalMadeFolders() && PrepareUpgrade() && BeginExtraction()) {
            s.cancelPending = 0;
            StartTimer(page, FirstTickDelay);
        } else {
            CompletionPass();  // the finish page reports why nothing could be installed
        }
        return TRUE;
    case WM_TIMER:
        if (s.extracting == 1 && s.cancelPending == 0) InstallOneFile(page);
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && s.modeWord == 0xFFFF) {
            s.cancelPending = 1;
            if (s.extracting == 1 && ConfirmCancel(MessageConfirmCancel)) CancelCopying();
            else s.cancelPending = 0;
            return MarkHandled(page);
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(page, &ps);
        if (dc) PaintProgressDisplay(page, dc);
        EndPaint(page, &ps);
        break;
    }
    case WM_DESTROY:
        StopTimer();
        // The page ended some other way during copying (a window closed): that is a cancel too,
        // and the run is undone before the finish page reports it.
        if (s.extracting == 1 && !inStep) {
            if (s.installError == ErrorNone) s.installError = ErrorCancelled;
            CompletionPass();
        }
        break;
    default: break;
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

}  // namespace varnel
