#include "wizard/info_pages.h"

#include "format/dialog_templates.h"
#include "format/install_data.h"
#include "format/string_list.h"
#include "install/components.h"
#include "install/messages.h"
#include "install/upgrade.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/shell_helpers.h"
#include "wizard/components_page.h"
#include "wizard/dialog_defaults.h"
#include "wizard/dialog_runner.h"
#include "wizard/page_setup.h"
#include "wizard/scope_page.h"
#include "wizard/wizard_state.h"

namespace varnel {

enum : int {
    WebCaptionLimit = 99,       // characters read from control 1005, the NUL included
};

const char* ProductWebAddress() { return StringListText(g_state.extraDataBlock, ProductWebPage); }

static bool InfoPageEmpty() { return GetListString(ListInformation, InformationText)[0] == 0; }

bool LicensePageShown() { return g_state.licenseText != nullptr; }

int PageBeforeDirectory() {
    if (!InfoPageEmpty()) return PageInformation;
    return LicensePageShown() ? PageLicense : PageWelcome;
}

INT_PTR CALLBACK WelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonNext | ButtonCancel);
        char words[UpgradeWordsSize];
        if (UpgradeWords(ListWelcome, WelcomeUpgrade, WelcomeReinstall, words)) SetDlgItemTextA(page, ControlText0, words);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == ControlNext && (LicensePageShown() || InfoPageEmpty())) {
        GoToPage(LicensePageShown() ? PageLicense : FirstFolderPage());
        return MarkHandled(page);
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

INT_PTR CALLBACK InfoPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonBack | ButtonNext | ButtonCancel);
        // The focus on Next, not on the text: an edit control that takes the focus from the
        // dialog selects all of its text.
        FocusNext();
        return FALSE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == ControlBack && LicensePageShown()) {
        GoToPage(PageLicense);
        return MarkHandled(page);
    }
    if (message == WM_COMMAND && LOWORD(wParam) == ControlNext && ScopePageShown()) {
        GoToPage(PageScope);
        return MarkHandled(page);
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

// Next is enabled only while "I accept" is chosen.
static void ShowAcceptance(HWND page) {
    InstallState& s = g_state;
    CheckRadioButton(page, ControlLicenseAccept, ControlLicenseDecline,
                     s.licenseAccepted ? ControlLicenseAccept : ControlLicenseDecline);
    EnableNavButtons((s.buttonMask & ~uint32_t{ButtonNext}) | (s.licenseAccepted ? uint32_t{ButtonNext} : 0u));
}

INT_PTR CALLBACK LicensePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonBack | ButtonNext | ButtonCancel);
        SetDlgItemTextA(page, ControlLicenseText, s.licenseText ? s.licenseText : EmptyText);
        ShowAcceptance(page);
        SetFocus(GetDlgItem(page, ControlLicenseText));
        return FALSE;
    }
    if (message != WM_COMMAND) return DefaultDialogHandler(page, message, wParam, lParam);
    switch (LOWORD(wParam)) {
    case ControlLicenseAccept:
    case ControlLicenseDecline:
        s.licenseAccepted = IsDlgButtonChecked(page, ControlLicenseAccept) == BST_CHECKED;
        ShowAcceptance(page);
        return MarkHandled(page);
    case ControlNext:
        // Next is disabled until the license is accepted; a press that arrives anyway stays.
        if (s.licenseAccepted) GoToPage(InfoPageEmpty() ? FirstFolderPage() : PageInformation);
        return MarkHandled(page);
    case ControlBack:
        GoToPage(PageWelcome);
        return MarkHandled(page);
    default: return DefaultDialogHandler(page, message, wParam, lParam);
    }
}

// Some chosen file's desktop shortcut is optional: the ready page offers one box for all of them.
// The page is made anew each time it is shown, so the box follows the components page's choice.
static bool OptionalDesktopShortcuts() {
    const FileEntry* entry = g_state.fileList;
    for (uint32_t i = 0; i < g_state.fileCount; ++i, entry = NextEntry(entry))
        if ((EntryByte(entry, EntryFlagsOffset) & EntryDesktopOptional) && EntryString(entry, StringDesktopShortcutName)[0] &&
            FileChosen(i))
            return true;
    return false;
}

INT_PTR CALLBACK ReadyPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonBack | ButtonNext | ButtonCancel);
        char text[1024];
        RemoveBackslash(s.installDir);
        wsprintfA(text, GetListString(ListReady, ReadyDestination), s.installDir);  // installDir < 260: fits 1024
        AddBackslash(s.installDir);
        SetDlgItemTextA(page, ControlText1, text);
        if (HWND box = GetDlgItem(page, ControlDesktopCheck)) {
            const char* label = GetListString(ListReady, ReadyDesktopLabel);
            const bool offered = OptionalDesktopShortcuts() && label[0];
            SetWindowTextA(box, label);
            CheckDlgButton(page, ControlDesktopCheck, s.desktopChecked ? BST_CHECKED : BST_UNCHECKED);
            ShowWindow(box, offered ? SW_SHOW : SW_HIDE);
        }
        SetNavButtonLabel(ButtonNext, LabelInstall);
        FocusNext();
        return FALSE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == ControlDesktopCheck) {
        s.desktopChecked = IsDlgButtonChecked(page, ControlDesktopCheck) == BST_CHECKED ? 1 : 0;
        return MarkHandled(page);
    }
    if (message == WM_COMMAND && LOWORD(wParam) == ControlBack && ComponentsPageShown()) {
        GoToPage(PageComponents);
        return MarkHandled(page);
    }
    if (message == WM_COMMAND && LOWORD(wParam) == ControlNext && s.protectedFilesFound &&
        ShowListText(MessageProtectedFiles, MB_YESNO | MB_ICONQUESTION) == IDNO)
        return MarkHandled(page);
    return DefaultDialogHandler(page, message, wParam, lParam);
}

INT_PTR CALLBACK WebLinkPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    if (message == WM_INITDIALOG) {
        // The last page: left with Finish (Next), as the finish page is.
        SetupPage(page, ButtonNext | NoCancelConfirm);
        SetNavButtonLabel(ButtonNext, LabelFinish);
        FocusNext();
        char caption[WebCaptionLimit];
        caption[0] = 0;
        GetDlgItemTextA(page, ControlWebCaption, caption, WebCaptionLimit);
        SetWindowTextA((s.optionFlags & OptionTitleInFrame) ? g_wizard.frameWindow : g_wizard.mainWindow, caption);
        return FALSE;  // the focus stays on Finish
    }
    if (message == WM_COMMAND) {
        if (LOWORD(wParam) == ControlWebOpen) {
            const char* address = ProductWebAddress();
            if (address[0]) OpenDocument(address, ".htm");
            return DefaultDialogHandler(page, message, wParam, lParam);
        }
        g_wizard.dialogResult = LOWORD(wParam);
        return MarkHandled(page);
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

}  // namespace varnel
