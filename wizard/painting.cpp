#include "win/code_page.h"
#include "wizard/painting.h"

#include "format/bitmap.h"
#include "format/byte_order.h"
#include "install/messages.h"
#include "win/install_state.h"
#include "win/product_icon.h"
#include "wizard/progress_display.h"
#include "wizard/wizard_state.h"

namespace varnel {

namespace {

COLORREF BlockColour(const uint8_t* block, COLORREF fallback) {
    return block ? static_cast<COLORREF>(ReadU32(block) & 0xFFFFFF) : fallback;
}

int Channel(COLORREF c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

}  // namespace

bool ControlRect(HWND window, int control, RECT* rect) {
    if (!GetWindowRect(GetDlgItem(window, control), rect)) return false;  // fails for no such control
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(rect), 2);
    return true;
}

void PrepareDialogWindow(HWND dialog) {
    if (!(GetWindowLongA(dialog, GWL_STYLE) & WS_CHILD)) SetProductIcon(dialog);
}

void PaintControlArea(HWND window, HDC dc, int control, uint32_t style) {
    RECT r;
    if (!ControlRect(window, control, &r)) return;
    if (style == ControlAreaEtchedLine) {
        r.bottom = r.top + 2;
        DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP);
    } else {
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    }
}

void PaintPicture(HINSTANCE, HWND window, HDC dc, int control, const uint8_t* picture) {
    RECT r;
    if (!picture || !ControlRect(window, control, &r)) return;
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(picture + BmpFileHeaderSize);
    int width = info->bmiHeader.biWidth;
    int height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    int areaW = r.right - r.left, areaH = r.bottom - r.top;
    if (width <= 0 || height <= 0 || areaW <= 0 || areaH <= 0) return;
    // Fit inside the area, proportions kept; a picture smaller than the area is not enlarged. The
    // width decides when the picture scaled to the area's width is lower than the area
    // (ValidatePicture bounds the sides, so the scaled height fits 32 bits).
    int drawW = width, drawH = height;
    if (drawW > areaW || drawH > areaH) {
        drawH = static_cast<int>(Proportion(height, areaW, width));
        if (drawH < areaH) {
            drawW = areaW;
        } else {
            drawH = areaH;
            drawW = static_cast<int>(Proportion(width, areaH, height));
        }
    }
    int x = r.left + (areaW - drawW) / 2, y = r.top + (areaH - drawH) / 2;
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, x, y, drawW, drawH, 0, 0, width, height, picture + ReadU32(picture + 10), info,
                  DIB_RGB_COLORS, SRCCOPY);
}

void PaintBackground(HWND window, uint32_t style, const uint8_t* top, const uint8_t* bottom) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    COLORREF from = BlockColour(top, GetSysColor(COLOR_BACKGROUND));
    COLORREF to = style == BackgroundGradient ? BlockColour(bottom, from) : from;
    // Bands of four pixels: smooth enough to the eye and far fewer fills than one per line.
    const int band = 4;
    int height = client.bottom > 0 ? client.bottom : 1;
    for (int y = 0; y < client.bottom; y += band) {
        int mix = y * 256 / height;
        COLORREF c = 0;
        for (int shift = 0; shift < 24; shift += 8)
            c |= static_cast<COLORREF>(Channel(from, shift) + (Channel(to, shift) - Channel(from, shift)) * mix / 256)
                 << shift;
        RECT line = {0, y, client.right, y + band};
        HBRUSH brush = CreateSolidBrush(c);
        FillRect(dc, &line, brush);
        DeleteObject(brush);
    }
    // The setup title, large, in the upper left with a shadow, as setups of this kind do.
    const char* title = GetListString(ListMessages, MessageTitle);
    if (title[0]) {
        int size = client.bottom / 14 > 20 ? client.bottom / 14 : 20;
        HFONT font = CreateFontA(-size, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_ROMAN, "Times New Roman");
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        const int margin = size / 2 + 8, shadow = size / 12 + 2;
        const UINT format = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP;
        RECT at = {margin + shadow, margin + shadow, client.right, client.bottom};
        SetTextColor(dc, RGB(0, 0, 0));
        DrawProcessText(dc, title, &at, format);
        OffsetRect(&at, -shadow, -shadow);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawProcessText(dc, title, &at, format);
        SelectObject(dc, old);
        DeleteObject(font);
    }
    EndPaint(window, &ps);
}

void FinishPageReady() {
    HWND frame = g_wizard.frameWindow;
    if (frame && GetForegroundWindow() != frame) FlashWindow(frame, TRUE);
}

}  // namespace varnel
