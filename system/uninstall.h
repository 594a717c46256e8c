// Undoing an installation: what the uninstall log of the installed uninstall program names.
//
// The uninstall program (the "original", in the installation directory) carries its own install
// data and, behind it, the record chain (docs/format.md). LoadUninstallProgram reads the whole
// file, checks the install data and the complete chain, and loads the blocks that the removal
// needs; RemoveInstallation then acts on the log. Nothing is removed unless the chain is valid.
//
// Safety: every path acted on is built from a log entry and checked after the system has put it
// in its canonical form. An entry inside the installation directory (folder "." or ".\Sub")
// must stay inside it; an entry with a full folder must lie in a folder that an installation
// writes to (the installation directory, the Windows, system or fonts directory, the desktop or
// the Start menu). Anything else (a ".." component, another drive, a name holding a separator)
// is skipped and counted, never followed. Folders are removed only when empty, deepest first,
// and never a drive root or a folder of the system or the shell.
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/install_data.h"
#include "format/uninstall_log.h"

namespace varnel {

// Texts of list 8, the uninstaller's own (docs/format.md).
enum UninstallText : int {
    UninstallTitle = 0,        // caption of the uninstaller's windows
    UninstallConfirm = 1,      // question before anything is removed (Yes removes)
    UninstallProgressText = 2, // label of the progress window
    UninstallDone = 3,         // everything was removed
    UninstallPartly = 4,       // something stayed behind
    UninstallDamaged = 5,      // the log is damaged or missing: nothing removed
    UninstallSharedQuestion = 6,  // "%s": a shared file no longer counted; Yes removes it
    UninstallRestart = 7,      // files in use wait for the next restart (optional)
};

// Exit codes of the uninstaller (also for /S).
enum UninstallExit : int {
    UninstallExitOk = 0,
    UninstallExitDamaged = 1,    // the uninstall data or its log cannot be used: nothing removed
    UninstallExitDeclined = 2,   // the user said No: nothing removed
    UninstallExitPartly = 3,     // entries were skipped as unsafe, or could not be removed
    UninstallExitStartFailed = 4,  // the private copy could not be made or started, or it ended
                                   // without reporting
    UninstallExitRestart = 5,    // removed; files in use go at the next restart
};

// What the uninstall program carries, read from its file.
struct UninstallData {
    uint8_t* file;        // the whole file (AllocBuffer)
    uint32_t fileSize;
    uint32_t chainOffset; // file offset of the record chain
    UninstallChain chain;
    uint32_t optionFlags;
    uint32_t dirRegRoot;
    // Loaded blocks (AllocBuffer; null when the block is absent). Texts are NUL-terminated.
    char* dirRegKey;
    char* dirRegValue;
    char* dirIniFile;
    char* dirIniSection;
    char* dirIniKey;
    uint8_t* texts6;      // list 6 (caption of the setup) and list 8, as loaded
    uint8_t* texts8;
    char programPath[MAX_PATH];  // the uninstall program, canonical full path
    char installDir[MAX_PATH];   // derived from it, without a trailing backslash
};

// Reads and checks `programPath`: the DataLocationRecord found in the file, the install data
// (which must be an uninstall program's), the record chain (which must hold a log), and the
// installation directory (the program's path less the name that the UninstallDataRecord gives).
// On failure returns false with `error` saying why; `data` holds nothing to release then.
bool LoadUninstallProgram(const char* programPath, UninstallData* data, FormatError* error);
void ReleaseUninstallData(UninstallData* data);

// Tally of a removal.
struct UninstallOutcome {
    uint32_t removed;     // files and shortcuts deleted (or found already gone)
    uint32_t atRestart;   // in use: deleted at the next restart
    uint32_t sharedKept;  // shared files still counted by other installations (count decremented)
    uint32_t skipped;     // log entries refused as unsafe
    uint32_t failed;      // entries or registry items that could not be removed
    char firstProblem[MAX_PATH];  // the first skipped or failed path
};

// Called after each entry with the path acted on and the percentage done (0..100).
typedef void (*UninstallProgressFunction)(const char* path, uint32_t percent);

struct UninstallOptions {
    bool silent;                        // no questions: shared files at count 0 are removed
    UninstallProgressFunction progress; // may be null
};

// Undoes everything the log names: files (DllUnregisterServer first for self-registering
// modules; SharedDLLs counts decremented and the file removed only at 0; fonts taken out of the
// system and their Fonts value deleted), desktop and program-group shortcuts, their folders when
// empty, the directory's registry value and INI entry when they still hold the installation
// directory, and the uninstall key. The uninstall program itself is left alone (it is running,
// or its caller deletes it): see RemoveEmptyInstallFolders.
void RemoveInstallation(const UninstallData* data, const UninstallOptions* options, UninstallOutcome* outcome);

// Removes the folder of `path` and its parents while they are empty, up to and including the
// installation directory. Used after the uninstall program itself has been deleted; with
// `atRestart` (the program goes at the next restart) the folders are scheduled to go after it.
void RemoveEmptyInstallFolders(const UninstallData* data, const char* path, bool atRestart);

// Deletes a file now, or, when it is in use, at the next restart. 0 deleted (or already gone),
// 1 scheduled for the restart, -1 neither.
int DeleteFileOrAtRestart(const char* path);

// The uninstaller's exit code for an outcome.
int UninstallExitCode(const UninstallOutcome* outcome);

// True for a folder that is never removed: a drive root, the Windows, system or fonts folder,
// Program Files or a folder of the shell (desktop, Start menu, Programs, Startup, ...).
bool IsProtectedFolder(const char* folder);

}  // namespace varnel
