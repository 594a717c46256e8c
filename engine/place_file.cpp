#include "engine/place_file.h"

#include <cstdio>
#include <cstring>

#include "data/checksum_file.h"
#include "data/file_io.h"
#include "data/install_state.h"
#include "data/memory.h"
#include "data/path_edit.h"
#include "data/restart_replace.h"
#include "engine/journal.h"
#include "ui/messages.h"

namespace varnel {

enum : int {
    MessageFileInUse = 22,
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
            return BlockedIgnore;
        case KindFontsDir:
            break;  // a font in use is the font the system shows: keep it
        default: {
            if (SameAsEntry(entry, s.destinationPath)) break;
            char* question = nullptr;
            if (!AllocTextBuffer(InUseQuestionSize, &question)) break;
            SetErrorFileName(s.destinationPath);
            FormatMessageText(question, MessageFileInUse);
            answer = ShowMessage(question, MB_ABORTRETRYIGNORE);
            FreeBuffer(&question);
            if (answer == BlockedRetry) return BlockedRetry;  // the temporary file is needed again
            break;
        }
    }
    std::remove(tempPath);
    if (answer == BlockedIgnore) SetEntryStatus(entry, StatusReplaced);
    return answer;
}

bool ChooseFreeSibling(char* path, const char* of, const char* extension) {
    if (!SetPath(path, of) || !ReplaceExtension(path, extension)) return false;
    char* last = path + std::strlen(path) - 1;
    const char end = *last >= '0' && *last <= '9' ? '9' : 'Z';
    for (;;) {
        // A name that exists is taken even when it cannot be opened (a locked leftover):
        // creating over it would fail.
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return true;
        // Past Z lie '[' and then '\', which would turn the name into a folder path.
        if (*last == end) return false;
        ++*last;
    }
}

static bool Busy(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

void PlaceFile(FileEntry* entry, const char* tempPath) {
    const char* destination = g_state.destinationPath;
    SetEntryStatus(entry, StatusBlocked);

    const DWORD attributes = GetFileAttributesA(destination);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (NoteFileCreated(destination) && MoveFileA(tempPath, destination)) SetEntryStatus(entry, StatusCreated);
        return;  // else stay Blocked: nothing is in place
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return;

    // The old file is moved aside, never deleted, before its successor is in place: at every
    // instant the destination holds the old bytes or the new ones. The backup stays until the
    // run is committed or rolled back (engine/rollback.h).
    char backup[PathSize];
    if (!ChooseFreeSibling(backup, destination, BackupExtension)) return;
    if (!NoteFileReplaced(destination, backup)) return;
    for (;;) {
        if (MoveFileA(destination, backup)) break;
        if (!Busy(GetLastError())) return;
        if (ResolveBlockedFile(entry, tempPath) != BlockedRetry) return;
    }
    if (!MoveFileA(tempPath, destination)) {
        MoveFileA(backup, destination);  // the old file goes back; the entry stays Blocked
        return;
    }
    // A protected file is replaced by a protected one.
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(destination, FILE_ATTRIBUTE_READONLY);
    if (!JournalIsOpen()) {
        // Nothing could put it back: a step placed on its own is final.
        SetFileAttributesA(backup, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(backup);
    }
    SetEntryStatus(entry, StatusReplaced);
}

}  // namespace varnel
