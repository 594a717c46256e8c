/*
 * Runs the page where the destination folder is chosen, and lends its size display and disk space
 * check to the components page. The folder travels between the edit field and g_state.installDir:
 * a notification from the field copies its text there, and Next reads it once more before checking
 * it. Next then settles the folder in a fixed order: whole form, existence, disk space, earlier
 * version. installDir has its trailing backslash when Next succeeds, while the field is filled
 * without one.
 */
#include "wizard/directory_page.h"

#include "format/byte_size.h"
#include "format/dialog_templates.h"
#include "format/install_data.h"
#include "install/components.h"
#include "install/disk_check.h"
#include "install/messages.h"
#include "install/protected_folders.h"
#include "install/upgrade.h"
#include "win/directories.h"
#include "win/disk_space.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/shell_helpers.h"
#include "wizard/components_page.h"
#include "wizard/dialog_defaults.h"
#include "wizard/dialog_runner.h"
#include "wizard/info_pages.h"
#include "wizard/page_setup.h"
#include "wizard/scope_page.h"

namespace varnel {

enum : int {
    DiskNotEnoughSpace = 11,
    SizeTextSize = 100,
};

// Shifting by 10 multiplies by 1024, so 3 KB gives 3072. From 2^54 KB on the product no longer
// fits in 64 bits, and the largest value is returned instead of a wrapped one.
uint64_t FreeSpaceBytes(uint64_t freeKB) {
    if (freeKB == FreeSpaceUnknown) return 0;
    return freeKB >> 54 ? ~uint64_t{0} : freeKB << 10;
}

void ShowSize(HWND page, int control, uint64_t bytes) {
    char size[ByteSizeTextSize];
    FormatByteSize(bytes, size);
    // wsprintfA writes at most 1024 characters: the format's result is cut to the 100-byte field.
    char text[1024];
    wsprintfA(text, GetListString(ListDirectory, DirectorySizeFormat), size);
    text[SizeTextSize - 1] = 0;
    SetDlgItemTextA(page, control, text);
}

// Measures the folder in g_state, not the field, so a caller must run ReadDirectoryField first to
// show what was just typed.
void ShowFreeSpace(HWND page) { ShowSize(page, ControlSpaceFree, FreeSpaceBytes(GetFreeSpaceKB(g_state.installDir))); }

static void ReadDirectoryField(HWND page) {
    GetDlgItemTextA(page, ControlDirEdit, g_state.installDir, PathCapacity);  // 259 characters and the NUL
}

// `path` is overwritten only on success; a refused one is still there to be named in the message.
int TakeInstallFolder(char* path, bool silent) {
    char folder[PathCapacity];
    if (!CheckInstallFolder(path, folder)) return TellUnusableFolder(path, silent);
    SetPath(path, folder);
    return 0;
}

// Next: the directory made whole and existing, then the disk space check. True when the wizard
// may move on.
static bool AcceptDirectory(HWND page) {
    InstallState& s = g_state;
    ReadDirectoryField(page);
    if (TakeInstallFolder(s.installDir, false)) return false;
    if (EnterDirectory(s.installDir) != 0) {
        if (ShowListText(MessageAskCreate, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
        // Only the folder made last is kept in mind: one made before for another choice goes.
        RemoveEmptyDirectories(s.createdDir, s.createdLevels);
        AddBackslash(s.installDir);
        // createdLevels and createdDir belong together: the next creation passes both to
        // RemoveEmptyDirectories. They are recorded before the folder is tried again, so a path
        // made only in part is remembered too.
        s.createdLevels = CreateDirectoryPath(s.installDir);
        RemoveBackslash(s.installDir);
        SetPath(s.createdDir, s.installDir);
        if (EnterDirectory(s.installDir) != 0) {
            ShowListText(MessageCreateFailed, MB_OK | MB_ICONINFORMATION);
            return false;
        }
    }
    AddBackslash(s.installDir);
    // With components the space is checked once they are chosen, on the next page.
    if (!ComponentsPageShown() && !AcceptDiskSpace(page)) return false;
    // Asked now, while the folder can still be changed, not over the progress page.
    AskRemoveEarlier();
    return true;
}

bool AcceptDiskSpace(HWND page) {
    InstallState& s = g_state;
    SetDlgItemTextA(page, ControlText1, GetListString(ListMessages, MessageChecking));
    SetDlgItemTextA(page, ControlText2, EmptyText);
    SetDlgItemTextA(page, ControlText3, EmptyText);
    // Paints now, because the message loop gets no turn while the check runs inside this handler.
    UpdateWindow(page);
    s.diskCheckResult = CheckDiskSpace();
    if (s.diskCheckResult == DiskNotEnoughSpace) {
        // Yes clears the result, so the common test below lets the wizard go on. Other non-zero
        // results offer no such choice.
        if (ShowListText(MessageNotEnoughSpace, MB_YESNO | MB_ICONQUESTION) == IDYES)
            s.diskCheckResult = 0;
    } else if (s.diskCheckResult != 0) {
        // The heading, then the result's text, in 1024 bytes (wsprintfA writes no more).
        char text[2048];
        FormatMessageText(text + 1024, s.diskCheckResult);
        wsprintfA(text, "%.1020s\n\n%s", GetListString(ListMessages, MessageCheckFailed), text + 1024);
        ShowMessage(text, MB_OK | MB_ICONINFORMATION);
    }
    if (s.diskCheckResult == 0) return true;
    ShowPageTexts(page);
    return false;
}

INT_PTR CALLBACK DirectoryPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonBack | ButtonNext | ButtonCancel);
        RemoveBackslash(s.installDir);
        SetDlgItemTextA(page, ControlDirEdit, s.installDir);
        AddBackslash(s.installDir);
        SetDlgItemTextA(page, ControlSpaceNeededLabel, GetListString(ListDirectory, DirectorySpaceNeededLabel));
        SetDlgItemTextA(page, ControlSpaceFreeLabel, GetListString(ListDirectory, DirectorySpaceFreeLabel));
        ShowSize(page, ControlSpaceNeeded, ChosenBytes());
        ShowFreeSpace(page);
        if (s.optionFlags & OptionAllowDirChange) {
            SetFocus(GetDlgItem(page, ControlDirEdit));
            // FALSE keeps the focus just set; the TRUE below lets the system choose the control.
            return FALSE;
        }
        SendDlgItemMessageA(page, ControlDirEdit, EM_SETREADONLY, TRUE, 0);
        EnableWindow(GetDlgItem(page, ControlBrowse), FALSE);
        return TRUE;
    }
    if (message != WM_COMMAND) return DefaultDialogHandler(page, message, wParam, lParam);

    int control = LOWORD(wParam);
    // Another mode word moves on without any check, to the components page too.
    const bool relaxed = s.modeWord != 0xFFFF;
    // Here typing does not reach installDir, and Back is left to the frame.
    if (relaxed && control != ControlBrowse && control != ControlNext) return DefaultDialogHandler(page, message, wParam, lParam);
    switch (control) {
    case ControlDirEdit:
        ReadDirectoryField(page);
        ShowFreeSpace(page);
        break;
    case ControlBrowse:
        ReadDirectoryField(page);
        BrowseForDirectory(page, s.installDir, GetListString(ListDirectory, PageTitle));
        RemoveBackslash(s.installDir);
        // A single-line edit field answers new text with EN_CHANGE, which comes back as
        // ControlDirEdit and refreshes the free space.
        SetDlgItemTextA(page, ControlDirEdit, s.installDir);
        break;
    case ControlBack:
        if (ScopePageShown()) {
            GoToPage(PageScope);
            return MarkHandled(page);
        }
        // For PageInformation the command stays unhandled: the default handler reports 0 and the
        // frame acts on Back itself.
        if (const int before = PageBeforeDirectory(); before != PageInformation) {
            GoToPage(before);
            return MarkHandled(page);
        }
        break;
    case ControlNext:
        // A refusal is marked handled without setting dialogResult, so RunPage keeps this page
        // open.
        if (!relaxed && !AcceptDirectory(page)) return MarkHandled(page);
        if (ComponentsPageShown()) {
            GoToPage(PageComponents);
            return MarkHandled(page);
        }
        break;
    default: break;
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

}  // namespace varnel
