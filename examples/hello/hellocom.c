/* A self-registering module for the Hello example. Registration and unregistration leave a
   marker under HKEY_CURRENT_USER\Software\Varnel Hello, which the tests read back. */
#include <windows.h>

#define MARKER_KEY "Software\\Varnel Hello"

static HRESULT SetMarker(const char *set, const char *clear) {
    HKEY key;
    DWORD one = 1;
    if (RegCreateKeyA(HKEY_CURRENT_USER, MARKER_KEY, &key) != ERROR_SUCCESS) return E_FAIL;
    RegSetValueExA(key, set, 0, REG_DWORD, (const BYTE *)&one, sizeof one);
    RegDeleteValueA(key, clear);
    RegCloseKey(key);
    return S_OK;
}

__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) { return SetMarker("Registered", "Unregistered"); }

__declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) { return SetMarker("Unregistered", "Registered"); }

__declspec(dllexport) int __stdcall HelloAnswer(void) { return 42; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
