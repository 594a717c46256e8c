#include "win/hooks.h"

#include <shlobj.h>
#include <winver.h>

namespace varnel {

static const PlatformHooks realHooks = {MessageBoxA, nullptr, VerFindFileA, ExitWindowsEx, GetNamedSecurityInfoA,
                                        SHGetSpecialFolderLocation};

PlatformHooks g_hooks = realHooks;

void RestorePlatformHooks() { g_hooks = realHooks; }

}  // namespace varnel
