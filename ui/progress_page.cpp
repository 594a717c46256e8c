#include "ui/progress_page.h"

#include "data/dialog_defaults.h"
#include "data/file_io.h"
#include "data/install_state.h"
#include "engine/install_file.h"
#include "system/completion.h"
#include "ui/messages.h"
#include "ui/page_setup.h"
#include "ui/progress_display.h"

namespace varnel {

enum : UINT {
    FirstTickDelay = 100,
    NextTickDelay = 50,
};
enum : int {
    MessageCancelled = 15,  // list 6: notice after a confirmed cancel
    LabelProgressCancel = 5,
};

void InstallRemainingFiles() {
    while (InstallNextFile()) {
    }
    CompletionPass();
}

static void InstallOneFile(HWND page) {
    InstallState& s = g_state;
    KillTimer(page, ProgressTimerId);
    s.progressTimer = 0;
    if (!InstallNextFile()) {
        CompletionPass();
        return;
    }
    s.progressTimer = SetTimer(page, ProgressTimerId, NextTickDelay, nullptr);
    if (!s.progressTimer) InstallRemainingFiles();
}

INT_PTR CALLBACK ProgressPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    switch (message) {
    case WM_INITDIALOG:
        InitProgressDisplay(page);
        SetupPage(page, ButtonCancel);
        SetNavButtonLabel(ButtonCancel, LabelProgressCancel);
        if (BeginExtraction()) {
            s.progressTimer = SetTimer(page, ProgressTimerId, FirstTickDelay, nullptr);
            s.cancelPending = 0;
            if (!s.progressTimer) InstallRemainingFiles();
        } else {
            CompletionPass();  // the data file cannot be opened: the finish page reports it now
        }
        return TRUE;
    case WM_TIMER:
        if (s.extracting == 1 && s.cancelPending == 0) InstallOneFile(page);
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL && s.modeWord == 0xFFFF) {
            s.cancelPending = 1;
            if (ShowMessage(GetListString(6, MessageConfirmCancel), MB_YESNO | MB_ICONQUESTION) == IDYES) {
                ShowMessage(GetListString(6, MessageCancelled), MB_OK | MB_ICONINFORMATION);
                s.dialogResult = ResultCancel;
                s.viewEntry = nullptr;
                s.runEntry = nullptr;
                s.actionEntry = nullptr;
            } else {
                s.cancelPending = 0;
            }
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
        if (s.progressTimer) {
            KillTimer(page, ProgressTimerId);
            s.progressTimer = 0;
        }
        break;
    default: break;
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

}  // namespace varnel
