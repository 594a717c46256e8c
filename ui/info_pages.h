// The wizard pages that mostly show texts: welcome (page 0), information (1), ready (3) and the
// web link page (6).
#pragma once
#include <windows.h>

namespace varnel {

// Next goes to page 2 directly when the information page has no text (list 1 text 1 empty).
INT_PTR CALLBACK WelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK InfoPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Shows list 3 text 2 with the destination directory; Next asks list 6 text 7 when the disk space
// check found write-protected files (No stays).
INT_PTR CALLBACK ReadyPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Only Cancel is enabled, without a question. Its control 1005 gives the caption; 1006 opens the
// product's web page (product text 2); any other command ends the page with its identifier.
INT_PTR CALLBACK WebLinkPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The web page address of the product (product text 2 of the install data; "" when none).
const char* ProductWebAddress();

}  // namespace varnel
