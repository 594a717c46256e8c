// Removing an installation: what the uninstall log of the installed uninstall program names.
#pragma once
#include <windows.h>

#include <cstdint>

#include "install/uninstall_log_reader.h"

namespace varnel {

// Exit codes of the uninstaller (also for /S).
enum UninstallExit : int {
    UninstallExitOk = 0,
    UninstallExitDamaged = 1,    // the uninstall data or its log cannot be used: nothing removed
    UninstallExitDeclined = 2,   // the user said No: nothing removed
    UninstallExitPartly = 3,     // entries were skipped as unsafe, or could not be removed
    UninstallExitStartFailed = 4,  // the private copy could not be made or started, or it ended
                                   // without reporting, or it could not create the log of /LOG=
    UninstallExitRestart = 5,    // removed; files in use go at the next restart
};

// Tally of a removal.
struct UninstallOutcome {
    uint32_t removed;     // files and shortcuts deleted (or found already gone)
    uint32_t atRestart;   // in use: deleted at the next restart
    uint32_t sharedKept;  // shared files still counted by other installations (count decremented)
    uint32_t skipped;     // log entries refused as unsafe
    uint32_t failed;      // entries or registry items that could not be removed
    char firstProblem[PathCapacity];  // the first skipped or failed path
};

// Called after each entry with the path acted on and the percentage done (0..100).
typedef void (*UninstallProgressFunction)(const char* path, uint32_t percent);

// How a removal changes the computer. The uninstall program acts directly (DirectRemoval). A
// setup that installs the product into another folder removes the earlier installation under
// its own journal (install/upgrade.h), so that a run that stops brings it back: each file goes to
// a backup that the commit deletes, and each value and INI entry is journaled; a key goes only
// once its values have gone so (the rollback makes a key again to give a value back). The
// folders stay: they are emptied only once the commit has deleted the backups
// (RemoveEmptyFoldersOf).
struct RemovalActions {
    int (*removeFile)(const char* path);  // as DeleteFileOrAtRestart
    LONG (*setValue)(HKEY root, const char* key, const char* name, DWORD type, const void* data, DWORD size);
    LONG (*deleteValue)(HKEY root, const char* key, const char* name);
    // WritePrivateProfileString of `text` (null: the entry goes), written out to the disk.
    bool (*writeIni)(const char* file, const char* section, const char* key, const char* text);
    bool direct;
};
extern const RemovalActions DirectRemoval;

struct UninstallOptions {
    bool silent;                              // no questions: shared files at count 0 are removed
    UninstallProgressFunction progress;       // may be null
    const RemovalActions* actions = nullptr;  // null: DirectRemoval
    // Null: everything the log names. Else one byte per entry of the log (files, shortcuts,
    // registry values, INI entries, in that order): only those not 0 are removed, and the
    // directory value and INI entry, the folders, the log and the uninstall key stay.
    const uint8_t* only = nullptr;
};

// The actions of the removal in progress (DirectRemoval outside one).
const RemovalActions& ActiveRemoval();

// Undoes everything the log names: files (DllUnregisterServer first for self-registering
// modules; SharedDLLs counts decremented and the file removed only at 0; fonts taken out of the
// system and their Fonts value deleted), desktop and program-group shortcuts, their folders when
// empty, the directory's registry value and INI entry when they still hold the installation
// directory, then the log's file beside the program (logPath) and the uninstall key. The
// uninstall program itself is left alone (it is running, or its caller deletes it): see
// RemoveEmptyInstallFolders.
void RemoveInstallation(const UninstallData* data, const UninstallOptions* options, UninstallOutcome* outcome);

// The folders of the files and shortcuts of the log left empty, deepest first, as the removal
// removes them (for a removal that left them: once the files are gone).
void RemoveEmptyFoldersOf(const UninstallData* data);

// Deletes a file now, or, when it is in use, at the next restart. 0 deleted (or already gone),
// 1 scheduled for the restart, -1 neither.
int DeleteFileOrAtRestart(const char* path);

// The uninstaller's exit code for an outcome.
int UninstallExitCode(const UninstallOutcome* outcome);

// Counts a problem and keeps the first path that had one for the outcome's message.
void NoteProblem(UninstallOutcome* outcome, const char* path);

}  // namespace varnel
