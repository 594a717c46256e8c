#include "install/rollback.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "format/journal.h"
#include "format/registry_entries.h"
#include "format/utf8.h"
#include "install/front_end.h"
#include "install/journal.h"
#include "install/messages.h"
#include "install/place_file.h"
#include "install/product_scope.h"
#include "install/protected_folders.h"
#include "install/run_log.h"
#include "win/code_page.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/restart_replace.h"
#include "win/shell_helpers.h"
#include "win/wow64.h"

namespace varnel {

namespace {

// A text of at most JournalMaxText units: UTF-8, or a code page's widened to it.
using JournalTextBuffer = char[Utf8BufferSize(JournalMaxText)];

struct Texts {
    JournalTextBuffer t[JournalTextCount];
};

// A journal of a code page (version 1 and 2: engines before UTF-8, or in a process of a legacy
// code page) is read widened in a UTF-8 process; `widen` says so.
void TakeText(bool widen, const JournalText& text, char* out) {
    size_t n = text.length;
    if (widen && n) n = WidenSystemText(text.text, n, out, sizeof(JournalTextBuffer) - 1);
    else if (n) std::memcpy(out, text.text, n);
    out[n] = 0;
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
    DeleteAtRestart(path);
    return false;
}

enum : int { MaxKeyDepth = 32 };

bool DeleteKeyLevel(HKEY root, char* path, int depth) {
    if (depth > MaxKeyDepth) return false;
    HKEY key;
    LONG r = RegOpenKeyExA(root, path, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | RegistryView(), &key);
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
    r = DeleteRegistryKey(root, path);
    return ok && (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND);
}

bool UndoValue(const JournalRecord& r, const Texts& x) {
    HKEY root = RootKey(r.root), key;
    if (!root) return false;
    // A key that is gone holds no value of this run any more; a value that was there before
    // comes back with its key (a removal of an earlier installation may have deleted the key).
    const REGSAM access = KEY_SET_VALUE | RegistryView();
    LONG opened = r.flag ? RegCreateKeyExA(root, x.t[0], 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr)
                         : RegOpenKeyExA(root, x.t[0], 0, access, &key);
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
    char aside[PathCapacity];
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
        case JournalModuleRegistered:
            return CallModuleServer(x.t[0], "DllUnregisterServer", r.flags & JournalModule64) || Missing(x.t[0]);
        default: return true;
    }
}

// True for a name that this engine gives its temporary and backup files: an extension of ".$$"
// and a letter or digit.
bool IsOwnTemporaryName(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strchr(dot, '\\') || dot[1] != '$' || dot[2] != '$' || dot[4]) return false;
    const char c = dot[3];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// True when the product may act on the record read back from the disk: everything it names lies
// in the product's scope (install/product_scope.h).
bool InScope(const JournalRecord& r, const Texts& x) {
    const char *first = x.t[0], *second = x.t[1];
    switch (r.tag) {
        case JournalTempFile:
        case JournalTempNotCreated:
        case JournalFileCreated:
        case JournalFontAdded:
        case JournalModuleRegistered: return ScopeAllowsFile(first);
        case JournalFileRenamed:
        case JournalFileReplaced: return ScopeAllowsFile(first) && ScopeAllowsFile(second);
        case JournalDirectoryCreated: return ScopeAllowsFolder(first);
        case JournalRegistryValue: return RootKey(r.root) && ScopeAllowsRegistry(RootKey(r.root), first, second, false);
        case JournalRegistryKey: return RootKey(r.root) && ScopeAllowsRegistry(RootKey(r.root), first, nullptr, true);
        case JournalIniEntry: return ScopeAllowsIni(first, second, x.t[2][0] ? x.t[2] : nullptr);
        case JournalRestartMove:
            // Only moves of the product's own temporary files: the source one of them, the
            // destination a file of the product.
            return IsOwnTemporaryName(second) && ScopeAllowsFile(second) && ScopeAllowsFile(first);
        default: return true;  // the commit
    }
}

// The record's name in a report: the path, or key and value name.
void NameRecord(const JournalRecord& r, const Texts& x, char* out) {
    if (r.tag == JournalRegistryValue)
        wsprintfA(out, "%.200s\\%.50s", x.t[0], x.t[1]);
    else
        lstrcpynA(out, x.t[0], PathCapacity);
}

struct Journal {
    uint8_t* data;
    uint32_t size;
    JournalHeader header;  // header.size 0: no header could be read
    bool judged;           // read back from the disk: each record is judged before it is acted on
    bool widen;            // its texts are the system code page's, read widened (TakeText)
};

// The record's texts; the paths of a 64-bit product's record as this process reaches them.
void CopyTexts(const Journal& j, const JournalRecord& r, Texts* x) {
    for (uint32_t i = 0; i < JournalTextCount; ++i) TakeText(j.widen, r.text[i], x->t[i]);
    const bool paths = !(JournalLayout(r.tag) & FieldRoot);
    for (uint32_t i = 0; i < 2 && paths && (r.flags & JournalRecord64); ++i)
        if (std::strlen(x->t[i]) < PathCapacity) SpellForFileCalls(x->t[i], x->t[i]);
}

bool ReadJournal(HANDLE file, Journal* j) {
    j->data = nullptr;
    j->judged = false;
    j->size = FileLength(file);
    if (j->size == INVALID_FILE_SIZE || FileSeekSet(file, 0) != 0) return false;
    if (!AllocBuffer(j->size + 1, &j->data)) return false;
    if (FileReadExact(file, j->data, j->size) != FileOk) {
        FreeBuffer(&j->data);
        return false;
    }
    if (!DecodeJournalHeader(j->data, j->size, &j->header)) j->header.size = 0;
    j->widen = j->header.version < JournalVersion && SystemTextsNeedWidening();
    return true;
}

bool Committed(const Journal& j) {
    size_t at = j.header.size;
    JournalRecord r;
    while (DecodeJournalRecord(j.data, j.size, &at, &r))
        if (r.tag == JournalCommit) return true;
    return false;
}

// A judged record that is out of the product's scope is not acted on: false, and `skipped`
// (PathCapacity) names the first of them.
bool Admitted(const Journal& j, const JournalRecord& r, const Texts& x, char* skipped) {
    if (!j.judged || InScope(r, x)) return true;
    char name[PathCapacity];
    NameRecord(r, x, name);
    LogLine("Skipped (not the product's): %s", name);
    if (!skipped[0]) lstrcpynA(skipped, name, PathCapacity);
    return false;
}

// The run is complete: only the backups of replaced files remain to go.
void Complete(const Journal& j, char* skipped) {
    size_t at = j.header.size;
    JournalRecord r;
    Texts* x = nullptr;
    if (!AllocBuffer(sizeof(Texts), &x)) return;
    while (DecodeJournalRecord(j.data, j.size, &at, &r)) {
        if (r.tag != JournalFileReplaced) continue;
        CopyTexts(j, r, x);
        if (Admitted(j, r, *x, skipped)) Discard(x->t[1]);
    }
    FreeBuffer(&x);
}

// Undoes the records newest first; `left` (PathCapacity) receives the first that could not be undone,
// `skipped` (PathCapacity) the first that was not admitted.
void Undo(const Journal& j, bool show, char* left, char* skipped) {
    // Each record takes at least its header: room for the offsets of all of them.
    uint32_t* offsets = nullptr;
    Texts* x = nullptr;
    if (!AllocBuffer((j.size / JournalRecordHeaderSize + 1) * 4, &offsets) || !AllocBuffer(sizeof(Texts), &x)) {
        FreeBuffer(&offsets);
        lstrcpynA(left, "(journal)", PathCapacity);
        return;
    }
    uint32_t count = 0;
    size_t at = j.header.size;
    JournalRecord r, later = {};
    for (offsets[0] = at; DecodeJournalRecord(j.data, j.size, &at, &r);) offsets[++count] = static_cast<uint32_t>(at);
    const uint32_t start = g_state.progressPercent;
    const REGSAM view = g_state.registryView;
    for (uint32_t k = count; k-- > 0; later = r) {
        at = offsets[k];
        DecodeJournalRecord(j.data, j.size, &at, &r);
        CopyTexts(j, r, x);
        // A registry record is undone in the view it was written in.
        g_state.registryView = (r.flags & JournalRecord64) ? KEY_WOW64_64KEY : 0;
        if (show) {
            if (!(JournalLayout(r.tag) & FieldRoot) && x->t[0][0]) SetProgressFile(x->t[0]);
            SetProgressPercent(Proportion(start, k, count));
            if (g_frontEnd.redrawProgress) g_frontEnd.redrawProgress();
        }
        if (!Admitted(j, r, *x, skipped)) continue;
        const bool undone = UndoRecord(r, later, *x);
        char name[PathCapacity];
        NameRecord(r, *x, name);
        // The engine's own temporary files are named only when one of them is left.
        if (!undone || !IsOwnTemporaryName(name)) LogLine(undone ? "Undone: %s" : "Not undone: %s", name);
        if (!undone && !left[0]) lstrcpynA(left, name, PathCapacity);
    }
    g_state.registryView = view;
    FreeBuffer(&x);
    FreeBuffer(&offsets);
}

// What a journal read back from the disk is to the product of g_state.
enum Verdict { VerdictObeyed, VerdictRefused, VerdictOthers };

// A journal of this product is obeyed only where it lies in its place and that place and the file
// are the system's (install/journal.h), and, record by record, within the scope of the product
// with the folders it names (the installation folder, and the earlier installation's folder that
// an upgrade into another folder removed; a journal of the first version names none: the
// folder of the installation registered, else the one this program offers). A journal that
// names another product (whose name has the same hash) is not this program's to touch.
Verdict Judge(Journal* j, int place, const char* folder, const char* path) {
    InstallState& s = g_state;
    const bool identity = j->header.version != JournalFirstVersion;
    JournalTextBuffer text;
    if (identity) {
        TakeText(j->widen, j->header.uninstallName, text);
        if (lstrcmpiA(text, s.uninstallName ? s.uninstallName : "") != 0) return VerdictOthers;
    }
    if (!JournalPlaceTrusted(place, folder) || !JournalPlaceTrusted(place, path)) return VerdictRefused;
    char canonical[PathCapacity];
    if (identity) TakeText(j->widen, j->header.installDir, text);
    else lstrcpynA(text, s.installedDir[0] ? s.installedDir : s.installDir, sizeof text);
    if (!CheckInstallFolder(text, canonical) || !BeginProductScope(canonical)) return VerdictRefused;
    if (identity && j->header.earlierDir.length) {
        TakeText(j->widen, j->header.earlierDir, text);
        if (!AddEarlierFolderToScope(text)) return VerdictRefused;
    }
    j->judged = true;
    return VerdictObeyed;
}

// A folder that is the current directory cannot be removed.
void LeaveFolders() {
    char windows[PathCapacity];
    if (WindowsFolder(windows)) SetCurrentDirectoryA(windows);
}

}  // namespace

bool DeleteKeyTree(HKEY root, char* path) { return DeleteKeyLevel(root, path, 0); }

void RollBackRun() {
    InstallState& s = g_state;
    if (!JournalIsOpen()) return;
    LeaveFolders();
    s.rolledBack = 1;
    Journal j;
    if (!ReadJournal(JournalHandle(), &j) || !j.header.size) {
        // Kept for the next start of the setup, which tries again.
        if (!s.undoLeft[0]) JournalPath(JournalWindowsFolder, s.undoLeft);
        FreeBuffer(&j.data);
        CloseJournal(false);
        return;
    }
    // What the recovery at the start skipped (undoLeft) stays named: the run's own journal adds
    // the first change it cannot undo only when nothing is named yet.
    char left[PathCapacity] = {};
    Undo(j, true, left, nullptr);
    if (!s.undoLeft[0]) lstrcpynA(s.undoLeft, left, PathCapacity);
    FreeBuffer(&j.data);
    CloseJournal(!left[0]);  // what is left is tried again at the next start
}

void CommitRun() {
    if (!JournalIsOpen()) return;
    NoteCommit();
    Journal j;
    if (ReadJournal(JournalHandle(), &j)) Complete(j, nullptr);
    FreeBuffer(&j.data);
    CloseJournal(true);
}

bool RecoverInterruptedRun() {
    InstallState& s = g_state;
    s.undoLeft[0] = 0;
    bool kept = false;
    // An engine before UTF-8 named the journal by the uninstall name in the system's code page.
    char codePageName[PathCapacity];
    const bool named = s.uninstallName && SystemTextsNeedWidening() &&
                       TextInSystemCodePage(s.uninstallName, codePageName, sizeof codePageName) &&
                       std::strcmp(codePageName, s.uninstallName) != 0;
    for (int at = 0; at < (named ? 2 : 1) * JournalPlaces; ++at) {
        const int place = at % JournalPlaces;
        char folder[PathCapacity], path[PathCapacity];
        if (!JournalPlaceOfRun(place, true) || !JournalFolder(place, folder) ||
            !JournalPath(place, path, at < JournalPlaces ? nullptr : codePageName))
            continue;
        HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;  // none, or a run in progress holds it
        Journal j;
        const bool read = ReadJournal(file, &j);
        CloseHandle(file);
        // A later version's journal is that version's to recover.
        const bool later = read && !j.header.size && j.header.version > JournalVersion;
        char left[PathCapacity] = {}, skipped[PathCapacity] = {};
        // A journal cut before its header was whole records no change.
        const Verdict verdict = !read || later ? VerdictOthers : !j.header.size ? VerdictObeyed : Judge(&j, place, folder, path);
        if (verdict == VerdictRefused) {
            lstrcpynA(skipped, path, PathCapacity);
        } else if (verdict == VerdictObeyed && j.header.size) {
            if (Committed(j)) {
                Complete(j, skipped);
            } else {
                LeaveFolders();
                Undo(j, false, left, skipped);
            }
        }
        FreeBuffer(&j.data);
        EndProductScope();
        if (verdict == VerdictOthers) continue;
        // Undoing again is harmless for what is undone already, so the journal stays for the
        // next start while anything is left; what was skipped is never obeyed, later either.
        if (!left[0]) DeleteFileA(path);
        kept |= left[0] != 0;
        if (!s.undoLeft[0]) lstrcpynA(s.undoLeft, left[0] ? left : skipped, PathCapacity);
    }
    return !kept;
}

int RunOutcome(int error) { return g_state.undoLeft[0] ? static_cast<int>(ErrorUndoIncomplete) : error; }

void ReportUndoLeft() {
    SetErrorFileName(g_state.undoLeft);
    ShowListMessage(ErrorUndoIncomplete, MB_OK | MB_ICONSTOP);
}

}  // namespace varnel
