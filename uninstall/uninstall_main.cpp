// The uninstall program: an image of its own, which the builder packs into the install data as
// the product's UNINST.EXE with the uninstall data appended (docs/format.md). Its two stages are
// in uninstall/uninstall_launch.h; exit codes are UninstallExit (install/removal.h).
#include <windows.h>

#include "format/install_data.h"
#include "install/install_data_loader.h"
#include "install/messages.h"
#include "install/release.h"
#include "install/run_log.h"
#include "start/command_line.h"
#include "start/entry.h"
#include "uninstall/uninstall_launch.h"
#include "win/data_location.h"
#include "win/file_io.h"
#include "win/install_state.h"

namespace varnel {

int ProgramMain(HINSTANCE) {
    PassStubMarker();
    // The program's own install data: its texts, and what a killed run's journal is judged
    // against (the private copy takes the lock and recovers such a run: uninstall_launch.h). Data
    // that does not load is left to the uninstaller, which reports it in its own words.
    char self[PathCapacity], why[200];
    if (OwnProgramPath(self) && EngineDataOffset()) LoadInstallData(self, EngineDataOffset(), why, sizeof why);
    // Texts that the process's code page cannot hold could not name what is to be removed.
    int code = g_state.unnameable ? int{ExitUnnameable} : RunUninstaller(CommandLineArguments(GetCommandLineA()));
    CloseRunLog(code);
    ReleaseLoadedData();
    return code;
}

}  // namespace varnel
