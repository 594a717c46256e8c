#include "wizard/components_page.h"

#include "format/byte_size.h"
#include "format/dialog_templates.h"
#include "install/components.h"
#include "install/install_scope.h"
#include "install/messages.h"
#include "win/code_page.h"
#include "win/install_state.h"
#include "wizard/dialog_defaults.h"
#include "wizard/dialog_runner.h"
#include "wizard/directory_page.h"
#include "wizard/page_setup.h"

namespace varnel {

bool ComponentsPageShown() { return ComponentCount() != 0; }

// Control 1001 shows the description of row `row` (-1: the page's own text), unless it does
// already: the page's DWLP_USER keeps the row shown, plus one.
static void Describe(HWND page, int row) {
    if (GetWindowLongPtrA(page, DWLP_USER) == row + 1) return;
    SetWindowLongPtrA(page, DWLP_USER, row + 1);
    SetDlgItemTextA(page, ControlText1,
                    row >= 0 ? ComponentAt(row)->description : GetListString(ListComponents, ComponentsNoDescription));
}

// The row under the mouse, or -1 (below the last row, on the scroll bar, outside the list): the
// high word of LB_ITEMFROMPOINT's answer says whether the point lies on the row it names.
static int RowAtCursor(HWND list) {
    POINT at;
    GetCursorPos(&at);
    MapWindowPoints(nullptr, list, &at, 1);
    const LRESULT row = SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(at.x, at.y));
    return HIWORD(row) ? -1 : LOWORD(row);
}

// Checks or clears the component of row `row` (a fixed one stays checked; -1 is none) and shows
// the space the choice needs.
static void Toggle(HWND page, int row) {
    ChooseComponent(row, !ComponentChosen(row));
    InvalidateRect(GetDlgItem(page, ControlComponentList), nullptr, FALSE);
    ShowSize(page, ControlSpaceNeeded, ChosenBytes());
}

// A row: the check box (greyed for a fixed component), the title, the size at the right, and the
// focus rectangle on the row in focus.
static void DrawRow(const DRAWITEMSTRUCT& d) {
    const Component* c = ComponentAt(d.itemID);  // none for the focus of an empty list (-1)
    if (!c) return;
    HDC dc = d.hDC;
    const RECT& r = d.rcItem;
    FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    SetBkMode(dc, TRANSPARENT);
    const int height = r.bottom - r.top;
    RECT box = {r.left + 3, r.top + 2, r.left + height - 1, r.bottom - 2};
    DrawFrameControl(dc, &box, DFC_BUTTON,
                     DFCS_BUTTONCHECK | (ComponentChosen(d.itemID) ? DFCS_CHECKED : 0) |
                         (c->flags & ComponentFixed ? DFCS_INACTIVE : 0));
    char size[ByteSizeTextSize];
    FormatByteSize(ComponentBytes(d.itemID), size);
    RECT text = {box.right + 5, r.top, r.right - 3, r.bottom};
    DrawProcessText(dc, size, &text, DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    text.right -= 4 * height;  // the size's column: "1023 bytes" fits in it
    DrawProcessText(dc, c->title, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (d.itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
}

INT_PTR CALLBACK ComponentsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    InstallState& s = g_state;
    HWND list = GetDlgItem(page, ControlComponentList);
    switch (message) {
    case WM_INITDIALOG: {
        SetupPage(page, ButtonBack | ButtonNext | ButtonCancel);
        RECT row = {0, 0, 0, 11};  // dialog units: a check box and a line of text
        MapDialogRect(page, &row);
        SendMessageA(list, LB_SETITEMHEIGHT, 0, row.bottom);
        for (uint32_t i = 0; i < ComponentCount(); ++i) SendMessageA(list, LB_ADDSTRING, 0, i);
        SendMessageA(list, LB_SETCURSEL, 0, 0);
        Describe(page, 0);
        Toggle(page, -1);  // no row: only the space needed is shown
        ShowFreeSpace(page);
        SetFocus(list);
        return FALSE;
    }
    case WM_DRAWITEM:
        DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_VKEYTOITEM:
        // The space bar checks or clears the row in focus; every other key works as in any list.
        if (LOWORD(wParam) != VK_SPACE) return -1;
        Toggle(page, HIWORD(wParam));
        return -2;
    case WM_CHARTOITEM:
        return -2;  // a list without texts has no row to look for; FALSE would move to the first
    case WM_SETCURSOR: {
        // Sent on every move of the mouse and before each click reaches the window under it.
        // Off the list (over another control or none) no row is under the mouse.
        const int row = RowAtCursor(list);
        if (row >= 0 && (HIWORD(lParam) == WM_LBUTTONDOWN || HIWORD(lParam) == WM_LBUTTONDBLCLK)) Toggle(page, row);
        Describe(page, row >= 0 ? row : static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0)));
        return FALSE;  // the cursor is the system's to set
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case ControlComponentList:
            if (HIWORD(wParam) == LBN_SELCHANGE) Describe(page, static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0)));
            break;
        case ControlNext:
            // The scope was decided before this choice: a font chosen now may not fit it.
            if (const int refused = RefuseUserFonts()) {
                ShowListMessage(refused, MB_OK | MB_ICONSTOP);
                return MarkHandled(page);
            }
            if (s.modeWord == 0xFFFF && !AcceptDiskSpace(page)) {
                SetWindowLongPtrA(page, DWLP_USER, 0);  // 1001 shows the page's own text again
                return MarkHandled(page);
            }
            GoToPage(PageReady);
            return MarkHandled(page);
        case ControlBack:
            GoToPage(PageDirectory);
            return MarkHandled(page);
        default: break;
        }
        break;
    default: break;
    }
    return DefaultDialogHandler(page, message, wParam, lParam);
}

}  // namespace varnel
