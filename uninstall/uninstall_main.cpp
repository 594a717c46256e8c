// The uninstall program: an image of its own, which the builder packs into the install data as
// the product's UNINST.EXE with the uninstall data appended (docs/format.md). Its two stages are
// in uninstall/uninstall_launch.h; exit codes are UninstallExit (uninstall/removal.h).
#include <windows.h>

#include "data/data_location.h"
#include "data/file_io.h"
#include "data/install_state.h"
#include "format/install_data.h"
#include "engine/rollback.h"
#include "startup/command_line.h"
#include "startup/entry.h"
#include "startup/install_data_loader.h"
#include "system/release.h"
#include "ui/messages.h"
#include "uninstall/uninstall_launch.h"

namespace varnel {

int ProgramMain(HINSTANCE) {
    PassStubMarker();
    // A killed run of this product is undone before the uninstaller looks at its files; while
    // any of it is left, nothing else is done. Data that does not load is left to the
    // uninstaller, which reports it in its own words.
    char self[PathSize], why[200];
    DWORD n = GetModuleFileNameA(nullptr, self, PathSize);
    if (n && n < PathSize && EngineDataOffset() && LoadInstallData(self, EngineDataOffset(), why, sizeof why) &&
        (g_state.optionFlags & OptionUninstaller) && !RecoverInterruptedRun()) {
        CommandLine line;
        ParseCommandLine(CommandLineArguments(GetCommandLineA()), &line);
        if (!line.silent) {
            char text[1024];
            SetErrorFileName(g_state.undoLeft);
            FormatMessageText(text, ErrorUndoIncomplete);
            ShowMessage(text, MB_OK | MB_ICONSTOP);
        }
        ReleaseLoadedData();
        return ErrorUndoIncomplete;
    }
    int code = RunUninstaller(CommandLineArguments(GetCommandLineA()));
    ReleaseLoadedData();
    return code;
}

}  // namespace varnel
