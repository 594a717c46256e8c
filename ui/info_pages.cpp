#include "ui/info_pages.h"

#include "data/dialog_defaults.h"
#include "data/install_state.h"
#include "data/memory.h"
#include "data/path_edit.h"
#include "data/shell_helpers.h"
#include "format/dialog_templates.h"
#include "format/install_data.h"
#include "format/string_list.h"
#include "ui/dialog_runner.h"
#include "ui/messages.h"
#include "ui/page_setup.h"

namespace varnel {

enum : int {
    MessageProtectedFiles = 7,  // list 6: write-protected files will be replaced; continue?
    LabelInstall = 3,           // list 7: Next on the ready page
    WebCaptionLimit = 99,       // characters read from control 1005, the NUL included
};

const char* ProductWebAddress() { return StringListText(g_state.extraDataBlock, ProductWebPage); }

// The first text alone decides: when it is empty, the page is skipped whatever else list 1 holds.
static bool InfoPageEmpty() { return GetListString(1, 1)[0] == 0; }

INT_PTR CALLBACK WelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonNext | ButtonCancel);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == ControlNext && InfoPageEmpty()) {
        GoToPage(2);
        return MarkHandled(page);
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

INT_PTR CALLBACK InfoPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonBack | ButtonNext | ButtonCancel);
        return TRUE;
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

INT_PTR CALLBACK ReadyPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonBack | ButtonNext | ButtonCancel);
        char* text = nullptr;
        if (AllocTextBuffer(1024, &text)) {
            RemoveBackslash(s.installDir);
            wsprintfA(text, GetListString(3, 2), s.installDir);  // installDir < 260: fits 1024
            AddBackslash(s.installDir);
            SetDlgItemTextA(page, ControlText1, text);
            FreeBuffer(&text);
        }
        SetNavButtonLabel(ButtonNext, LabelInstall);
        SetFocus(GetDlgItem(s.frameWindow, ControlNext));
        return FALSE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == ControlNext && s.protectedFilesFound &&
        ShowMessage(GetListString(6, MessageProtectedFiles), MB_YESNO | MB_ICONQUESTION) == IDNO)
        return MarkHandled(page);
    return DefaultDialogHandler(page, message, wParam, lParam);
}

INT_PTR CALLBACK WebLinkPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonCancel | NoCancelConfirm);
        char caption[WebCaptionLimit];
        caption[0] = 0;
        GetDlgItemTextA(page, ControlWebCaption, caption, WebCaptionLimit);
        SetWindowTextA((s.optionFlags & OptionTitleInFrame) ? s.frameWindow : s.mainWindow, caption);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        if (LOWORD(wParam) == ControlWebOpen) {
            const char* address = ProductWebAddress();
            if (address[0]) OpenDocument(address, ".htm");
            return DefaultDialogHandler(page, message, wParam, lParam);
        }
        s.dialogResult = LOWORD(wParam);
        return MarkHandled(page);
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

}  // namespace varnel
