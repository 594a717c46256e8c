#include "install/front_end.h"

#include "win/install_state.h"

namespace varnel {

FrontEnd g_frontEnd;

namespace {

void ProgressChanged() {
    if (g_frontEnd.progressChanged) g_frontEnd.progressChanged();
}

}  // namespace

void SetProgressFile(const char* path) {
    lstrcpynA(g_state.progressFile, path, PathCapacity);
    ProgressChanged();
}

void SetProgressPercent(uint32_t percent) {
    g_state.progressPercent = percent > 100 ? 100 : percent;
    ProgressChanged();
}

}  // namespace varnel
