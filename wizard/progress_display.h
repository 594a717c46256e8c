// The progress display of the progress page: the file being installed, a bar and the percentage.
// The installation engine reports through SetProgressFile and SetProgressPercent
// (install/front_end.h), which keep the values (g_state.progressFile, progressPercent); the
// wizard's front end repaints the display of the page bound by InitProgressDisplay.
#pragma once
#include <windows.h>

#include <cstdint>

#include "install/front_end.h"  // Proportion

namespace varnel {

// Binds the display to the progress page and clears it; the display occupies the page's control
// 1013 (an invisible placeholder), or a band under control 1001 when the template has none.
void InitProgressDisplay(HWND page);
// Draws the display during the page's WM_PAINT (dc from BeginPaint).
void PaintProgressDisplay(HWND page, HDC dc);

// The text the display shows for a percentage: decimal digits and a percent sign ("42%"); its
// length.
int FormatPercent(uint32_t percent, char* text);

// Repaints the display of the bound page (g_frontEnd.progressChanged of the wizard).
void RepaintProgressDisplay();

}  // namespace varnel
