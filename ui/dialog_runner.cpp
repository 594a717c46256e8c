#include "ui/dialog_runner.h"

#include "data/install_state.h"

namespace varnel {

void GoToPage(int page) {
    g_state.currentPage = page - 1;
    SetResultFromButton(ButtonNext);
}

void SetResultFromButton(uint32_t code) {
    switch (code) {
    case ButtonBack: g_state.dialogResult = ResultBack; break;
    case ButtonNext: g_state.dialogResult = ResultNext; break;
    case ButtonCancel: g_state.dialogResult = ResultCancel; break;
    default: break;
    }
}

}  // namespace varnel
