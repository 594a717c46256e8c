// Shared parts of every page and frame dialog procedure.
#pragma once
#include <windows.h>

namespace varnel {

// Common processing of a dialog message that the page or frame does not fully handle. Returns
// FALSE for messages it does not process, so that the platform's default applies; for
// WM_COMMAND it reports 0 as the message result, so that the frame acts on a forwarded command.
INT_PTR DefaultDialogHandler(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sets the dialog's message result (DWLP_MSGRESULT) to non-zero and returns TRUE: a page returns
// it after settling a WM_COMMAND itself, so that the frame, which forwards every WM_COMMAND to
// the page and acts only on a zero result, leaves it alone.
INT_PTR MarkHandled(HWND dialog);

}  // namespace varnel
