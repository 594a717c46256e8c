// Ending a run through its journal (install/journal.h): undone when it stops before the
// completion pass has finished, completed when it has, and found again after a kill.
#pragma once
#include <windows.h>

namespace varnel {

// Undoes every change of this run's journal, newest first: files it created are deleted, files
// it replaced get their backups back (bytes, attributes and times), folders it created are
// removed when empty, registry values and INI entries get their earlier data back (or are
// removed), keys it created are deleted with what they hold, fonts it added are removed,
// replacements it scheduled for the restart are withdrawn, modules it registered are
// unregistered. The progress display shows each file undone with the bar going back. Then the
// journal is deleted, or kept for the next start when a change could not be undone; rolledBack
// is 1 and undoLeft names the first change that could not be undone, unless it already names
// what the recovery at the start skipped ("" when everything was undone). Nothing happens when
// no journal is open.
void RollBackRun();

// Records that the run is complete, deletes the backups of the files it replaced and the journal.
void CommitRun();

// At start-up of a setup or uninstall program, holding the product's lock (install/run_lock.h):
// the journal of an interrupted run of the same product (in either place of JournalPath, never
// TEMP) is rolled back when it holds no commit record, and its backups deleted when it does;
// then it is deleted. A journal that another running setup holds open, one of a later version,
// and one whose header names another product are left alone.
//
// What was read back from the disk is trusted only as far as it is judged: the journal and its
// folder must be owned by the system (OwnedBySystem), else nothing of it is obeyed; its header's
// installation folder (for a version-1 journal, which names none: installedDir, the folder of
// the product's registered uninstall entry, else installDir) must be one an installation may
// take (CheckInstallFolder); and each record must lie within the product's scope with that
// folder (install/product_scope.h: g_state's install data), else it is skipped. A refused journal
// and the skipped records are never obeyed: the journal is deleted all the same, and undoLeft
// names the first of them (the journal itself when it was refused whole) so that the run's
// outcome is 12, but the run goes on.
//
// False when a change could not be undone: undoLeft names the first, and its journal is kept,
// to be tried again at the next start; nothing else may be done.
bool RecoverInterruptedRun();

// Tells the user (list 6 text 12) that the change undoLeft names could not be undone.
void ReportUndoLeft();

// Deletes the key `path` below `root` with every key below it, down to 32 levels; `path` is a
// buffer of MaxRegistryKeyText + 1 bytes or more, given back as it came. True when the key is
// gone (or never was).
bool DeleteKeyTree(HKEY root, char* path);

// The exit code of a run that ended with installError `error`: 12 when a rollback left
// something behind or the recovery at the start skipped something (undoLeft), else `error`.
int RunOutcome(int error);

}  // namespace varnel
