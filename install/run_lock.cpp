#include "install/run_lock.h"

#include <windows.h>

#include <cstring>

#include "format/journal.h"
#include "install/messages.h"
#include "install/rollback.h"
#include "win/install_state.h"

namespace varnel {

namespace {

enum : int { LockNameSize = 40 };
enum : DWORD { EndingTimeout = 60000 };  // ms: an uninstall program's copy deleting its original
const char EndingSuffix[] = "-ending";

HANDLE held;    // the lock this process holds
HANDLE ending;  // signalled while the holder is only finishing (AnnounceRunEnding)

// The lock (a mutex) or the holder's announcement (an event) of the product: `open` only opens an
// announcement that exists. "Global\" makes one object for every session; systems without
// sessions refuse the backslash.
HANDLE Named(const char* suffix, bool event, bool open) {
    char name[LockNameSize + 16], global[LockNameSize + 24];
    RunLockName(name);
    lstrcatA(name, suffix);
    wsprintfA(global, "Global\\%s", name);
    const char* names[] = {global, name};
    for (const char* n : names) {
        HANDLE h = !event ? CreateMutexA(nullptr, FALSE, n)
                   : open ? OpenEventA(SYNCHRONIZE, FALSE, n)
                          : CreateEventA(nullptr, TRUE, TRUE, n);
        if (h) return h;
    }
    return nullptr;
}

// True when the holder of the lock has announced that it only finishes (its outcome reported).
bool HolderIsEnding() {
    HANDLE announced = Named(EndingSuffix, true, true);
    if (!announced) return false;
    CloseHandle(announced);
    return true;
}

}  // namespace

void RunLockName(char* name) {
    char journal[JournalNameSize];
    JournalFileName(g_state.uninstallName, journal);
    lstrcpynA(name, journal, LockNameSize);
    if (char* dot = std::strrchr(name, '.')) *dot = 0;  // "Varnel-XXXXXXXX"
}

bool TakeRunLock(bool silent) {
    if (held) return true;
    HANDLE lock = Named("", false, false);
    if (!lock) return true;
    for (;;) {
        DWORD r = WaitForSingleObject(lock, 0);
        // A holder that has reported its outcome is let go of shortly: waited for, not refused.
        if (r == WAIT_TIMEOUT && HolderIsEnding()) r = WaitForSingleObject(lock, EndingTimeout);
        // Held from here to the end of the process (or ReleaseRunLock); a killed holder leaves it
        // abandoned: free.
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
            held = lock;
            return true;
        }
        if (silent || ShowListMessage(MessageAnotherRun, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            CloseHandle(lock);
            return false;
        }
    }
}

void AnnounceRunEnding() {
    if (held && !ending) ending = Named(EndingSuffix, true, false);
}

void ReleaseRunLock() {
    if (!held) return;
    ReleaseMutex(held);
    CloseHandle(held);
    held = nullptr;
    if (ending) CloseHandle(ending);
    ending = nullptr;
}

int BeginRun(bool silent) {
    if (!TakeRunLock(silent)) return MessageAnotherRun;
    const bool recovered = RecoverInterruptedRun();
    if (!silent && g_state.undoLeft[0]) ReportUndoLeft();
    return recovered ? 0 : static_cast<int>(ErrorUndoIncomplete);
}

}  // namespace varnel
