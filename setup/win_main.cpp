// The setup program: the command line, the install data, then either the wizard or the silent
// installation.
//
// Exit codes: 0 installed; an InstallError or disk space result (9, 11, 15-22: the number of the
// message in list 6 that describes it); 15 also when the user left the wizard before the files
// were installed; 12 the installation stopped and its rollback left something behind, or (setup
// and uninstall program alike) a killed run's journal could not be undone, so nothing was done,
// or the recovery of a killed run skipped records it could not trust; 32 another setup or
// uninstall of the product is running (silently at once; the wizard asks Retry or Cancel); 36 a
// per-user installation of a font this Windows installs only for all users, 37 no folder for the
// user's programs (both before anything is written); 1 the
// setup file is damaged or incomplete; 2 the wizard's windows could not be created; 3 "/DEL"
// given to a setup, or uninstall data behind the setup image (the uninstall program is an image
// of its own: uninstall/uninstall_main.cpp); 26 a 64-bit product on a Windows that cannot run
// it, before anything is written; 33 installed, with a restart due that /NORESTART held back; 34
// a switch of the command line is unknown; 17 also when the log of /LOG= cannot be created.
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstring>

#include "format/file_entry.h"
#include "format/install_data.h"
#include "install/components.h"
#include "install/install_data_loader.h"
#include "install/install_scope.h"
#include "install/messages.h"
#include "install/protected_folders.h"
#include "install/release.h"
#include "install/rollback.h"
#include "install/run_lock.h"
#include "install/run_log.h"
#include "install/upgrade.h"
#include "setup/silent_install.h"
#include "start/command_line.h"
#include "start/entry.h"
#include "start/left_copies.h"
#include "win/code_page.h"
#include "win/data_location.h"
#include "win/file_io.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/restart_replace.h"
#include "win/shell_helpers.h"
#include "win/wow64.h"
#include "wizard/directory_page.h"
#include "wizard/wizard.h"

namespace varnel {

enum ExitCode : int {
    ExitInstalled = 0,
    ExitDamaged = 1,
    ExitNoWindows = 2,
    ExitUninstallUnavailable = 3,
};

// The one text the engine carries itself: with the install data unreadable there are no texts.
static void ReportDamaged(const char* setupPath, const char* why) {
    char text[1024];
    wsprintfA(text,
              "The setup file %s is damaged or incomplete, so Setup cannot continue.\n\n"
              "Please obtain a new copy of the setup files.\n\n(Details: %s.)",
              setupPath, why);
    g_hooks.messageBox(nullptr, text, "Setup", MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
}

// The setup program's own path. On NT it is opened, and its volumes are, by its wide name
// (dataFileWide), which reaches any folder; `path` is that name as the code page holds it, to
// show and to find the files beside the setup by: where the code page cannot name the folder,
// the folder's short name, else what the code page makes of it.
static bool OwnPath(char* path) {
    if (!IsWindowsNT()) {
        DWORD n = GetModuleFileNameA(nullptr, path, PathCapacity);
        return n && n < PathCapacity;
    }
    WCHAR* wide = g_state.dataFileWide;
    DWORD n = GetModuleFileNameW(nullptr, wide, PathUnits + 1);
    if (!n || n > PathUnits) {
        wide[0] = 0;
        return false;
    }
    if (PathFromWide(wide, path, PathCapacity)) return true;
    WCHAR shortName[PathUnits + 1];
    n = GetShortPathNameW(wide, shortName, PathUnits + 1);
    if (n && n <= PathUnits) PathFromWide(shortName, path, PathCapacity);
    return true;
}

// Where the process's code page is not UTF-8, a text of the install data that it cannot hold
// (found at load) or a folder of the run that it cannot name (the destination, the desktop, the
// Start menu's programs, TEMP, which takes the uninstall program's copy) stops the setup before
// anything is written: text 27 with the first, exit code 27; else 0.
static int RefuseUnnameable(bool silent) {
    InstallState& s = g_state;
    bool unnameable = s.unnameable;
    if (!unnameable && std::strchr(s.installDir, '?')) {  // no name holds one: the code page put it there
        unnameable = true;
        SetErrorFileName(s.installDir);
    }
    if (!unnameable && !ProcessTextIsUtf8() && IsWindowsNT()) {
        char folder[PathCapacity];
        static const uint8_t shellFolders[] = {CSIDL_DESKTOP, CSIDL_PROGRAMS};
        for (int csidl : shellFolders)
            if (!unnameable) ShellFolderPath(csidl, folder, &unnameable);
        WCHAR temp[PathUnits + 1];
        const DWORD n = unnameable ? 0 : GetTempPathW(PathUnits + 1, temp);
        if (n && n <= PathUnits && !PathFromWide(temp, folder, PathCapacity)) unnameable = true;
        if (unnameable) SetErrorFileName(folder);
    }
    if (!unnameable) return 0;
    if (!silent) ShowListMessage(ExitUnnameable, MB_OK | MB_ICONSTOP);
    return ExitUnnameable;
}

// /COMPONENTS=a,b: exactly the components named (ASCII letters in any case), and the fixed ones,
// which ChooseComponent keeps. A name the setup has no component of is ignored, as Inno Setup
// does, so that one command line serves versions that add or drop a component; the log names it.
static void ChooseListedComponents(const char* list) {
    for (uint32_t i = 0; i < ComponentCount(); ++i) ChooseComponent(i, false);
    while (*list) {
        char name[64];
        size_t n = 0;
        for (; *list && *list != ','; ++list)
            if (*list != ' ' && n + 1 < sizeof name) name[n++] = *list;
        name[n] = 0;
        if (*list) ++list;
        const int found = FindComponent(name);
        if (found >= 0) ChooseComponent(static_cast<uint32_t>(found), true);
        else if (n) LogLine("Component ignored: %s", name);
    }
}

// What the setup does; the loaded data is released by the caller, whichever way this ends.
static int Setup(HINSTANCE instance) {
    PassStubMarker();
    InstallState& s = g_state;
    CommandLine line;
    const char* arguments = CommandLineArguments(StrictCommandLine());
    ParseCommandLine(arguments, &line);
    s.modeWord = EngineModeWord();

    char setupPath[PathCapacity];
    if (!OwnPath(setupPath)) return ExitDamaged;
    char why[200];
    bool loaded = LoadInstallData(setupPath, EngineDataOffset(), why, sizeof why);
    if (loaded && !line.silent && !s.dialogTemplates) {
        lstrcpynA(why, "it holds no wizard pages", sizeof why);
        loaded = false;
    }
    if (!loaded) {
        if (!line.silent) ReportDamaged(setupPath, why);
        return ExitDamaged;
    }
    // The log is asked for first, so that it records every refusal below.
    if (!line.help && line.log[0] && (line.tooLong || !OpenRunLog(line.log, "Setup", arguments))) {
        SetErrorFileName(line.log);
        if (!line.silent) ShowListMessage(ErrorCreateFailed, MB_OK | MB_ICONSTOP);
        return ErrorCreateFailed;
    }
    int answered;
    if (AnswerSwitches(line, &answered)) return answered;
    s.noRestart = line.noRestart;
    if (const int refused = RefuseUnnameable(line.silent)) return refused;
    // The uninstall program is an image of its own (uninstall/uninstall_main.cpp).
    if (line.uninstall || (s.optionFlags & OptionUninstaller)) return ExitUninstallUnavailable;
    // A 64-bit product needs a Windows that runs x64 programs, where this 32-bit program reaches
    // the 64-bit system folder: checked before anything is written.
    if ((s.optionFlags & OptionX64) && !RunsX64Programs(ReadMachineFacts())) {
        if (!line.silent) ShowListText(ExitNeeds64BitWindows, MB_OK | MB_ICONINFORMATION);
        return ExitNeeds64BitWindows;
    }
    // For whom the product is installed decides every place below, the journal's included.
    if (const int refused = DecideScope(line.scopeWish)) {
        if (!line.silent) ShowListMessage(refused, MB_OK | MB_ICONSTOP);
        return refused;
    }
    // One run of the product at a time; a run of it that was killed is undone before anything
    // else touches its files (judged against the folder of the installation registered now),
    // and while any of it is left, nothing else is done.
    FindInstalledProduct();
    const int begun = BeginRun(line.silent);
    if (begun) return begun;
    s.shutdownPrivilegeNeeded = IsWindowsNT();
    RemoveLeftUninstallCopies();
    // A folder given on the command line is checked before anything is written.
    if (line.directoryTooLong) return TellUnusableFolder(line.directory, line.silent);
    if (line.directoryGiven)
        if (const int refused = TakeInstallFolder(line.directory, line.silent)) return refused;
    FindInstalledProduct();
    // The command line's choice of components replaces the one the earlier installation presets.
    if (line.componentsGiven) ChooseListedComponents(line.components);

    int code;
    if (line.silent) {
        code = RunSilentInstall(line.directoryGiven ? line.directory : nullptr);
    } else {
        if (line.directoryGiven) SetPath(s.installDir, line.directory);
        NeedCom(true);
        if (RefuseDowngrade()) {
            code = ExitNewerInstalled;
        } else if (!CreateWizardWindows(instance)) {
            code = ExitNoWindows;
        } else {
            bool finished = RunPageSequence();
            DestroyWizardWindows();
            code = RunOutcome(static_cast<int>(s.installError));
            if (!code && !finished) code = ErrorCancelled;
            if (!code) LaunchAfterWizard();
        }
    }
    EndCom();
    // A restart that the run needs and the command line held back is the caller's to arrange.
    if (code == ExitInstalled && s.restartNeeded && s.noRestart) code = ExitRestartHeldBack;
    return code;
}

int ProgramMain(HINSTANCE instance) {
    const int code = Setup(instance);
    CloseRunLog(code);
    ReleaseLoadedData();
    return code;
}

}  // namespace varnel
