// Shared pieces of the wizard's page tests: the fixture that unloads the wizard after each test,
// and the page procedures and set-ups that more than one group of pages uses.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "format/dialog_templates.h"
#include "format/install_data_writer.h"
#include "tests/windows/wizard_fixture.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "wizard/dialog_defaults.h"
#include "wizard/dialog_runner.h"
#include "wizard/wizard_windows.h"

namespace wtest {

class Wizard : public ::testing::Test {
protected:
    void TearDown() override { UnloadWizard(); }
};

// Creates page `number`'s template as a child of the frame with the given procedure, the way
// the dialog runner does, without running it.
inline HWND CreatePage(int number, DLGPROC procedure) {
    void* copy = varnel::CopyTemplate(varnel::TemplateForPage(number));
    HWND page = CreateDialogIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(copy), varnel::g_wizard.frameWindow,
                                           procedure, 0);
    varnel::ReleaseTemplate(copy);
    return page;
}

inline INT_PTR CALLBACK Idle(HWND page, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_INITDIALOG) {
        varnel::g_wizard.pageWindow = page;
        return TRUE;
    }
    return varnel::DefaultDialogHandler(page, message, w, l);
}

// The setup's own version (product text 3) and the product as installed.
inline void SetVersions(const char* own, const char* installedDir, const char* installedVersion) {
    varnel::FreeBuffer(&varnel::g_state.extraDataBlock);
    varnel::Bytes texts = varnel::MakeStringList({"C:\\Hello", "Hello", "", own});
    varnel::AllocBuffer(static_cast<uint32_t>(texts.size()), &varnel::g_state.extraDataBlock);
    std::memcpy(varnel::g_state.extraDataBlock, texts.data(), texts.size());
    varnel::SetPath(varnel::g_state.installedDir, installedDir);
    varnel::SetPath(varnel::g_state.installedVersion, installedVersion);
}

}  // namespace wtest
