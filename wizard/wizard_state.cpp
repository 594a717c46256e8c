/*
 * Holds the one wizard state; resetting it destroys no windows.
 */
#include "wizard/wizard_state.h"

namespace varnel {

WizardState g_wizard;

void ResetWizardState() { g_wizard = WizardState{}; }

}  // namespace varnel
