// The uninstaller's windows: its messages (texts of list 8) and its progress window, a small
// captioned window with a label, the path being removed and a bar. Built with CreateWindowExA,
// so it needs no dialog template.
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/ui_contract.h"  // UninstallText

namespace varnel {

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
