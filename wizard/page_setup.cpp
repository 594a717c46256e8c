#include "wizard/page_setup.h"

#include "format/dialog_templates.h"
#include "format/install_data.h"
#include "install/messages.h"
#include "win/install_state.h"
#include "wizard/painting.h"
#include "wizard/wizard_state.h"

namespace varnel {

enum : uint32_t { CaptionBufferSize = 1100 };  // wsprintfA writes 1024 characters at most

// The frame's buttons in the order of their ButtonCode bits: Back, Next, Cancel. A page's outcome
// is the identifier of the button that ends it.
static const uint16_t NavControls[3] = {ControlBack, ControlNext, ControlCancel};
static_assert(ResultBack == int{ControlBack} && ResultNext == int{ControlNext} && ResultCancel == int{ControlCancel},
              "a button's result is its identifier");

// The page goes to the frame's control 1006. Without a picture it takes the picture's place as
// well: it starts at the left edge of the picture area, and what spans the page (and the edit
// field beside the browse button) grows by the width gained, while what ends at its right edge
// moves along with it.
static void PlacePage(HWND page) {
    InstallState& s = g_state;
    WizardState& w = g_wizard;
    RECT place, picture, own;
    if (!ControlRect(w.frameWindow, ControlPagePlace, &place) || !GetWindowRect(page, &own)) return;
    int gained = 0;
    if (!s.framePicture && ControlRect(w.frameWindow, ControlPicture, &picture) && picture.left < place.left) {
        gained = place.left - picture.left;
        place.left = picture.left;
    }
    const int width = own.right - own.left;
    SetWindowPos(page, nullptr, place.left, place.top, width + gained, own.bottom - own.top, SWP_NOZORDER);
    if (!gained) return;
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
        char cls[16] = {};
        GetClassNameA(child, cls, sizeof cls);
        const bool toRight = r.right >= width - 1;
        if (r.left <= 1 && (toRight || lstrcmpiA(cls, "Edit") == 0)) {
            r.right += gained;
        } else if (toRight) {
            r.left += gained;
            r.right += gained;
        } else {
            continue;
        }
        SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    }
}

// The page's font in bold, made once: every page of a setup has the same font.
static HFONT HeadingFont(HWND page) {
    static HFONT bold;
    if (!bold) {
        LOGFONTA font;
        HGDIOBJ shown = reinterpret_cast<HGDIOBJ>(SendMessageA(page, WM_GETFONT, 0, 0));
        if (!GetObjectA(shown ? shown : GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font)) return nullptr;
        font.lfWeight = FW_BOLD;
        bold = CreateFontIndirectA(&font);
    }
    return bold;
}

void SetupPage(HWND page, uint32_t mask) {
    InstallState& s = g_state;
    WizardState& w = g_wizard;
    w.pageWindow = page;
    PrepareDialogWindow(page);

    PlacePage(page);

    const char* pageTitle = GetListString(PageTextList(w.currentPage), PageTitle);
    const char* setupTitle = GetListString(ListMessages, MessageTitle);
    SetWindowTextA(w.mainWindow, setupTitle);
    if (pageTitle[0]) {
        if (s.optionFlags & OptionTitleInFrame) {
            SetWindowTextA(w.frameWindow, pageTitle);
        } else {
            // Cut by wsprintfA: the joined caption of a long title cannot run past the buffer.
            char caption[CaptionBufferSize];
            wsprintfA(caption, "%s - %s", setupTitle, pageTitle);
            SetWindowTextA(w.mainWindow, caption);
        }
    }

    if (HWND heading = GetDlgItem(page, ControlPageHeading)) {
        SendMessageA(heading, WM_SETFONT, reinterpret_cast<WPARAM>(HeadingFont(page)), FALSE);
        SetWindowTextA(heading, pageTitle);
    }
    ShowPageTexts(page);
    for (int k = 0; k < 3; ++k) SetDlgItemTextA(w.frameWindow, NavControls[k], GetListString(ListButtons, k));
    if (s.modeWord != 0xFFFF) mask |= NoCancelConfirm;
    EnableNavButtons(mask);
}

void ShowPageTexts(HWND page) {
    const int list = PageTextList(g_wizard.currentPage);
    for (int k = 0; k < PageControlTextCount; ++k)
        SetDlgItemTextA(page, ControlText0 + k, GetListString(list, PageControlText + k));
}

void FocusNext() { SetFocus(GetDlgItem(g_wizard.frameWindow, ControlNext)); }

int PageTextList(int page) {
    return page == PageLicense ? ListLicense : page == PageScope ? ListScope : page == PageComponents ? ListComponents : page;
}

void EnableNavButtons(uint32_t mask) {
    g_state.buttonMask = mask;
    for (int k = 0; k < 3; ++k) EnableWindow(GetDlgItem(g_wizard.frameWindow, NavControls[k]), (mask >> k) & 1);
}

int NavButtonControl(uint32_t code) {
    if (code != ButtonBack && code != ButtonNext && code != ButtonCancel) return 0;
    return NavControls[code >> 1];  // bit 0, 1 or 2
}

void SetNavButtonLabel(uint32_t code, int text) {
    if (int control = NavButtonControl(code)) SetDlgItemTextA(g_wizard.frameWindow, control, GetListString(ListButtons, text));
}

}  // namespace varnel
