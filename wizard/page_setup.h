// The preparation every wizard page shares: placing it in the frame, the captions, the texts of
// its controls 1000-1003, the frame's button labels and which buttons are enabled.
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

// Called from the page's WM_INITDIALOG before its own preparation: pageWindow = page, placed at
// the frame's control 1006 (without a frame picture: widened to the left over the picture area
// 1011, its full-width controls with it), captions from the page's list (PageTextList) text 0 and list 6 text 0, controls
// 1000-1003 from texts 1-4, the buttons labelled from list 7 texts 0-2, and EnableNavButtons
// (mask, plus NoCancelConfirm when modeWord is not 0xFFFF).
void SetupPage(HWND page, uint32_t mask);

// The text list of page `page`: its own number, but list 9 for the license page (7), 10 for the
// scope page (8) and 11 for the components page (9), since list 7 holds the button labels, list 8
// the uninstall program's texts and list 9 the license page's.
int PageTextList(int page);

// Keeps the whole mask in buttonMask and enables Back (1007), Next (1) and Cancel (2) of the
// frame by its bits 1, 2 and 4.
void EnableNavButtons(uint32_t mask);

// Button code 1 Back, 2 Next, 4 Cancel takes text `text` of list 7; other codes do nothing.
void SetNavButtonLabel(uint32_t code, int text);

// The frame control of button code 1 (Back, 1007), 2 (Next, 1) or 4 (Cancel, 2); 0 for any other.
int NavButtonControl(uint32_t code);

// Controls 1000-1003 of the page take texts 1-4 of the current page's list.
void ShowPageTexts(HWND page);

// Puts the focus on the frame's Next button, as the pages that should not select a text do.
void FocusNext();

}  // namespace varnel
