#include "engine/run_lock.h"

#include <windows.h>

#include <cstring>

#include "data/install_state.h"
#include "engine/rollback.h"
#include "format/journal.h"
#include "ui/messages.h"

namespace varnel {

namespace {

enum : int { LockNameSize = 40 };

HANDLE OpenLock(const char* name) {
    // "Global\" makes one lock for every session; systems without sessions refuse the backslash.
    char global[LockNameSize + 8];
    wsprintfA(global, "Global\\%s", name);
    HANDLE lock = CreateMutexA(nullptr, FALSE, global);
    return lock ? lock : CreateMutexA(nullptr, FALSE, name);
}

}  // namespace

void RunLockName(char* name) {
    char journal[JournalNameSize];
    JournalFileName(g_state.uninstallName, journal);
    lstrcpynA(name, journal, LockNameSize);
    if (char* dot = std::strrchr(name, '.')) *dot = 0;  // "Varnel-XXXXXXXX"
}

bool TakeRunLock(bool silent) {
    char name[LockNameSize];
    RunLockName(name);
    HANDLE lock = OpenLock(name);
    if (!lock) return true;
    for (;;) {
        const DWORD r = WaitForSingleObject(lock, 0);
        // Held from here to the end of the process; a killed holder leaves it abandoned: free.
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return true;
        if (silent || ShowListMessage(MessageAnotherRun, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            CloseHandle(lock);
            return false;
        }
    }
}

int BeginRun(bool silent) {
    if (!TakeRunLock(silent)) return MessageAnotherRun;
    const bool recovered = RecoverInterruptedRun();
    if (!silent && g_state.undoLeft[0]) ReportUndoLeft();
    return recovered ? 0 : static_cast<int>(ErrorUndoIncomplete);
}

}  // namespace varnel
