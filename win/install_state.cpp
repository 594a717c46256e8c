/*
 * Defines the engine's global record; a reset assigns defaults without closing handles or freeing
 * blocks.
 */
#include "win/install_state.h"

namespace varnel {

InstallState g_state;

void ResetInstallState() { g_state = InstallState{}; }

}  // namespace varnel
