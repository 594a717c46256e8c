// The uninstaller's two stages.
//
// Windows starts the installed uninstall program (the "original", named by the uninstall key's
// "UninstallString") from the installation directory, which it is to remove along with itself.
// So the original only makes a private copy of itself in a new folder under the user's
// temporary folder, named _inst%d.exe (the first free number), and starts it with
//
//   "<copy>" [/S] /H=<process> /R=<pipe> ["/LOG=<log>"] "<original>" /DEL
//
// (the log's path made full, since the copy runs in another folder: the copy writes the log)
// /H is an inherited handle of the original's process (the copy waits on it), /R the write end
// of an inherited pipe through which the copy reports its exit code; the original waits for that
// code and exits with it, so that "UNINST.EXE /S" returns the outcome to its caller. The copy
// takes the product's lock (install/run_lock.h: BeginRun, which also recovers a killed run, judged
// against the original's folder; the original takes no lock, it only waits for the copy), then
// reads the original's uninstall data and log, asks for confirmation, removes the installation
// with a progress window, reports the code, waits for the original to end (on the handle, or by
// polling the file until it can be opened exclusively when no handle was given), deletes it and
// the folders it leaves empty, and tells the user the outcome. The copy and its folder are
// deleted at the next restart (arranged before anything else, so that a failure to arrange it
// shows in the outcome); besides, the first stage hands the copy a handle that deletes its file
// as soon as it has ended, and the next start of a setup or an uninstaller removes the emptied
// folder (RemoveLeftUninstallCopies), so that nothing stays in the temporary folder.
#pragma once

#include "start/left_copies.h"  // PrivateFolderPrefix, CopyPrefix

namespace varnel {

// Runs the uninstaller for `commandLine` (the arguments, without the program's name): without
// "/DEL" the first stage, with it the second. "/S" (or "-S") is silent: no windows, every
// question answered with its default. /? and an unknown switch end it at once
// (start/command_line.h: AnswerSwitches). Returns the process exit code (UninstallExit, or 34).
int RunUninstaller(const char* commandLine);

// This program's own path as its file calls reach it (PathCapacity bytes; false when it does not
// fit). A 64-bit product's copy below the 64-bit system folder is named through System32 when a
// 64-bit program started it, and this 32-bit process's calls on that name go to the 32-bit
// folder: a System32 name that leads nowhere, while its Sysnative form finds the file, is spelled
// so.
bool OwnProgramPath(char* out);

}  // namespace varnel
