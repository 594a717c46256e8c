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


#include "win/shell_helpers.h"

namespace {

struct DelayDll {
    HMODULE* module;  // 0 until loaded
    char name[1];     // NUL-terminated
};

enum : UINT { StatusDllNotFound = 0xC0000135, StatusEntryPointNotFound = 0xC0000139, ThunkCallSize = 5 };

}  // namespace

// The import slots of every DLL: the linker orders the grouped sections .data$dls_* between
// these two ends (below), alphabetically by the part after the $.
extern "C" FARPROC VarnelDelaySlots[], VarnelDelaySlotsEnd[];

// Called from the assembly below only: kept through link-time optimisation. `name` follows the
// call of the thunk whose slot is to be patched: the one slot that still holds the thunk.
extern "C" __attribute__((used)) FARPROC WINAPI VarnelResolveImport(const DelayDll* dll, const char* name) {
    HMODULE& module = *dll->module;
    if (!module) {
        module = varnel::LoadSystemDll(dll->name);
        if (!module) ExitProcess(StatusDllNotFound);
    }
    FARPROC function = GetProcAddress(module, name);
    if (!function) ExitProcess(StatusEntryPointNotFound);
    const char* thunk = name - ThunkCallSize;
    for (FARPROC* slot = VarnelDelaySlots; slot < VarnelDelaySlotsEnd; ++slot)
        if (reinterpret_cast<const char*>(*slot) == thunk) *slot = function;
    return function;
}

// Called from a DLL's entry: its return address is the DLL's record, over the thunk's (the
// function's name), over the caller's. ECX and EDX may carry arguments
// (fastcall, thiscall), so they survive the resolution.
__asm__(
    "\t.section .data$dls,\"w\"\n"
    "\t.p2align 2\n"
    "\t.globl _VarnelDelaySlots\n"
    "_VarnelDelaySlots:\n"
    "\t.section .data$dlt,\"w\"\n"
    "\t.p2align 2\n"
    "\t.globl _VarnelDelaySlotsEnd\n"
    "_VarnelDelaySlotsEnd:\n"
    "\t.text\n"
    "\t.globl _VarnelDelayThunk\n"
    "_VarnelDelayThunk:\n"
    "\tpushl %ecx\n"
    "\tpushl %edx\n"
    "\tpushl 12(%esp)\n"
    "\tpushl 12(%esp)\n"
    "\tcall _VarnelResolveImport@8\n"
    "\tpopl %edx\n"
    "\tpopl %ecx\n"
    "\taddl $8, %esp\n"
    "\tjmp *%eax\n");
