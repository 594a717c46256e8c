#include "ui/page_setup.h"

#include "data/install_state.h"
#include "data/memory.h"
#include "format/dialog_templates.h"
#include "format/install_data.h"
#include "ui/messages.h"
#include "ui/painting.h"

namespace varnel {

enum : uint32_t { CaptionBufferSize = 1100 };  // wsprintfA writes 1024 characters at most

// Without a picture the page takes the picture's place as well: it starts at the left edge of
// the picture area, and what spans the page (and the edit field beside the browse button) grows
// by the width gained, while what ends at its right edge moves along with it.
static void TakeThePicturesPlace(HWND page, const RECT& place) {
    InstallState& s = g_state;
    RECT picture;
    if (!GetWindowRect(GetDlgItem(s.frameWindow, ControlPicture), &picture)) return;
    const int gained = place.left - picture.left;
    RECT own;
    if (gained <= 0 || !GetWindowRect(page, &own)) return;
    const int width = own.right - own.left, height = own.bottom - own.top;
    POINT corner = {picture.left, place.top};
    ScreenToClient(s.frameWindow, &corner);
    SetWindowPos(page, nullptr, corner.x, corner.y, width + gained, height, SWP_NOZORDER);
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
        char cls[16] = {};
        GetClassNameA(child, cls, sizeof cls);
        const bool fromLeft = r.left <= 1, toRight = r.right >= width - 1;
        if (fromLeft && (toRight || lstrcmpiA(cls, "Edit") == 0))
            SetWindowPos(child, nullptr, 0, 0, r.right - r.left + gained, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        else if (toRight)
            SetWindowPos(child, nullptr, r.left + gained, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
}

void SetupPage(HWND page, uint32_t mask) {
    InstallState& s = g_state;
    s.pageWindow = page;
    PrepareDialogWindow(page);

    RECT place;
    if (GetWindowRect(GetDlgItem(s.frameWindow, ControlPagePlace), &place)) {
        POINT corner = {place.left, place.top};
        ScreenToClient(s.frameWindow, &corner);
        SetWindowPos(page, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        if (!s.framePicture) TakeThePicturesPlace(page, place);
    }

    const int list = PageTextList(s.currentPage);
    const char* pageTitle = GetListString(list, 0);
    const char* setupTitle = GetListString(6, MessageTitle);
    SetWindowTextA(s.mainWindow, setupTitle);
    if (pageTitle[0]) {
        if (s.optionFlags & OptionTitleInFrame) {
            SetWindowTextA(s.frameWindow, pageTitle);
        } else {
            char* caption = nullptr;
            if (AllocTextBuffer(CaptionBufferSize, &caption)) {
                // Cut by wsprintfA: the joined caption of a long title cannot run past the buffer.
                wsprintfA(caption, "%s - %s", setupTitle, pageTitle);
                SetWindowTextA(s.mainWindow, caption);
                FreeBuffer(&caption);
            }
        }
    }

    for (int k = 1; k <= 4; ++k) {
        HWND control = GetDlgItem(page, ControlText0 + k - 1);
        if (control) SetWindowTextA(control, GetListString(list, k));
    }

    SetNavButtonLabel(ButtonBack, 0);
    SetNavButtonLabel(ButtonNext, 1);
    SetNavButtonLabel(ButtonCancel, 2);
    if (s.modeWord != 0xFFFF) mask |= NoCancelConfirm;
    EnableNavButtons(mask);
}

int PageTextList(int page) { return page == PageLicense ? 9 : page; }

void EnableNavButtons(uint32_t mask) {
    InstallState& s = g_state;
    s.buttonMask = mask;
    EnableWindow(GetDlgItem(s.frameWindow, ControlBack), (mask & ButtonBack) != 0);
    EnableWindow(GetDlgItem(s.frameWindow, ControlNext), (mask & ButtonNext) != 0);
    EnableWindow(GetDlgItem(s.frameWindow, ControlCancel), (mask & ButtonCancel) != 0);
}

void SetNavButtonLabel(uint32_t code, int text) {
    int control;
    switch (code) {
    case ButtonBack: control = ControlBack; break;
    case ButtonNext: control = ControlNext; break;
    case ButtonCancel: control = ControlCancel; break;
    default: return;
    }
    SetDlgItemTextA(g_state.frameWindow, control, GetListString(7, text));
}

}  // namespace varnel
