#include "install/place_file.h"

#include <cstdio>
#include <cstring>

#include "install/journal.h"
#include "install/messages.h"
#include "install/run_log.h"
#include "win/checksum_file.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/restart_replace.h"

namespace varnel {

enum : int {
    InUseQuestionSize = 1024,
};

bool SameAsEntry(const FileEntry* entry, const char* path) {
    HANDLE h = FileOpen(path, OpenRead);
    if (h == INVALID_HANDLE_VALUE) return false;
    const uint32_t size = EntryU32(entry, EntryFileSizeOffset);
    bool same = FileLength(h) == size && ChecksumFile(h) == EntryU32(entry, EntryMaskedChecksumOffset);
    FileClose(h);
    return same;
}

int ResolveBlockedFile(FileEntry* entry, const char* tempPath) {
    InstallState& s = g_state;
    int answer = BlockedIgnore;
    switch (EntryByte(entry, EntryDestinationKindOffset)) {
        case KindWindowsDir:
        case KindSharedFile:
            // System files are held by running programs; only a restart frees them. Nothing
            // scheduled is a file not placed: the entry stays Blocked.
            if (!NoteRestartMove(s.destinationPath, tempPath, UsesWininit())) return BlockedAbort;
            if (!ReplaceAtRestart(s.destinationPath, tempPath)) {
                answer = BlockedAbort;
                break;
            }
            s.restartNeeded = 1;
            SetEntryStatus(entry, StatusReplaced);
            LogLine("Replaced at restart: %s", s.destinationPath);
            return BlockedIgnore;
        case KindFontsDir:
            break;  // a font in use is the font the system shows: keep it
        default: {
            if (SameAsEntry(entry, s.destinationPath)) break;
            char* question = nullptr;
            if (!AllocTextBuffer(InUseQuestionSize, &question)) break;
            SetErrorFileName(s.destinationPath);
            FormatMessageText(question, ErrorFileBlocked);
            answer = ShowMessage(question, MB_ABORTRETRYIGNORE);
            FreeBuffer(&question);
            if (answer == BlockedRetry) return BlockedRetry;  // the temporary file is needed again
            break;
        }
    }
    std::remove(tempPath);
    if (answer == BlockedIgnore) {
        SetEntryStatus(entry, StatusReplaced);
        LogLine("Kept (in use): %s", s.destinationPath);
    }
    return answer;
}

static bool Busy(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

typedef BOOL(WINAPI* HardLinkFunction)(LPCSTR link, LPCSTR existing, LPSECURITY_ATTRIBUTES security);

// CreateHardLinkA where the system has it (not Windows 95, which would refuse to load a program
// importing it).
static HardLinkFunction HardLink() {
    static bool looked;
    static HardLinkFunction function;
    if (!looked) {
        looked = true;
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (kernel)
            function = reinterpret_cast<HardLinkFunction>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "CreateHardLinkA")));
    }
    return function;
}

// True when no other program holds the file in a way that forbids replacing it. A running
// program's file, or a loaded DLL, opens for delete but not for writing: it can be renamed, but
// neither replaced nor deleted under any of its names, so a second name made for it would stay.
static bool Replaceable(const char* path) {
    HANDLE probe = CreateFileA(path, DELETE | FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return true;
}

// The old file gets a second name, the backup; the new file then takes the destination's name
// in one step. False (nothing changed) when links cannot be made here.
static bool ReplaceKeepingLink(const char* destination, const char* backup, const char* tempPath) {
    HardLinkFunction link = HardLink();
    if (!link || !link(backup, destination, nullptr)) return false;
    if (MoveFileExA(tempPath, destination, MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileA(backup);
    return false;
}

static void CloseTemp(HANDLE* open) {
    if (!open || *open == INVALID_HANDLE_VALUE) return;
    FileClose(*open);
    *open = INVALID_HANDLE_VALUE;
}

int MoveToBackup(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    char backup[PathCapacity];
    if (!ChooseFreeSibling(backup, path, BackupExtension) || !NoteFileReplaced(path, backup, attributes)) return -1;
    return MoveFileA(path, backup) ? 0 : -1;
}

void PlaceFile(FileEntry* entry, const char* tempPath, HANDLE* open) {
    const char* destination = g_state.destinationPath;
    SetEntryStatus(entry, StatusBlocked);

    // Most destinations are new: the rename that never replaces is tried first, and a name that
    // is taken fails it without a look of its own (under Wine each look at a name that is not
    // there searches the folder).
    if (!NoteFileRenamed(tempPath, destination)) {
        CloseTemp(open);
        return;
    }
    // Only a rename that was tried can say that the name is taken.
    bool renamed = false, taken = false;
    if (open && *open != INVALID_HANDLE_VALUE) {
        renamed = FileRenameOpen(*open, destination);
        taken = !renamed && GetLastError() == ERROR_ALREADY_EXISTS;
    }
    CloseTemp(open);
    if (renamed || (!taken && MoveFileA(tempPath, destination))) {
        SetEntryStatus(entry, StatusCreated);
        LogLine("Installed: %s", destination);
        return;
    }
    // Nothing was renamed: recorded again as a temporary file, the name stands for nothing else.
    if (!NoteTempFile(tempPath)) return;
    const DWORD attributes = GetFileAttributesA(destination);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;

    // The old file is never deleted before its successor is in place: it stays as a backup
    // beside it until the run is committed or rolled back (install/rollback.h). Where links can
    // be made the destination holds the old bytes or the new ones at every instant; elsewhere,
    // and for a file in use (a running program), the old file is moved aside just before the
    // new one is renamed in.
    char backup[PathCapacity];
    if (!ChooseFreeSibling(backup, destination, BackupExtension)) return;
    if (!NoteFileReplaced(destination, backup, attributes)) return;
    const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    if (readOnly) SetFileAttributesA(destination, attributes & ~FILE_ATTRIBUTE_READONLY);
    bool placed = false;
    for (;;) {
        if (HardLink() && Replaceable(destination)) {
            placed = ReplaceKeepingLink(destination, backup, tempPath);
            if (placed || GetFileAttributesA(tempPath) == INVALID_FILE_ATTRIBUTES) break;
        }
        if (MoveFileA(destination, backup)) {
            placed = MoveFileA(tempPath, destination);
            if (!placed) MoveFileA(backup, destination);  // the old file goes back
            break;
        }
        if (!Busy(GetLastError())) break;
        if (ResolveBlockedFile(entry, tempPath) != BlockedRetry) break;
    }
    if (!placed) {
        // Blocked, kept in use or failed: the old file stays as it was, protection included.
        if (readOnly) SetFileAttributesA(destination, attributes);
        return;
    }
    // A protected file is replaced by a protected one.
    if (readOnly) SetFileAttributesA(destination, FILE_ATTRIBUTE_READONLY);
    if (!JournalIsOpen()) {
        // Nothing could put it back: a step placed on its own is final. A program still running
        // from the old file holds it until the restart.
        SetFileAttributesA(backup, FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(backup)) DeleteAtRestart(backup);
    }
    SetEntryStatus(entry, StatusReplaced);
    LogLine("Installed: %s", destination);
}

}  // namespace varnel
