// Prints the text of a control of another program's window, as the user sees it:
//   e2e-window-text TITLE ID
// TITLE names the top-level window, ID the control, which may lie in a child dialog of it (a
// wizard page in its frame). Exit code 1 when there is no such window or control.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

static HWND g_found;

static BOOL CALLBACK FindControl(HWND child, LPARAM id) {
    if (GetDlgCtrlID(child) != static_cast<int>(id)) return TRUE;
    g_found = child;
    return FALSE;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HWND window = FindWindowA(nullptr, argv[1]);
    if (!window) return 1;
    EnumChildWindows(window, FindControl, std::atoi(argv[2]));  // every level below the window
    if (!g_found) return 1;
    char text[1024] = "";
    GetWindowTextA(g_found, text, sizeof text);
    std::puts(text);
    return 0;
}
