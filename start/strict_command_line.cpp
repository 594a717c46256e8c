// A file of its own: the uninstall program, which parses its line with the rest of
// command_line.cpp, then links neither of its two imports.
#include <windows.h>

#include "start/command_line.h"

namespace varnel {

const char* StrictCommandLine() {
    // Long enough for any path argument; a longer line is read as the system converts it.
    static char line[8192];
    BOOL lost = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, GetCommandLineW(), -1, line, sizeof line, "?", &lost);
    return n > 0 ? line : GetCommandLineA();
}

}  // namespace varnel
