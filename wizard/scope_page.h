// The scope page (page 8): "for all users of this computer" or "only for me", shown before the
// directory page of a setup whose scope is "choose".
#pragma once
#include <windows.h>

namespace varnel {

// The setup lets the user choose its scope, so the scope page comes before the directory page.
bool ScopePageShown();
// The first page of choosing where to install: the scope page when it is shown, else the directory page.
int FirstFolderPage();

// Radio buttons 1001 (all users, list 10 text 2) and 1002 (only for me, text 3 with the user's
// name), preset to the scope the run has decided. The all-users choice is greyed and line 1003
// (text 4) says that an administrator is needed when the run has no administrator's rights;
// only-for-me is greyed where the setup's files need all users. Next takes a changed choice as
// the /ALLUSERS or /CURRENTUSER switch would (the default folder and the installation looked
// for follow it) and goes on to the directory page; Back goes to the page before the directory.
INT_PTR CALLBACK ScopePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace varnel
