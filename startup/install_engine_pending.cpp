// Stand-in for the installation engine while its branch has not been merged: the wizard runs
// through its pages and installs nothing. Built only when cmake/engine-install.cmake is absent.
#include "data/file_io.h"
#include "data/install_state.h"
#include "data/path_edit.h"
#include "ui/dialog_runner.h"
#include "ui/install_engine.h"

namespace varnel {

int InstallNextFile() { return 0; }

void CompletionPass() {
    FileClose(g_state.dataFile);
    g_state.dataFile = INVALID_HANDLE_VALUE;
    g_state.extracting = 0;
    if (g_state.modeWord == 0xFFFF) GoToPage(5);
}

int CheckDiskSpace() { return 0; }

int ResolveDestination(FileEntry* entry) {
    SetPath(g_state.destinationPath, g_state.installDir);
    AppendToPath(g_state.destinationPath, EntryString(entry, StringRelativeName));
    return 0;
}

}  // namespace varnel
