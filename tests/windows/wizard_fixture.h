// Shared pieces of the wizard and start-up tests: the builder's default templates and texts
// loaded into the install state, the wizard's windows, scripted button presses, and stand-ins
// for the installation engine whose calls the tests count. Message boxes and the drive are
// the test hooks' (tests/support/hooks.h).
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hooks.h"
#include "win/install_state.h"
#include "wizard/wizard_state.h"

namespace wtest {

// The installation engine as the pages see it.
struct EngineScript {
    int files = 0;              // InstallNextFile returns 1 this many times, then 0
    int installCalls = 0;
    int cancelAt = 0;           // the call that posts a press of Cancel to the frame (0 = none)
    int completionCalls = 0;
    int diskResult = 0;         // CheckDiskSpace's answer
    int diskCalls = 0;
};
extern EngineScript g_engine;

using TextOverrides = std::map<std::pair<int, int>, std::string>;

// A fresh install state with the builder's default texts (product "Hello", with the overrides),
// its default templates, a file list of the given sizes, and the test hooks with 100000 KB free. Creates the
// background window and the frame when `windows` is set.
void LoadWizard(const TextOverrides& texts = {}, const std::vector<uint32_t>& fileSizes = {}, bool windows = true);
// Destroys the windows and releases what LoadWizard loaded.
void UnloadWizard();

// A page shown by RunPage while a timer presses the frame's buttons: `presses` are control ids
// sent as WM_COMMAND to the frame, one per page that appears (0 = press nothing on that page).
// Returns the pages in the order they appeared.
std::vector<int> RunSequence(const std::vector<int>& presses, bool* finished = nullptr);

std::string ControlText(HWND window, int control);
bool Visible(HWND window, int control);
RECT ControlRectOnScreen(HWND window, int control);

}  // namespace wtest
