// One run of a product at a time. A second setup or uninstall of the same product while one
// runs would mix its changes with the first's (and its journal cannot take the first's place),
// so the process that changes the machine holds the product's lock for its whole run, the
// recovery of a killed run and the rollback included: the setup, and of the uninstall program
// its private copy (the original only waits for the copy).
//
// The lock is a named mutex, "Global\Varnel-XXXXXXXX" (XXXXXXXX the hash of the product's
// journal name, format/journal.h), held from TakeRunLock to the end of the process. A run that
// was killed leaves it abandoned, which counts as free.
#pragma once
#include "format/ui_contract.h"  // MessageAnotherRun

namespace varnel {

// The lock's name for the product of g_state into `name` (40 bytes). Runs for one user take the
// same lock as runs for all users: one run of the product at a time on the computer.
void RunLockName(char* name);

// Takes the product's lock for the rest of the process. When another run holds it: `silent`
// gives up at once (false); otherwise list 6 text 32 asks Retry or Cancel until the lock is free
// (true) or the user cancels (false). True also where the system makes no named mutex (Windows
// 95 without one of the name: nothing to lock with). A holder that has announced its end
// (AnnounceRunEnding) is waited for, up to a minute, without a question.
bool TakeRunLock(bool silent);

// Says that this process, which holds the lock, has reported its outcome and only finishes
// (the uninstall program's copy, which deletes its original once that has ended): a run that
// finds the lock taken then waits for it rather than stopping with 32, so that a setup started
// right after `UNINST.EXE /S` returned is not refused.
void AnnounceRunEnding();

// Lets the lock go before the end of the process (once nothing is left to change).
void ReleaseRunLock();

// Begins the run that changes the machine: takes the lock and deals with a killed run's journal
// (install/rollback.h: RecoverInterruptedRun), in that order. Returns 0 to go on (what the
// recovery skipped is then shown with list 6 text 12 unless `silent`, and the run's outcome will
// be 12); MessageAnotherRun when the lock is not had; 12 when a killed run's change could not be
// undone (shown unless `silent`): nothing else may be done.
int BeginRun(bool silent);

}  // namespace varnel
