#include "tests/windows/engine_fixture.h"

#include "win/install_state.h"
#include "wizard/wizard_state.h"

namespace vtest {

void EngineTest::SetUp() {
    varnel::ResetInstallState();
    varnel::ResetWizardState();
    UseTestHooks();
}

void EngineTest::TearDown() {
    if (varnel::g_state.dataFile != INVALID_HANDLE_VALUE) CloseHandle(varnel::g_state.dataFile);
    varnel::ResetInstallState();  // the lists set here are owned by the test, not freed
    varnel::ResetWizardState();
    varnel::RestorePlatformHooks();
}

void EngineTest::SetMessages(const std::vector<std::string>& texts) {
    messages_ = varnel::MakeStringList(texts);
    varnel::g_state.stringLists[6] = messages_.data();
}

}  // namespace vtest
