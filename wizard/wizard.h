// The wizard run: the background window and the frame, the page sequence, and what follows it.
#pragma once
#include <windows.h>

#include "install/front_end.h"

namespace varnel {

// The wizard's front end: its windows own the questions, its progress page shows the progress,
// and the finish page follows the installation; a cancel at a step's question ends the page.
// CreateWizardWindows puts it in g_frontEnd.
extern const FrontEnd WizardFrontEnd;

// Registers VarnelClass, creates the background window over the whole screen (shown maximised)
// and the frame dialog from template 0, centred on the screen. False when either cannot be made.
bool CreateWizardWindows(HINSTANCE instance);
void DestroyWizardWindows();

// Runs the pages from page 0: result 1 moves on from currentPage, 1007 goes back, 2 leaves.
// After a successful finish page, the web link page follows when the product names a web page.
// Returns true when the finish page was reached (the installation ran).
bool RunPageSequence();

// After a successful installation: starts runEntry's program when runChecked is set, then acts
// on actionEntry (started without asking). A screen saver (".scr") is handed to the display
// settings ("rundll32 desk.cpl,InstallScreenSaver"); any other file is started with its folder as
// the working directory. Neither is waited for; failures are not reported.
void LaunchAfterWizard();

}  // namespace varnel
