// The components page (page 9): which components of the product to install, shown after the
// directory page of a setup that has components.
#pragma once
#include <windows.h>

namespace varnel {

// The setup has components, so the components page follows the directory page and the disk
// space check waits for its Next.
bool ComponentsPageShown();

// List box 1023 holds a row per component: a check box, its title and the space its files take
// (format/byte_size.h). A click on a row or the space bar on the row in focus checks or clears it;
// a fixed component stays checked (its box greyed). Control 1001 shows the description of the
// row under the mouse, else of the row in focus (list 11 text 2 while there is neither); 1016 the
// space the chosen components need and 1019 the space free on the destination drive, as the
// directory page shows them. Next runs the disk space check of the directory page and goes on to
// the ready page; Back returns to the directory page.
INT_PTR CALLBACK ComponentsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace varnel
