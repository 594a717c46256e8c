// The wizard pages that mostly show texts: welcome (page 0), information (1), ready (3), the
// web link page (6) and the license page (7).
#pragma once
#include <windows.h>

namespace varnel {

// Next goes to the license page when the setup has a license text, else, when the information
// page has no text (list 1 text 1 empty), directly to the scope page or the directory page.
INT_PTR CALLBACK WelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Opens with the focus on Next (nothing of the text selected), which leads to the scope page when
// it is shown; Back returns to the license page when there is one.
INT_PTR CALLBACK InfoPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The license text (licenseText) in read-only box 1020, with "I accept" (1002) and "I do not
// accept" (1003) from list 9 texts 3 and 4. Next is enabled only while 1002 is chosen
// (licenseAccepted, kept when the user comes back) and goes on to the information page (or the
// scope or directory page when that is empty); Back returns to the welcome page.
INT_PTR CALLBACK LicensePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Shows list 3 text 2 with the destination directory and, when some file's desktop shortcut is
// optional, check box 1021 (list 3 text 5) for all of them (desktopChecked); Next asks list 6
// text 7 when the disk space check found write-protected files (No stays); Back returns to the
// components page when it is shown.
INT_PTR CALLBACK ReadyPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Only Next is enabled, labelled Finish (list 7 text 4). Its control 1005 gives the caption; 1006
// opens the product's web page (product text 2); any other command ends the page with its
// identifier.
INT_PTR CALLBACK WebLinkPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The setup has a license text, so the license page follows the welcome page.
bool LicensePageShown();
// The page before the scope or directory page: information, license or welcome.
int PageBeforeDirectory();

// The web page address of the product (product text 2 of the install data; "" when none).
const char* ProductWebAddress();

}  // namespace varnel
