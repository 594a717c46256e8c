#include "win/hooks.h"

#include <winver.h>

namespace varnel {

static const PlatformHooks realHooks = {MessageBoxA, nullptr, VerFindFileA, ExitWindowsEx, GetNamedSecurityInfoA};

PlatformHooks g_hooks = realHooks;

void RestorePlatformHooks() { g_hooks = realHooks; }

}  // namespace varnel
