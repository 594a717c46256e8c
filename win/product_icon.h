// The product's icon on the windows of the setup and the uninstall program.
#pragma once
#include <windows.h>

namespace varnel {

// The builder writes the product's icon (the project's, or its default icon) into both programs
// as icon group 1.
enum : int { ProductIconGroup = 1 };

// The product's icon from this program's own resources at the system's size for large or
// `small` icons; the system's application icon when the image carries none. Shared: never
// destroyed.
HICON ProductIcon(bool small);

// Gives top-level `window` the product's icon for its caption, the task bar and the task
// switcher.
void SetProductIcon(HWND window);

// MessageBoxA whose box carries the product's icon (the real g_hooks.messageBox). A box without
// an owner (the damaged-setup report, a question before the program's windows exist) is a
// window of the task bar of its own, which would show the system's application icon: the box
// is given the product's as it is activated.
int WINAPI ProductMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

}  // namespace varnel
