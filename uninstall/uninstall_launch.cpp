#include "uninstall/uninstall_launch.h"

#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "format/install_data.h"
#include "format/uninstall_log.h"
#include "install/front_end.h"
#include "install/messages.h"
#include "install/removal.h"
#include "install/rollback.h"
#include "install/run_lock.h"
#include "install/run_log.h"
#include "install/uninstall_paths.h"
#include "start/command_line.h"
#include "uninstall/uninstall_windows.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/restart_replace.h"
#include "win/wow64.h"

namespace varnel {

namespace {

enum : DWORD {
    OriginalEndTimeout = 30000,  // ms the copy waits for the original to end
    PollInterval = 100,
};

HANDLE AsHandle(uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

bool FolderOf(const char* path, char* folder) {
    if (!SetPath(folder, path)) return false;
    char* cut = std::strrchr(folder, '\\');
    if (!cut) return false;
    *cut = 0;
    return true;
}

// --- First stage -------------------------------------------------------------------------------

// A new folder under the user's temporary folder, made for this run only.
bool MakePrivateFolder(char* folder) {
    char temp[PathCapacity];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) return false;
    // Start at a number that differs from run to run, so that a folder made in advance by
    // someone else is rarely even met; one that exists is never used.
    DWORD start = (GetTickCount() ^ GetCurrentProcessId()) % 100000;
    for (DWORD i = 0; i < 1000; i++) {
        char name[32];
        wsprintfA(name, "%s%lu", PrivateFolderPrefix, (start + i) % 100000);
        if (!SetPath(folder, temp) || !AppendPathPart(folder, name)) return false;
        if (CreateDirectoryA(folder, nullptr)) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool CopyProgram(const char* self, const char* folder, char* copy) {
    for (int number = 1; number < 1000; number++) {
        char name[32];
        wsprintfA(name, "_inst%d.exe", number);
        if (!SetPath(copy, folder) || !AppendPathPart(copy, name)) return false;
        if (CopyFileA(self, copy, TRUE)) return true;
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

int StartFailed(bool silent) {
    if (!silent) TellUninstall(UninstallDamaged, MB_OK | MB_ICONSTOP);
    return UninstallExitStartFailed;
}

// A handle that deletes the copy once the last handle to it is closed. The copy inherits it, so
// the system deletes the file when the copy has ended; its folder, which cannot go before, is
// left for RemoveLeftUninstallCopies. Read and delete access only, shared for both, so that the
// system can still start the program.
HANDLE OpenDeleteOnClose(const char* copy) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(copy, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit, OPEN_EXISTING,
                       FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Makes the private copy and starts it; on success `reader` is the read end of the pipe that
// brings its exit code. On failure nothing of it is left.
bool StartCopy(const char* self, const CommandLine& args, HANDLE* reader) {
    char folder[PathCapacity], copy[PathCapacity];
    *reader = nullptr;
    if (!MakePrivateFolder(folder)) return false;
    if (!CopyProgram(self, folder, copy)) {
        RemoveDirectoryA(folder);
        return false;
    }
    HANDLE deleteOnClose = OpenDeleteOnClose(copy);

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr, process = nullptr;
    HANDLE me = GetCurrentProcess();
    bool handles = CreatePipe(&readEnd, &writeEnd, &inherit, 0) &&
                   // The copy gets only the write end; our read end must not be inherited, or the
                   // pipe would never report the copy's end.
                   DuplicateHandle(me, readEnd, me, reader, 0, FALSE, DUPLICATE_SAME_ACCESS) &&
                   DuplicateHandle(me, me, me, &process, SYNCHRONIZE, TRUE, 0);
    if (readEnd) CloseHandle(readEnd);

    // The copy runs in another folder: the log's path is passed on whole.
    char log[PathCapacity] = "";
    const DWORD full = args.log[0] ? GetFullPathNameA(args.log, PathCapacity, log, nullptr) : 0;
    if (args.log[0] && (!full || full >= PathCapacity)) SetPath(log, args.log);
    char commandLine[4 * PathCapacity + 64];
    wsprintfA(commandLine, "\"%s\" %s/H=%lu /R=%lu %s%s%s\"%s\" /DEL", copy, args.silent ? "/S " : "",
              static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(process)),
              static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(writeEnd)), log[0] ? "\"/LOG=" : "", log,
              log[0] ? "\" " : "", self);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    // The copy runs in its own folder, so that it holds no folder of the installation open.
    bool started = handles && CreateProcessA(copy, commandLine, nullptr, nullptr, TRUE, 0, nullptr, folder, &startup,
                                             &child);
    if (writeEnd) CloseHandle(writeEnd);
    if (process) CloseHandle(process);
    if (deleteOnClose != INVALID_HANDLE_VALUE) CloseHandle(deleteOnClose);  // the copy holds its own
    if (!started) {
        if (*reader) CloseHandle(*reader);
        *reader = nullptr;
        DeleteFileA(copy);
        RemoveDirectoryA(folder);
        return false;
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return true;
}

int RunFirstStage(const CommandLine& args) {
    char self[PathCapacity];
    RemoveLeftUninstallCopies();
    if (!OwnProgramPath(self)) return StartFailed(args.silent);
    // Another uninstaller starting at the same moment may clear away a copy that is not yet
    // running: then a new one is made.
    HANDLE reader = nullptr;
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; attempt++) started = StartCopy(self, args, &reader);
    if (!started) return StartFailed(args.silent);

    // The copy reports its exit code once the removal is done; a copy that ends without one
    // closes the pipe and the read fails.
    int code = UninstallExitStartFailed;
    uint32_t reported = 0;
    if (FileReadExact(reader, &reported, sizeof reported) == FileOk) code = static_cast<int>(reported);
    CloseHandle(reader);
    return code;
}

// True for a name that starts with `prefix` (without regard to case).
bool HasPrefix(const char* name, const char* prefix) {
    int n = lstrlenA(prefix);
    return lstrlenA(name) >= n &&
           CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, name, n, prefix, n) == CSTR_EQUAL;
}

// --- Second stage ------------------------------------------------------------------------------

// The copy and its folder go at the next restart; only a copy in a private folder of ours is
// ever scheduled. False when that cannot be arranged.
bool ScheduleOwnDeletion(const char* self) {
    char folder[PathCapacity], temp[PathCapacity], tempCanonical[PathCapacity], parent[PathCapacity];
    if (!FolderOf(self, folder) || !FolderOf(folder, parent)) return true;
    const char* name = std::strrchr(self, '\\') + 1;
    const char* folderName = std::strrchr(folder, '\\') + 1;
    DWORD n = GetTempPathA(sizeof temp, temp);
    char* filePart;
    if (n == 0 || n >= sizeof temp || !GetFullPathNameA(temp, sizeof tempCanonical, tempCanonical, &filePart)) return true;
    RemoveBackslash(tempCanonical);
    bool ours = HasPrefix(name, CopyPrefix) && HasPrefix(folderName, PrivateFolderPrefix) &&
                lstrcmpiA(parent, tempCanonical) == 0;
    if (!ours) return true;  // started by hand from elsewhere: nothing of ours to clean up
    if (!IsWindowsNT()) {
        WriteWininitRename("NUL", self);
        return true;
    }
    // The system carries the delayed deletions out in order: the file, then its emptied folder.
    return MoveFileExA(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) &&
           MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void Report(HANDLE pipe, int code) {
    if (!pipe) return;
    uint32_t value = static_cast<uint32_t>(code);
    FileWrite(pipe, &value, sizeof value);
    CloseHandle(pipe);
}

// Waits until the original has ended: on its process handle when there is one, otherwise until
// its file can be opened exclusively. Bounded: after the timeout the caller deletes it at the
// restart instead.
void WaitForOriginal(const CommandLine& args) {
    if (args.originalProcess) {
        DWORD r = WaitForSingleObject(AsHandle(args.originalProcess), OriginalEndTimeout);
        CloseHandle(AsHandle(args.originalProcess));
        if (r != WAIT_FAILED) return;  // ended, or timed out (then it goes at the restart)
    }
    for (DWORD waited = 0; waited < OriginalEndTimeout; waited += PollInterval) {
        HANDLE h = CreateFileA(args.argument, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return;
        }
        if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) return;
        Sleep(PollInterval);
    }
}

void ShowProgress(const char* path, uint32_t percent) { SetUninstallProgress(path, percent); }

int RunSecondStage(const CommandLine& args, const char* commandLine) {
    if (args.log[0] && !OpenRunLog(args.log, "Uninstall", commandLine)) {
        SetErrorFileName(args.log);
        if (!args.silent) ShowListMessage(ErrorCreateFailed, MB_OK | MB_ICONSTOP);
        Report(AsHandle(args.report), UninstallExitStartFailed);
        return UninstallExitStartFailed;
    }
    char self[PathCapacity], folder[PathCapacity];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    bool cleanupArranged = true;
    if (n && n < sizeof self) {
        if (FolderOf(self, folder)) SetCurrentDirectoryA(folder);
        cleanupArranged = ScheduleOwnDeletion(self);
    }

    // This copy changes the machine: it holds the product's lock from here to its end, and undoes
    // a killed run of the product before it reads the log, judged against the original's folder.
    if (g_state.optionFlags & OptionUninstaller) {
        char installed[PathCapacity];
        if (args.argument[0] && FolderOf(args.argument, installed)) SetPath(g_state.installedDir, installed);
        const int begun = BeginRun(args.silent);
        if (begun) {
            Report(AsHandle(args.report), begun);
            return begun;
        }
    }
    UninstallData data;
    FormatError error;
    if (args.tooLong || !args.argument[0] || !LoadUninstallProgram(args.argument, &data, &error)) {
        Report(AsHandle(args.report), UninstallExitDamaged);
        if (!args.silent) TellUninstall(UninstallDamaged, MB_OK | MB_ICONSTOP);
        return UninstallExitDamaged;
    }
    // The installation's scope is the root of its uninstall entry (what it wrote for one user it
    // wrote below HKCU); a product without an entry logs it among the choices.
    if (data.chain.hasUninstallKey)
        g_state.perUser = data.chain.uninstallKeyRoot == UserUninstallKeyRoot;
    else if (data.chain.hasChoices)
        g_state.perUser = (data.chain.choices & UserScopeChoice) != 0;
    // The texts come from the uninstall data, as every text of the engine does.
    if (!g_state.stringLists[6]) g_state.stringLists[6] = data.texts6;
    if (!g_state.stringLists[8]) g_state.stringLists[8] = data.texts8;

    if (!args.silent && TellUninstall(UninstallConfirm, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        Report(AsHandle(args.report), UninstallExitDeclined);
        if (g_state.stringLists[6] == data.texts6) g_state.stringLists[6] = nullptr;
        if (g_state.stringLists[8] == data.texts8) g_state.stringLists[8] = nullptr;
        ReleaseUninstallData(&data);
        return UninstallExitDeclined;
    }

    // Self-registering modules may need COM for their DllUnregisterServer.
    HRESULT com = CoInitialize(nullptr);
    // The window is captioned with what it shows, so that it is told apart from the messages.
    if (!args.silent) {
        const char* label = GetListString(ListUninstall, UninstallProgressText);
        OpenUninstallProgress(label[0] ? label : UninstallCaption(), label);
    }
    g_frontEnd.removeShared = AskRemoveShared;
    UninstallOptions options = {args.silent, args.silent ? nullptr : ShowProgress};
    UninstallOutcome outcome;
    RemoveInstallation(&data, &options, &outcome);
    if (!cleanupArranged) outcome.failed++;
    // What the recovery at the start skipped makes the outcome 12. Once the original has the
    // code, a run started after it waits for this one's end instead of being refused.
    AnnounceRunEnding();
    Report(AsHandle(args.report), RunOutcome(UninstallExitCode(&outcome)));

    // The original ends once it has the code; then it and the folders it leaves go too.
    // (Started by hand on itself, the program cannot wait for its own end: it goes at the restart.)
    if (lstrcmpiA(data.programPath, self) != 0) WaitForOriginal(args);
    int result = DeleteFileOrAtRestart(data.programPath);
    if (result == 0) outcome.removed++;
    else if (result == 1) outcome.atRestart++;
    else outcome.failed++;
    RemoveEmptyInstallFolders(&data, data.programPath, result == 1);
    ReleaseRunLock();  // nothing is changed after this: the last message waits for the user
    if (SUCCEEDED(com)) CoUninitialize();

    CloseUninstallProgress();
    int code = RunOutcome(UninstallExitCode(&outcome));
    if (!args.silent) {
        if (code == UninstallExitOk) TellUninstall(UninstallDone, MB_OK | MB_ICONINFORMATION);
        else if (code == UninstallExitRestart && GetListString(ListUninstall, UninstallRestart)[0]) TellUninstall(UninstallRestart, MB_OK | MB_ICONINFORMATION);
        else if (code == UninstallExitRestart) TellUninstall(UninstallDone, MB_OK | MB_ICONINFORMATION);
        else TellUninstall(UninstallPartly, MB_OK | MB_ICONEXCLAMATION);
    }
    if (g_state.stringLists[6] == data.texts6) g_state.stringLists[6] = nullptr;
    if (g_state.stringLists[8] == data.texts8) g_state.stringLists[8] = nullptr;
    ReleaseUninstallData(&data);
    return code;
}

}  // namespace

bool OwnProgramPath(char* out) {
    DWORD n = GetModuleFileNameA(nullptr, out, PathCapacity);
    if (n == 0 || n >= PathCapacity) return false;
    char native[PathCapacity];
    if (GetFileAttributesA(out) == INVALID_FILE_ATTRIBUTES && SpellForFileCalls(out, native) &&
        GetFileAttributesA(native) != INVALID_FILE_ATTRIBUTES)
        SetPath(out, native);
    return true;
}

int RunUninstaller(const char* commandLine) {
    CommandLine args;
    ParseCommandLine(commandLine, &args, true);
    int code;
    if (AnswerSwitches(args, &code)) return code;
    return args.uninstall ? RunSecondStage(args, commandLine) : RunFirstStage(args);
}

}  // namespace varnel
