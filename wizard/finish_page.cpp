#include "wizard/finish_page.h"

#include <cstring>

#include "format/dialog_templates.h"
#include "format/string_list.h"
#include "install/destination.h"
#include "install/messages.h"
#include "install/upgrade.h"
#include "win/file_io.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "win/shell_helpers.h"
#include "wizard/dialog_defaults.h"
#include "wizard/dialog_runner.h"
#include "wizard/page_setup.h"
#include "wizard/painting.h"
#include "wizard/wizard_state.h"

namespace varnel {

void ReportBlockedFiles() {
    InstallState& s = g_state;
    if (s.installError != ErrorNone) return;
    const FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        if (EntryStatus(entry) == StatusBlocked) {
            s.installError = ErrorFileBlocked;
            return;
        }
    }
}

void ClearFinishEntries() {
    g_state.viewEntry = nullptr;
    g_state.runEntry = nullptr;
    g_state.actionEntry = nullptr;
}

void ViewFile() {
    InstallState& s = g_state;
    if (!s.viewEntry) return;
    ResolveDestination(s.viewEntry);
    HANDLE file = FileOpen(s.destinationPath, OpenRead);
    if (file == INVALID_HANDLE_VALUE) return;
    FileClose(file);
    const char* dot = std::strrchr(s.destinationPath, '.');
    OpenDocument(s.destinationPath, dot ? dot : ".");
}

// After the report of what stopped the run: that nothing was changed (text 23), or the first
// change that could not be undone (text 12). `text` holds the report in its first 1024 bytes
// and has room for 4096.
static void AppendRollbackReport(char* text) {
    InstallState& s = g_state;
    if (!s.rolledBack) return;
    char* tail = text + 2048;
    FormatListText(tail, s.undoLeft[0] ? int{ErrorUndoIncomplete} : int{MessageNothingChanged}, s.undoLeft);
    if (!tail[0]) return;
    const int length = lstrlenA(text);
    if (length < 1020) wsprintfA(text + length, "\r\n\r\n%.1000s", tail);
}

static void ShowErrorReport(HWND page) {
    InstallState& s = g_state;
    HWND first = GetDlgItem(page, ControlText0);
    HWND third = GetDlgItem(page, ControlText2);
    RECT top, bottom;  // GetWindowRect of a missing control (a null window) fails
    if (GetWindowRect(first, &top) && GetWindowRect(third, &bottom)) {
        ShowWindow(GetDlgItem(page, ControlText1), SW_HIDE);
        ShowWindow(third, SW_HIDE);
        SetWindowPos(first, nullptr, 0, 0, top.right - top.left, bottom.bottom - top.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    // A cancel is told in its own words, any other error inside list 5's text 4.
    char text[4096];
    FormatMessageText(text + 1024, static_cast<int>(s.installError));
    wsprintfA(text, s.installError == ErrorCancelled ? "%s" : GetListString(ListFinish, FinishErrorFormat), text + 1024);
    AppendRollbackReport(text);
    SetWindowTextA(first, text);
    ClearFinishEntries();
}

// The name the finish page gives an entry: its program-group shortcut's name when it has one and
// `preferShortcut`, else its file name; "" for none.
static const char* FinishName(const FileEntry* entry, bool preferShortcut) {
    if (!entry) return EmptyText;
    const char* shortcut = EntryString(entry, StringShortcutName);
    if (preferShortcut && shortcut[0]) return shortcut;
    const char* name = EntryString(entry, StringRelativeName);
    const char* slash = std::strrchr(name, '\\');
    return slash ? slash + 1 : name;
}

// List 5 text `number` with the entry's name in place of its "%s" (cut to the label's buffer).
static void SetNamedLabel(HWND control, int number, const char* name) {
    char text[1100];
    wsprintfA(text, GetListString(ListFinish, number), name);  // the name is a path part: under 260
    text[299] = 0;
    SetWindowTextA(control, text);
}

// `view` and `check` are the page's view line and run box (either may be missing), both hidden.
static void ShowSuccessReport(HWND page, HWND view, HWND check) {
    InstallState& s = g_state;
    const bool ordinary = s.modeWord == 0xFFFF;
    const bool secondText = GetListString(ListFinish, FinishSecondText)[0] != 0;
    const bool thirdText = GetListString(ListFinish, FinishThirdText)[0] != 0;
    bool viewShown = false;
    if (s.viewEntry || !ordinary) {
        if (GetListString(ListFinish, FinishViewLabel)[0]) {
            SetNamedLabel(view, FinishViewLabel, FinishName(s.viewEntry, false));
            ShowWindow(view, SW_SHOW);
            viewShown = true;
        } else {
            ViewFile();
        }
    }
    bool moved = false;
    bool checkShown = false;
    if ((s.runEntry || !ordinary) && GetListString(ListFinish, FinishRunLabel)[0] && check) {
        SetNamedLabel(check, FinishRunLabel, FinishName(s.runEntry, true));
        ShowWindow(check, SW_SHOW);
        checkShown = true;
        // Without the view line and text 2, the box moves up to the view line's place and text
        // 3 into the line of text 2.
        RECT place, own;
        if (!viewShown && !secondText && ControlRect(page, ControlView, &place) &&
            ControlRect(page, ControlRunCheck, &own)) {
            SetWindowPos(check, nullptr, own.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            SetDlgItemTextA(page, ControlText1, GetListString(ListFinish, FinishThirdText));
            SetDlgItemTextA(page, ControlText2, EmptyText);
            moved = true;
        }
    }
    if (!s.restartNeeded) return;
    int notice;
    if (!checkShown) {
        notice = ControlText3;
        if (!thirdText) notice = ControlText2;
        if (!viewShown && !secondText) notice = ControlText1;
    } else {
        notice = moved ? ControlText2 : ControlText3;
    }
    // Held back by the command line, the restart is not offered: the notice says it is due.
    SetDlgItemTextA(page, notice, s.noRestart ? GetListString(ListMessages, ExitRestartHeldBack)
                                              : GetListString(ListFinish, FinishRestartNotice));
}

static void RestartWindows() {
    if (g_state.shutdownPrivilegeNeeded) {
        HANDLE token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
        TOKEN_PRIVILEGES privileges = {};
        LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    g_hooks.exitWindows(EWX_REBOOT, 0);
}

INT_PTR CALLBACK FinishPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    if (message == WM_INITDIALOG) {
        if (s.installError != ErrorNone) s.restartNeeded = 0;
        const bool offerRestart = s.restartNeeded && !s.noRestart;
        SetupPage(page, ButtonNext | NoCancelConfirm | (offerRestart ? uint32_t{ButtonBack} : 0u));
        SetDlgItemTextA(page, ControlText3, EmptyText);
        if (offerRestart) SetNavButtonLabel(ButtonBack, LabelRestart);
        SetNavButtonLabel(ButtonNext, LabelFinish);
        HWND view = GetDlgItem(page, ControlView), check = GetDlgItem(page, ControlRunCheck);
        ShowWindow(view, SW_HIDE);
        if (check) {
            CheckDlgButton(page, ControlRunCheck, s.runChecked ? BST_CHECKED : BST_UNCHECKED);
            ShowWindow(check, SW_HIDE);
        }
        ReportBlockedFiles();
        if (s.installError != ErrorNone) ShowErrorReport(page);
        else ShowSuccessReport(page, view, check);
        char words[UpgradeWordsSize];
        if (s.installError == ErrorNone && UpgradeWords(ListFinish, FinishUpgrade, FinishReinstall, words))
            SetDlgItemTextA(page, ControlText0, words);
        FinishPageReady();
        FocusNext();
        return FALSE;
    }
    if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case ControlNext:
        case ControlCancel:
            g_wizard.dialogResult = ResultCancel;
            return MarkHandled(page);
        case ControlBack:
            if (s.restartNeeded && !s.noRestart) RestartWindows();
            else GoToPage(PageDirectory);
            return MarkHandled(page);
        case ControlView:
            ViewFile();
            return MarkHandled(page);
        case ControlRunCheck:
            s.runChecked = IsDlgButtonChecked(page, ControlRunCheck) == BST_CHECKED ? 1 : 0;
            return MarkHandled(page);
        default: break;
        }
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

}  // namespace varnel
