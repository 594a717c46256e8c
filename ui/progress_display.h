// The progress display of the progress page: the file being installed and the percentage done.
// The installation engine reports through SetProgressFile and SetProgressPercent; the page paints.
#pragma once
#include <cstdint>

namespace varnel {

// Keeps the path (cut to fit) for the display and repaints the page.
void SetProgressFile(const char* path);
// Keeps the percentage (above 100 is shown as 100) and repaints the page.
void SetProgressPercent(uint32_t percent);

}  // namespace varnel
