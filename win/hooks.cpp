#include "win/hooks.h"

#include <shlobj.h>
#include <winver.h>

#include "win/product_icon.h"

namespace varnel {

// An administrator's rights: the Administrators group enabled in the token (a filtered token of
// User Account Control holds it for deny only). Windows before 2000 has no such check: there
// every program has the rights of its user, taken as an administrator's.
static BOOL WINAPI RunsElevated() {
    using Check = BOOL(WINAPI*)(HANDLE, PSID, PBOOL);
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    Check check = advapi ? reinterpret_cast<Check>(reinterpret_cast<void*>(GetProcAddress(advapi, "CheckTokenMembership")))
                         : nullptr;
    if (!check) return TRUE;
    SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
    struct {
        BYTE revision, count;
        SID_IDENTIFIER_AUTHORITY authority;
        DWORD sub[2];
    } administrators = {SID_REVISION, 2, nt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};
    BOOL member = FALSE;
    return check(nullptr, &administrators, &member) && member;
}

static const PlatformHooks realHooks = {ProductMessageBox,  nullptr,     VerFindFileA, ExitWindowsEx, GetNamedSecurityInfoA,
                                        SHGetSpecialFolderLocation, RunsElevated, GetVersionExA};

PlatformHooks g_hooks = realHooks;

void RestorePlatformHooks() { g_hooks = realHooks; }

}  // namespace varnel
