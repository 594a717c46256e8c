#include "wizard/scope_page.h"

#include "format/dialog_templates.h"
#include "format/install_data.h"
#include "install/install_scope.h"
#include "install/messages.h"
#include "install/upgrade.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "wizard/dialog_defaults.h"
#include "wizard/dialog_runner.h"
#include "wizard/info_pages.h"
#include "wizard/page_setup.h"

namespace varnel {

bool ScopePageShown() { return g_state.installScope == ScopeChoose; }

int FirstFolderPage() { return ScopePageShown() ? PageScope : PageDirectory; }

// Next: a changed choice decides the scope anew; false when the run cannot install so (the
// message shown), and the page stays.
static bool AcceptScope(HWND page) {
    InstallState& s = g_state;
    const bool perUser = IsDlgButtonChecked(page, ControlScopeOnlyMe) == BST_CHECKED;
    if (perUser == s.perUser) return true;
    // Only a per-user choice is refused (exit codes 36 and 37 of a silent run): all users again.
    const int refused = DecideScope(perUser ? WishCurrentUser : WishAllUsers);
    if (refused) {
        ShowListMessage(refused, MB_OK | MB_ICONSTOP);
        DecideScope(WishAllUsers);
        CheckRadioButton(page, ControlScopeAllUsers, ControlScopeOnlyMe, ControlScopeAllUsers);
    }
    FindInstalledProduct();
    return !refused;
}

INT_PTR CALLBACK ScopePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonBack | ButtonNext | ButtonCancel);
        char name[257];  // UNLEN + 1
        DWORD size = sizeof name;
        if (!GetUserNameA(name, &size)) name[0] = 0;
        char text[1024];  // wsprintfA writes no more
        wsprintfA(text, GetListString(ListScope, ScopeOnlyMe), name);
        SetDlgItemTextA(page, ControlScopeOnlyMe, text);
        // No self-elevation: a run without an administrator's rights installs for the user.
        const bool admin = g_hooks.runsElevated();
        EnableWindow(GetDlgItem(page, ControlScopeAllUsers), admin);
        ShowWindow(GetDlgItem(page, ControlText3), admin ? SW_HIDE : SW_SHOW);
        EnableWindow(GetDlgItem(page, ControlScopeOnlyMe), UserScopePossible());
        CheckRadioButton(page, ControlScopeAllUsers, ControlScopeOnlyMe, s.perUser ? ControlScopeOnlyMe : ControlScopeAllUsers);
        FocusNext();
        return FALSE;
    }
    if (message == WM_COMMAND) {
        if (LOWORD(wParam) == ControlNext) {
            if (AcceptScope(page)) GoToPage(PageDirectory);
            return MarkHandled(page);
        }
        if (LOWORD(wParam) == ControlBack) {
            GoToPage(PageBeforeDirectory());
            return MarkHandled(page);
        }
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

}  // namespace varnel
