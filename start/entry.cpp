#include "start/entry.h"

#include "win/shell_helpers.h"  // LoadSystemDll

namespace varnel {
namespace {

// Where the system can (Windows 7 with KB2533623 and later, Wine), every later search, the
// dependencies of the delay-loaded DLLs included, looks in the system folder only. Both calls
// are looked up at run time, so that systems without them still start.
void RestrictDllSearch() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesCall)(DWORD);
    typedef BOOL(WINAPI * SetDllDirectoryCall)(LPCSTR);
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Takes the current folder out of the search of systems without the call above.
    auto setDirectory = reinterpret_cast<SetDllDirectoryCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
    if (setDirectory) setDirectory("");
}

// The manifest's common controls 6 theme the wizard: uxtheme.dll comes in, and on Wine it
// delay-loads msimg32.dll by name past the search order set above, finding a copy planted beside
// the setup. Loaded from the system folder first, the name finds that one.
void LoadThemeDependencies() { LoadSystemDll("msimg32.dll"); }

// The linker collects the constructors of globals (the hook table's real functions, which are
// imported addresses) between these two ends, in reverse order of running.
extern "C" void (*__CTOR_LIST__[])();

void RunConstructors() {
    int n = 0;
    while (__CTOR_LIST__[n + 1]) ++n;
    for (; n >= 1; --n) __CTOR_LIST__[n]();
}

}  // namespace
}  // namespace varnel

extern "C" void VarnelEntry() {
    varnel::RestrictDllSearch();
    varnel::LoadThemeDependencies();
    varnel::RunConstructors();
    ExitProcess(static_cast<UINT>(varnel::ProgramMain(GetModuleHandleA(nullptr))));
}
