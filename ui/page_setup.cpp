#include "ui/page_setup.h"

#include "data/install_state.h"
#include "data/memory.h"
#include "format/dialog_templates.h"
#include "format/install_data.h"
#include "ui/messages.h"
#include "ui/painting.h"

namespace varnel {

enum : uint32_t { CaptionBufferSize = 1024 };

void SetupPage(HWND page, uint32_t mask) {
    InstallState& s = g_state;
    s.pageWindow = page;
    PrepareDialogWindow(page);

    RECT place;
    if (GetWindowRect(GetDlgItem(s.frameWindow, ControlPagePlace), &place)) {
        POINT corner = {place.left, place.top};
        ScreenToClient(s.frameWindow, &corner);
        SetWindowPos(page, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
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
                // Cut to the buffer: the joined caption of a long title must not run past it.
                lstrcpynA(caption, setupTitle, CaptionBufferSize);
                int used = lstrlenA(caption);
                lstrcpynA(caption + used, " - ", CaptionBufferSize - used);
                used = lstrlenA(caption);
                lstrcpynA(caption + used, pageTitle, CaptionBufferSize - used);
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
