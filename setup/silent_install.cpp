#include "install/data_stream.h"
#include "setup/silent_install.h"

#include "install/completion.h"
#include "install/disk_check.h"
#include "install/install_scope.h"
#include "install/journal.h"
#include "install/rollback.h"
#include "install/upgrade.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "wizard/directory_page.h"
#include "wizard/progress_page.h"

namespace varnel {

int WINAPI SilentAnswer(HWND, LPCSTR, LPCSTR, UINT style) {
    static const uint8_t buttons[][3] = {  // dialog box command ids, all below 256
        {IDOK, 0, 0},                  // MB_OK
        {IDCANCEL, IDCANCEL, 0},       // MB_OKCANCEL: see above
        {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
        {IDYES, IDNO, 0},              // MB_YESNO
        {IDRETRY, IDCANCEL, 0},        // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE},  // MB_CANCELTRYCONTINUE
    };
    UINT type = style & MB_TYPEMASK;
    if (type >= sizeof buttons / sizeof buttons[0]) return IDOK;
    UINT index = (style & MB_DEFMASK) >> 8;
    const uint8_t* row = buttons[type];
    if (index > 2 || !row[index]) index = 0;
    return row[index];
}

int RunSilentInstall(const char* directory) {
    InstallState& s = g_state;
    g_hooks.messageBox = SilentAnswer;
    if (RefuseDowngrade()) return ExitNewerInstalled;  // before anything is written
    // The scope was decided before /COMPONENTS= chose: a font chosen so may not fit it.
    if (const int refused = RefuseUserFonts()) return refused;
    if (directory && directory[0]) SetPath(s.installDir, directory);
    // The folder offered by the setup is checked as one given with /D= is.
    if (const int refused = TakeInstallFolder(s.installDir, true)) return refused;
    AskRemoveEarlier();
    // Everything from here on is journaled: the folder made for the installation too. Each stop
    // from here on goes through the run's outcome: a rollback that leaves something is 12.
    if (!OpenJournal()) return RunOutcome(static_cast<int>(s.installError));
    // As the directory page does when its creation question is answered Yes.
    AddBackslash(s.installDir);
    JournaledCreateDirectoryPath(s.installDir, &s.createdLevels);
    RemoveBackslash(s.installDir);
    SetPath(s.createdDir, s.installDir);  // the log names the folders made above it
    if (!s.installDir[0] || EnterDirectory(s.installDir) != 0) {
        SetErrorFileName(s.installDir);
        RollBackRun();
        return RunOutcome(ErrorCreateFailed);
    }
    AddBackslash(s.installDir);
    int space = CheckDiskSpace();
    if (space != 0) {
        RollBackRun();
        return RunOutcome(space);
    }
    if (PrepareUpgrade() && BeginExtraction())
        InstallRemainingFiles();
    else
        CompletionPass();
    return RunOutcome(static_cast<int>(s.installError));
}

}  // namespace varnel
