#include "wizard/wizard_windows.h"

#include "format/dialog_templates.h"
#include "format/install_data.h"
#include "install/messages.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "wizard/dialog_defaults.h"
#include "wizard/finish_page.h"
#include "wizard/painting.h"
#include "wizard/wizard_state.h"

namespace varnel {

const char MainWindowClass[] = "VarnelClass";

int ClampedFramePosition(int centre, int frameSize, int backgroundSize) {
    int position = centre - frameSize / 2;
    if (position > backgroundSize - frameSize) position = backgroundSize - frameSize;
    if (position < 0) position = 0;
    return position;
}

bool ConfirmCancel(int question) {
    if (ShowListText(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
    ShowListText(ErrorCancelled, MB_OK | MB_ICONINFORMATION);
    ClearFinishEntries();
    return true;
}

int AskOverWizard(const char* text, const char* caption, UINT style) {
    WizardState& w = g_wizard;
    HWND owner = w.frameWindow ? w.frameWindow : w.mainWindow;
    // The box disables its owner; the background window is disabled here as well, so that its
    // close box cannot end the wizard behind a question that the engine waits on.
    HWND other = w.frameWindow ? w.mainWindow : nullptr;
    bool disabledHere = other && !EnableWindow(other, FALSE);
    ++w.questionsOpen;
    int answer = g_hooks.messageBox(owner, text, caption, style);
    --w.questionsOpen;
    if (disabledHere) EnableWindow(other, TRUE);
    return answer;
}

// The close command of either window. During copying it is the Cancel button, question and
// all; before and after, it ends the wizard at once. Behind an open question it does nothing:
// the engine is waiting on that answer.
static void CloseCommand() {
    InstallState& s = g_state;
    WizardState& w = g_wizard;
    if (w.questionsOpen) return;
    if (s.extracting) {
        // A missing button is not enabled either.
        if (IsWindowEnabled(GetDlgItem(w.frameWindow, ControlCancel)))
            SendMessageA(w.frameWindow, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    w.dialogResult = ResultCancel;
}

// The frame is made once the background window is there: both rectangles can be had.
static void CentreFrame(HWND frame) {
    RECT main, own;
    GetWindowRect(g_wizard.mainWindow, &main);
    GetWindowRect(frame, &own);
    int x = ClampedFramePosition(g_state.frameCentreX, own.right - own.left, main.right - main.left);
    int y = ClampedFramePosition(g_state.frameCentreY, own.bottom - own.top, main.bottom - main.top);
    SetWindowPos(frame, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    WizardState& w = g_wizard;
    switch (message) {
    case WM_INITDIALOG: {
        // The frame has a fixed size: the system menu offers neither maximising nor sizing.
        HMENU menu = GetSystemMenu(frame, FALSE);
        DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
        CentreFrame(frame);
        PrepareDialogWindow(frame);
        PostMessageA(frame, WM_NCACTIVATE, TRUE, 0);
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(frame, &ps);
        if (dc) {
            PaintControlArea(frame, dc, ControlLine, ControlAreaEtchedLine);
            if (s.framePicture) PaintPicture(s.appInstance, frame, dc, ControlPicture, s.framePicture);
            EndPaint(frame, &ps);
        }
        break;
    }
    case WM_COMMAND: {
        if (w.pageWindow && SendMessageA(w.pageWindow, WM_COMMAND, wParam, lParam)) break;
        // A button's result is its identifier; Cancel asks first unless the page says not to.
        const int control = LOWORD(wParam);
        if (control == ControlNext || control == ControlBack ||
            (control == ControlCancel && ((s.buttonMask & NoCancelConfirm) || ConfirmCancel(MessageAskCancel))))
            w.dialogResult = control;
        break;
    }
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: ShowWindow(w.mainWindow, SW_MINIMIZE); break;
        case SC_CLOSE:
            // Settled here: the dialog's default closing would post a second Cancel.
            CloseCommand();
            return TRUE;
        default: break;
        }
        break;
    default: break;
    }
    return DefaultDialogHandler(frame, message, wParam, lParam);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    WizardState& w = g_wizard;
    switch (message) {
    case WM_DESTROY: PostQuitMessage(0); break;
    case WM_PAINT:
        if ((s.optionFlags & OptionTitleInFrame) && !IsIconic(window)) {
            PaintBackground(window, s.backgroundStyle, s.backgroundData1, s.backgroundData2);
            if (w.frameWindow) RedrawWindow(w.frameWindow, nullptr, nullptr, RDW_FRAME);
            return 0;
        }
        break;
    case WM_ACTIVATEAPP:
        if (w.frameWindow) PostMessageA(w.frameWindow, WM_NCACTIVATE, wParam, 0);
        break;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE:
        case SC_RESTORE:
            if (w.frameWindow) ShowWindow(w.frameWindow, SW_SHOWNORMAL);
            break;
        case SC_CLOSE: CloseCommand(); return 0;
        default: break;
        }
        break;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace varnel
