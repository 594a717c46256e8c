#include "wizard/dialog_runner.h"

#include <cstring>

#include "format/byte_order.h"
#include "format/dialog_templates.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "wizard/components_page.h"
#include "wizard/directory_page.h"
#include "wizard/finish_page.h"
#include "wizard/info_pages.h"
#include "wizard/page_setup.h"
#include "wizard/progress_page.h"
#include "wizard/scope_page.h"
#include "wizard/wizard_state.h"

namespace varnel {

const DLGPROC PageProcTable[PageCount] = {
    WelcomePage, InfoPage, DirectoryPage, ReadyPage, ProgressPageProc, FinishPageProc, WebLinkPage, LicensePage, ScopePage,
    ComponentsPage,
};

void* CopyTemplate(int templateNumber) {
    const InstallState& s = g_state;
    // The loader has validated the block; the bounds are kept here all the same, so that no
    // number or offset can make the copy read outside the block or write past its 16,384 bytes.
    const uint32_t n = static_cast<uint32_t>(templateNumber);
    if (templateNumber < 0 || !s.dialogTemplates || n >= s.templateBlockSize / 4) return nullptr;
    const uint32_t offset = ReadU32(s.dialogTemplates + 4 * n);
    if (offset >= s.templateBlockSize) return nullptr;
    void* copy = nullptr;
    if (!AllocBlock(TemplateCopySize, &copy)) return nullptr;
    uint32_t count = s.templateBlockSize - offset;
    if (count > TemplateCopySize) count = TemplateCopySize;
    std::memcpy(copy, s.dialogTemplates + offset, count);
    return copy;
}

void ReleaseTemplate(void* copy) {
    if (copy) ReleaseBlock(copy);
}

int RunPage(int templateNumber, DLGPROC procedure, LPARAM parameter) {
    InstallState& s = g_state;
    WizardState& w = g_wizard;
    w.dialogResult = ResultRunning;
    void* copy = CopyTemplate(templateNumber);
    if (!copy) return ResultNext;
    // The system keeps nothing of the template once the dialog is made.
    HWND page = CreateDialogIndirectParamA(s.appInstance, static_cast<LPCDLGTEMPLATEA>(copy), w.frameWindow,
                                           procedure, parameter);
    ReleaseTemplate(copy);
    if (!page) return ResultCancel;
    MSG msg;
    while (w.dialogResult == ResultRunning) {
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
            w.dialogResult = ResultCancel;  // the quit message (or a failed wait) ends the page
            break;
        }
        if (w.frameWindow && IsDialogMessageA(w.frameWindow, &msg)) continue;
        if (IsDialogMessageA(page, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The page's end may settle the result anew: the progress page's hands over to the finish page.
    DestroyWindow(page);
    return w.dialogResult;
}

void GoToPage(int page) {
    g_wizard.currentPage = page - 1;
    SetResultFromButton(ButtonNext);
}

void SetResultFromButton(uint32_t code) {
    if (int control = NavButtonControl(code)) g_wizard.dialogResult = control;
}

}  // namespace varnel
