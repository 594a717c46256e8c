// Drawing of the wizard: the background window's gradient and title, the frame's picture and
// etched line, and small touches shared by the frame and the pages.
//
// The frame picture is a BMP file's bytes (block 17 of the install data); the two background
// data blocks (18, 19) each hold a u32 COLORREF, the top and the bottom colour of the gradient.
// Background style 1 paints the gradient; any other value a plain fill with the top colour (or
// the desktop colour when the blocks are missing).
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

enum : uint32_t {
    BackgroundGradient = 1,
    ControlAreaEtchedLine = 1,  // style of PaintControlArea
};

// The rectangle of control `control` in the client area of `window`; false when there is no
// such control.
bool ControlRect(HWND window, int control, RECT* rect);

// Applied to the frame in its WM_INITDIALOG and to every page first thing in its set-up.
void PrepareDialogWindow(HWND dialog);

// Paints in the rectangle of control `control` of `window`: style 1 an etched horizontal line
// along its top edge; any other style fills the rectangle with the dialog colour.
void PaintControlArea(HWND window, HDC dc, int control, uint32_t style);

// Draws the picture (a BMP that passed ValidatePicture of format/bitmap.h) in the rectangle of control `control`, scaled to fit and
// centred, keeping its proportions.
void PaintPicture(HINSTANCE instance, HWND window, HDC dc, int control, const uint8_t* picture);

// Paints the whole background window (gradient and the setup title in large shadowed letters)
// and validates its update region.
void PaintBackground(HWND window, uint32_t style, const uint8_t* top, const uint8_t* bottom);

// Last step of the finish page's set-up: draws the user's attention to the finished setup when
// another program is in front.
void FinishPageReady();

}  // namespace varnel
