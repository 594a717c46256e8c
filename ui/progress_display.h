// The progress display of the progress page: the file being installed, a bar and the percentage.
// The installation engine reports through SetProgressFile and SetProgressPercent, which need no
// window: they keep the values (g_state.progressFile, progressPercent) and repaint the display
// of the page bound by InitProgressDisplay.
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

// Binds the display to the progress page and clears it; the display occupies the page's control
// 1013 (an invisible placeholder), or a band under control 1001 when the template has none.
void InitProgressDisplay(HWND page);
// Draws the display during the page's WM_PAINT (dc from BeginPaint).
void PaintProgressDisplay(HWND page, HDC dc);

// Keeps the path (cut to fit) for the display and repaints it.
void SetProgressFile(const char* path);
// Keeps the percentage (above 100 is shown as 100) and repaints the display.
void SetProgressPercent(uint32_t percent);

// The text the display shows for a percentage: decimal digits and a percent sign ("42%").
void FormatPercent(uint32_t percent, char* text);

}  // namespace varnel
