// The uninstaller's windows: its messages (texts of list 8) and its progress window, a small
// captioned window with a label, the path being removed and a bar. Built with CreateWindowExA,
// so it needs no dialog template.
#pragma once
#include <windows.h>

#include <cstdint>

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

// The caption of the uninstaller's windows: text 0 of list 8, else the setup's caption.
const char* UninstallCaption();

// Shows text `number` of list 8 in a message box with `style` (owned by the progress window
// while it is open). An empty text shows nothing and answers Yes (or OK).
int TellUninstall(int number, UINT style);

// Asks whether a shared file that no installation counts any more goes ("%s" is its path); true
// (remove) when the question text is empty or holds no "%s".
bool AskRemoveShared(const char* path);

// Shows the window, centred on the screen. False when it cannot be created (the removal goes on
// without it).
bool OpenUninstallProgress(const char* caption, const char* label);
// Shows `path` and `percent` (0..100) and lets the window repaint. Does nothing when closed.
void SetUninstallProgress(const char* path, uint32_t percent);
void CloseUninstallProgress();
// The window while it is open (owner of the uninstaller's message boxes), else null.
HWND UninstallProgressWindow();

}  // namespace varnel
