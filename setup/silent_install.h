// The silent installation (/S): no window, nothing waits for input.
#pragma once
#include <windows.h>

namespace varnel {

// The answer a message box of `style` would give if its default button were pressed, except an
// OK/Cancel box, which is answered Cancel: the only one is the prompt for the next volume, where
// OK would mean "I have inserted it" and ask again for ever.
int WINAPI SilentAnswer(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// Installs into `directory` (the default directory when null or empty): makes it a full path and
// creates it, runs the disk space check (9 or 11 ends the run), installs every file in one loop
// and runs the completion pass. Questions are answered by SilentAnswer. Returns the exit code:
// the InstallError (0 on success; 22 when a file was left blocked), 9 or 11 from the space check,
// or 17 when the directory cannot be created (errorFileName names it).
int RunSilentInstall(const char* directory);

}  // namespace varnel
