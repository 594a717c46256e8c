#include "engine/rollback.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "data/file_io.h"
#include "data/install_state.h"
#include "data/memory.h"
#include "data/path_edit.h"
#include "data/restart_replace.h"
#include "data/shell_helpers.h"
#include "engine/journal.h"
#include "engine/place_file.h"
#include "format/journal.h"
#include "format/registry_entries.h"
#include "ui/messages.h"
#include "ui/progress_display.h"

namespace varnel {

namespace {

struct Texts {
    char t[JournalTextCount][JournalMaxText + 1];
};

void CopyTexts(const JournalRecord& r, Texts* x) {
    for (uint32_t i = 0; i < JournalTextCount; ++i) {
        std::memcpy(x->t[i], r.text[i].text ? r.text[i].text : "", r.text[i].length);
        x->t[i][r.text[i].length] = 0;
    }
}

// Only the predefined keys: a journal names nothing else.
HKEY RootKey(uint32_t number) {
    if (number < 0x80000000u || number > 0x80000006u) return nullptr;
    return reinterpret_cast<HKEY>(static_cast<uintptr_t>(number));
}

bool Missing(const char* path) { return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES; }

bool SameFile(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const char* paths[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        HANDLE h = CreateFileA(paths[i], 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const BOOL got = GetFileInformationByHandle(h, &info[i]);
        CloseHandle(h);
        if (!got) return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool DeleteAnyFile(const char* path) {
    if (Missing(path)) return true;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path) || Missing(path);
}

// A file that is to go: now (true), or at the restart when something holds it.
bool Discard(const char* path) {
    if (DeleteAnyFile(path)) return true;
    MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return false;
}

enum : int { MaxKeyDepth = 32 };

bool DeleteKeyLevel(HKEY root, char* path, int depth) {
    if (depth > MaxKeyDepth) return false;
    HKEY key;
    LONG r = RegOpenKeyExA(root, path, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &key);
    if (r == ERROR_FILE_NOT_FOUND) return true;
    if (r != ERROR_SUCCESS) return false;
    // Each subkey's name goes behind the path and a backslash; one that does not fit ends the
    // walk, and the key, not empty, then stays.
    const size_t length = std::strlen(path);
    const DWORD room = length < MaxRegistryKeyText ? static_cast<DWORD>(MaxRegistryKeyText - length) : 0;
    bool ok = true;
    // Always the first: each one found is deleted before the next is asked for.
    while (ok && room && RegEnumKeyA(key, 0, path + length + 1, room) == ERROR_SUCCESS) {
        path[length] = '\\';
        ok = DeleteKeyLevel(root, path, depth + 1);
        path[length] = 0;
    }
    RegCloseKey(key);
    r = RegDeleteKeyA(root, path);
    return ok && (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND);
}

bool UndoValue(const JournalRecord& r, const Texts& x) {
    HKEY root = RootKey(r.root), key;
    if (!root) return false;
    // A key that is gone holds no value of this run any more; a value that was there before
    // comes back with its key (a removal of an earlier installation may have deleted the key).
    LONG opened = r.flag ? RegCreateKeyExA(root, x.t[0], 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr)
                         : RegOpenKeyExA(root, x.t[0], 0, KEY_SET_VALUE, &key);
    if (opened != ERROR_SUCCESS) return !r.flag;
    LONG result = r.flag ? RegSetValueExA(key, x.t[1], 0, r.type, r.data, r.dataLength) : RegDeleteValueA(key, x.t[1]);
    RegCloseKey(key);
    return result == ERROR_SUCCESS || (!r.flag && result == ERROR_FILE_NOT_FOUND);
}

bool UndoIniEntry(const JournalRecord& r, const Texts& x) {
    const char *file = x.t[0], *section = x.t[1], *key = x.t[2];
    if (Missing(file)) return true;
    BOOL done;
    if (!key[0]) {
        done = WritePrivateProfileStringA(section, nullptr, nullptr, file);
    } else if (r.flag) {
        char* old = nullptr;
        if (!AllocBuffer(r.dataLength + 1, &old)) return false;
        std::memcpy(old, r.data, r.dataLength);
        done = WritePrivateProfileStringA(section, key, old, file);
        FreeBuffer(&old);
    } else {
        done = WritePrivateProfileStringA(section, key, nullptr, file);
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
    return done != FALSE;
}

// A running program can be renamed but not replaced (the uninstall program that recovers a run
// may be the file itself): the file goes aside, to be deleted at once or at the restart.
bool MoveAsideAndBack(const char* path, const char* backup) {
    char aside[PathSize];
    if (!ChooseFreeSibling(aside, path, BackupExtension) || !MoveFileA(path, aside)) return false;
    if (!MoveFileA(backup, path)) {
        MoveFileA(aside, path);
        return false;
    }
    Discard(aside);
    return true;
}

// The backup goes back over the file, with the attributes the file had. A backup that is still
// a second name of the file itself (the run stopped before the new file took the name) only
// has to go; while a running program holds it, it stays until the restart, and the change is
// not undone.
bool UndoReplacement(const char* path, const char* backup, DWORD attributes) {
    if (Missing(backup)) return true;  // never made, or put back already
    if (!Missing(path)) SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExA(backup, path, MOVEFILE_REPLACE_EXISTING) && !SameFile(path, backup) && !MoveAsideAndBack(path, backup))
        return false;
    const bool gone = Discard(backup);
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path, attributes);
    return gone;
}

// True when `later`, the record written after the one undone, is a `tag` record of `name`: the
// change announced by the one undone was not made.
bool LaterSays(const JournalRecord& later, uint16_t tag, const JournalText& name) {
    return later.tag == tag && later.text[0].length == name.length && !std::memcmp(later.text[0].text, name.text, name.length);
}

// True when the change is undone, or there was nothing left of it to undo.
bool UndoRecord(const JournalRecord& r, const JournalRecord& later, Texts& x) {
    switch (r.tag) {
        case JournalFileRenamed:
            // The temporary file still there was never renamed: the destination is not this run's.
            if (!Missing(x.t[1])) return DeleteAnyFile(x.t[1]);
            if (LaterSays(later, JournalTempFile, r.text[1])) return true;  // the rename failed
            return DeleteAnyFile(x.t[0]);
        case JournalTempFile:
            if (LaterSays(later, JournalTempNotCreated, r.text[0])) return true;  // not the run's
            [[fallthrough]];
        case JournalFileCreated: return DeleteAnyFile(x.t[0]);
        case JournalFileReplaced: return UndoReplacement(x.t[0], x.t[1], r.type);
        case JournalDirectoryCreated:
            RemoveDirectoryA(x.t[0]);  // a folder that holds someone else's files stays
            return true;
        case JournalRegistryValue: return UndoValue(r, x);
        case JournalRegistryKey: {
            HKEY root = RootKey(r.root);
            return root && DeleteKeyTree(root, x.t[0]);
        }
        case JournalIniEntry: return UndoIniEntry(r, x);
        case JournalFontAdded:
            if (RemoveFontResourceA(x.t[0])) SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
            return true;
        case JournalRestartMove: {
            const bool withdrawn = WithdrawRestartReplace(x.t[0], x.t[1], r.flag != 0);
            return DeleteAnyFile(x.t[1]) && withdrawn;
        }
        case JournalModuleRegistered: return CallModuleServer(x.t[0], "DllUnregisterServer") || Missing(x.t[0]);
        default: return true;
    }
}

struct Journal {
    uint8_t* data;
    uint32_t size;
};

bool ReadJournal(HANDLE file, Journal* j) {
    j->data = nullptr;
    j->size = FileLength(file);
    if (j->size == INVALID_FILE_SIZE || FileSeekSet(file, 0) != 0) return false;
    if (!AllocBuffer(j->size + 1, &j->data)) return false;
    if (FileReadExact(file, j->data, j->size) != FileOk) {
        FreeBuffer(&j->data);
        return false;
    }
    return true;
}

bool Committed(const Journal& j) {
    size_t at = JournalHeaderSize;
    JournalRecord r;
    while (DecodeJournalRecord(j.data, j.size, &at, &r))
        if (r.tag == JournalCommit) return true;
    return false;
}

// The run is complete: only the backups of replaced files remain to go.
void Complete(const Journal& j) {
    size_t at = JournalHeaderSize;
    JournalRecord r;
    Texts* x = nullptr;
    if (!AllocBuffer(sizeof(Texts), &x)) return;
    while (DecodeJournalRecord(j.data, j.size, &at, &r)) {
        if (r.tag != JournalFileReplaced) continue;
        CopyTexts(r, x);
        Discard(x->t[1]);
    }
    FreeBuffer(&x);
}

// Undoes the records newest first; `left` (PathSize) receives the first that could not be undone.
void Undo(const Journal& j, bool show, char* left) {
    // Each record takes at least its header: room for the offsets of all of them.
    uint32_t* offsets = nullptr;
    Texts* x = nullptr;
    if (!AllocBuffer((j.size / JournalRecordHeaderSize + 1) * 4, &offsets) || !AllocBuffer(sizeof(Texts), &x)) {
        FreeBuffer(&offsets);
        lstrcpynA(left, "(journal)", PathSize);
        return;
    }
    uint32_t count = 0;
    size_t at = JournalHeaderSize;
    JournalRecord r, later = {};
    for (offsets[0] = at; DecodeJournalRecord(j.data, j.size, &at, &r);) offsets[++count] = static_cast<uint32_t>(at);
    const uint32_t start = g_state.progressPercent;
    for (uint32_t k = count; k-- > 0; later = r) {
        at = offsets[k];
        DecodeJournalRecord(j.data, j.size, &at, &r);
        CopyTexts(r, x);
        if (show) {
            if (!(JournalLayout(r.tag) & FieldRoot) && x->t[0][0]) SetProgressFile(x->t[0]);
            SetProgressPercent(Proportion(start, k, count));
            if (g_state.pageWindow) UpdateWindow(g_state.pageWindow);
        }
        if (UndoRecord(r, later, *x) || left[0]) continue;
        if (r.tag == JournalRegistryValue)
            wsprintfA(left, "%.200s\\%.50s", x->t[0], x->t[1]);
        else
            lstrcpynA(left, x->t[0], PathSize);
    }
    FreeBuffer(&x);
    FreeBuffer(&offsets);
}

// A folder that is the current directory cannot be removed.
void LeaveFolders() {
    char windows[PathSize];
    UINT n = GetWindowsDirectoryA(windows, PathSize);
    if (n != 0 && n < PathSize) SetCurrentDirectoryA(windows);
}

}  // namespace

bool DeleteKeyTree(HKEY root, char* path) { return DeleteKeyLevel(root, path, 0); }

void RollBackRun() {
    InstallState& s = g_state;
    if (!JournalIsOpen()) return;
    LeaveFolders();
    s.rolledBack = 1;
    s.undoLeft[0] = 0;
    Journal j;
    if (!ReadJournal(JournalHandle(), &j)) {
        // Kept for the next start of the setup, which tries again.
        JournalPath(0, s.undoLeft);
        CloseJournal(false);
        return;
    }
    Undo(j, true, s.undoLeft);
    FreeBuffer(&j.data);
    CloseJournal(!s.undoLeft[0]);  // what is left is tried again at the next start
}

void CommitRun() {
    if (!JournalIsOpen()) return;
    NoteCommit();
    Journal j;
    if (ReadJournal(JournalHandle(), &j)) {
        Complete(j);
        FreeBuffer(&j.data);
    }
    CloseJournal(true);
}

bool RecoverInterruptedRun() {
    InstallState& s = g_state;
    s.undoLeft[0] = 0;
    for (int place = 0; place < 2; ++place) {
        char path[PathSize];
        if (!JournalPath(place, path)) continue;
        HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;  // none, or a run in progress holds it
        Journal j;
        bool read = ReadJournal(file, &j);
        CloseHandle(file);
        if (!read) continue;
        char left[PathSize] = {};
        // A journal cut before its header was written records no change.
        if (CheckJournalHeader(j.data, j.size)) {
            if (Committed(j)) {
                Complete(j);
            } else {
                LeaveFolders();
                Undo(j, false, left);
            }
        }
        FreeBuffer(&j.data);
        // Undoing again is harmless for what is undone already, so the journal stays for the
        // next start while anything is left.
        if (!left[0]) {
            DeleteFileA(path);
        } else if (!s.undoLeft[0]) {
            lstrcpynA(s.undoLeft, left, PathSize);
        }
    }
    return !s.undoLeft[0];
}

int RunOutcome(int error) { return g_state.undoLeft[0] ? static_cast<int>(ErrorUndoIncomplete) : error; }

void ReportUndoLeft() {
    SetErrorFileName(g_state.undoLeft);
    ShowListMessage(ErrorUndoIncomplete, MB_OK | MB_ICONSTOP);
}

}  // namespace varnel
