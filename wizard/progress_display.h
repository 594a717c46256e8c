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

// The text the display shows for a percentage: decimal digits and a percent sign ("42%"); its
// length.
int FormatPercent(uint32_t percent, char* text);

// value * factor / divisor, for a result that fits 32 bits (a share of a whole, a side scaled to
// fit): on x86 one multiply and one divide, where the 64-bit division of C++ links the runtime's
// division helpers into the images.
inline uint32_t Proportion(uint32_t value, uint32_t factor, uint32_t divisor) {
#if defined(__i386__)
    uint32_t quotient, remainder;
    __asm__("mull %3\n\tdivl %4" : "=a"(quotient), "=&d"(remainder) : "a"(value), "rm"(factor), "rm"(divisor) : "cc");
    return quotient;
#else
    return static_cast<uint32_t>(static_cast<uint64_t>(value) * factor / divisor);
#endif
}

}  // namespace varnel
