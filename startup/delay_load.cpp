// The delay-loading of the system DLLs other than KERNEL32 and msvcrt. The stubs that
// cmake/delay-import.sh writes give every function an import slot that first holds a thunk; the
// first call lands here, loads the DLL by its full path in the system folder (so that no search
// ever looks at the program's own folder), resolves the function and patches the slot, so that
// later calls go straight to it.
//
// A system DLL or function that cannot be had ends the process with the status the system's
// loader gives a program whose imports cannot be resolved: nothing else can be done for a
// program that cannot reach USER32.
#include <windows.h>

namespace {

struct DelayDll {
    HMODULE module;  // 0 until loaded
    char name[1];    // NUL-terminated
};

struct DelayImport {
    FARPROC* slot;
    DelayDll* dll;
    char name[1];  // the exported name, NUL-terminated
};

enum : UINT { StatusDllNotFound = 0xC0000135, StatusEntryPointNotFound = 0xC0000139 };

HMODULE LoadSystemDll(const char* name) {
    char path[MAX_PATH];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + 1 + lstrlenA(name) >= MAX_PATH) return nullptr;
    path[n++] = '\\';
    lstrcpyA(path + n, name);
    return LoadLibraryA(path);
}

}  // namespace

// Called from the assembly below only: kept through link-time optimisation.
extern "C" __attribute__((used)) FARPROC WINAPI VarnelResolveImport(const DelayImport* import) {
    DelayDll* dll = import->dll;
    if (!dll->module) {
        dll->module = LoadSystemDll(dll->name);
        if (!dll->module) ExitProcess(StatusDllNotFound);
    }
    FARPROC function = GetProcAddress(dll->module, import->name);
    if (!function) ExitProcess(StatusEntryPointNotFound);
    *import->slot = function;
    return function;
}

// Entered from a thunk with its import record pushed over the caller's return address. ECX and
// EDX may carry arguments (fastcall, thiscall), so they survive the resolution.
__asm__(
    "\t.text\n"
    "\t.globl _VarnelDelayThunk\n"
    "_VarnelDelayThunk:\n"
    "\tpushl %ecx\n"
    "\tpushl %edx\n"
    "\tpushl 8(%esp)\n"
    "\tcall _VarnelResolveImport@4\n"
    "\tpopl %edx\n"
    "\tpopl %ecx\n"
    "\taddl $4, %esp\n"
    "\tjmp *%eax\n");
