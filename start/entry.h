// The entry point of the engine's programs (the setup and the uninstall program), in place of the
// C runtime's start-up: it closes the DLL search to the system folder, runs the constructors of
// the engine's globals, calls ProgramMain and exits with its result.
//
// The programs import only KERNEL32 and msvcrt directly; every other system DLL is delay-loaded
// by its full path in the system folder (win/delay_load.cpp). A program that imports USER32,
// VERSION or COMDLG32 directly has them (and what they import, such as comctl32.dll) loaded
// before its first instruction runs, and a DLL of the same name beside the program (a downloads
// folder, the installation folder of UNINST.EXE) is found first.
#pragma once
#include <windows.h>

namespace varnel {

// Defined by each program: its whole run. The result is the process exit code.
int ProgramMain(HINSTANCE instance);

}  // namespace varnel
