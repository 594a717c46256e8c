#include "win/code_page.h"
#include "wizard/progress_display.h"

#include "format/dialog_templates.h"
#include "win/install_state.h"
#include "wizard/painting.h"

namespace varnel {

namespace {

HWND boundPage;

// Where the display goes in the page's client area: file name line, then the bar.
bool DisplayRect(HWND page, RECT* r) {
    if (ControlRect(page, ControlProgressArea, r)) return true;
    if (!ControlRect(page, ControlText1, r)) return false;
    r->top = r->bottom + 4;
    r->bottom = r->top + 40;
    return true;
}

}  // namespace

void RepaintProgressDisplay() {
    RECT r;
    if (boundPage && IsWindow(boundPage) && DisplayRect(boundPage, &r)) InvalidateRect(boundPage, &r, FALSE);
}

int FormatPercent(uint32_t percent, char* text) { return wsprintfA(text, "%u%%", percent > 100 ? 100 : percent); }

void InitProgressDisplay(HWND page) {
    boundPage = page;
    g_state.progressFile[0] = 0;
    g_state.progressPercent = 0;
}

void PaintProgressDisplay(HWND page, HDC dc) {
    RECT area;
    if (!DisplayRect(page, &area)) return;
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(page, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    int line = metrics.tmHeight + 2;

    // The whole area is drawn each time (the page invalidates it without erasing).
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT bar = area;  // the file's line first, then the bar under it
    bar.bottom = bar.top + line;
    DrawProcessText(dc, g_state.progressFile, &bar, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS);

    bar.top = bar.bottom + 4;
    bar.bottom = bar.top + line + 6;
    if (bar.bottom > area.bottom) bar.bottom = area.bottom;
    DrawEdge(dc, &bar, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOW));
    const uint32_t percent = g_state.progressPercent;  // 100 at most (SetProgressPercent)
    RECT done = bar;
    done.right = bar.left + static_cast<int>((bar.right - bar.left) * static_cast<long>(percent) / 100);
    FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));

    // The percentage in the middle of the bar: in the highlight's text colour over the part done
    // and the window text colour over the rest, so it stays readable as the bar passes under it.
    char text[8];
    const int length = FormatPercent(percent, text);
    SIZE extent;
    GetTextExtentPoint32A(dc, text, length, &extent);
    int x = bar.left + (bar.right - bar.left - extent.cx) / 2;
    int y = bar.top + (bar.bottom - bar.top - extent.cy) / 2;
    RECT rest = bar;
    rest.left = done.right;
    const struct { const RECT* part; int colour; } passes[] = {{&rest, COLOR_WINDOWTEXT}, {&done, COLOR_HIGHLIGHTTEXT}};
    for (const auto& pass : passes) {
        SetTextColor(dc, GetSysColor(pass.colour));
        ExtTextOutA(dc, x, y, ETO_CLIPPED, pass.part, text, length, nullptr);
    }
    SelectObject(dc, oldFont);
}

}  // namespace varnel
