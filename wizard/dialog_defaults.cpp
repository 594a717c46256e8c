#include "wizard/dialog_defaults.h"

namespace varnel {

INT_PTR DefaultDialogHandler(HWND window, UINT message, WPARAM, LPARAM) {
    // A page that earlier settled a command with MarkHandled still holds a non-zero result in its
    // slot; a command it leaves to the frame must report 0.
    if (message == WM_COMMAND) SetWindowLongPtrA(window, DWLP_MSGRESULT, 0);
    return FALSE;
}

INT_PTR MarkHandled(HWND dialog) {
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 1);
    return TRUE;
}

}  // namespace varnel
