#include "ui/progress_display.h"

#include <windows.h>

#include "data/install_state.h"

namespace varnel {

static void RepaintProgress() {
    if (g_state.pageWindow) InvalidateRect(g_state.pageWindow, nullptr, FALSE);
}

void SetProgressFile(const char* path) {
    lstrcpynA(g_state.progressFile, path, PathSize);
    RepaintProgress();
}

void SetProgressPercent(uint32_t percent) {
    g_state.progressPercent = percent > 100 ? 100 : percent;
    RepaintProgress();
}

}  // namespace varnel
