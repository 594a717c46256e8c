// The two windows that stay for the whole wizard: the background window (class VarnelClass,
// MainWndProc) and the frame dialog (FrameProc) that holds Back, Next and Cancel and the pages.
#pragma once
#include <windows.h>

namespace varnel {

extern const char MainWindowClass[];  // "VarnelClass"

// The frame dialog's procedure. WM_INITDIALOG centres the frame on (frameCentreX, frameCentreY),
// kept inside the background window; commands go to the page first, and only those it leaves
// (result 0) become Next, Back or Cancel (with the cancel question unless NoCancelConfirm).
INT_PTR CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);

// The background window's procedure: painting (option 0x01), closing as Cancel, and keeping the
// frame shown and active with it.
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Asks list 6 text `question` (Yes/No); after Yes, says that the installation was cancelled
// (list 6 text 15), clears the finish page's entries and returns true.
bool ConfirmCancel(int question);

// The wizard's message box (its front end's ask): owned by frameWindow, else mainWindow (else
// none). While it is open, both windows are disabled (the box disables its owner, this the other
// one) and questionsOpen counts it, so that a close command cannot act behind it.
int AskOverWizard(const char* text, const char* caption, UINT style);

// Position of the frame's left (or top) edge: centre - size / 2, then at most background - size
// and at least 0 (0 wins when the frame is larger than the background).
int ClampedFramePosition(int centre, int frameSize, int backgroundSize);

}  // namespace varnel
