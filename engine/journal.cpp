#include "engine/journal.h"

#include <cstdint>
#include <cstring>

#include "data/directories.h"
#include "data/file_io.h"
#include "data/install_state.h"
#include "data/memory.h"
#include "data/path_edit.h"
#include "format/journal.h"

namespace varnel {

namespace {

// INVALID_HANDLE_VALUE means that this run keeps no journal.
HANDLE journal = INVALID_HANDLE_VALUE;
// Outlives a failed Append, which names it in the error, and gives CloseJournal the file to
// delete.
char journalPath[PathCapacity];

// Encoding room for the largest record: three texts and the data at their limits.
enum : uint32_t { RecordCapacity = JournalRecordHeaderSize + 4 + 3 * (2 + JournalMaxText) + 1 + 4 + 4 + JournalMaxData };
// One buffer for all records: Append must not run on two threads at once.
uint8_t recordBuffer[RecordCapacity];

JournalText Text(const char* text) {
    return JournalText{text, text ? static_cast<uint32_t>(std::strlen(text)) : 0};
}

// A size of 0 from the encoder counts as a failed write, just as a short write does. Callers must
// then leave their change undone; installError and errorFileName are already set for them.
bool Append(const JournalRecord& record) {
    if (journal == INVALID_HANDLE_VALUE) return true;
    const uint32_t size = EncodeJournalRecord(record, recordBuffer, RecordCapacity);
    DWORD written = 0;
    if (size && WriteFile(journal, recordBuffer, size, &written, nullptr) && written == size) return true;
    g_state.installError = ErrorWriteFailed;
    SetErrorFileName(journalPath);
    return false;
}

bool NotePath(uint16_t tag, const char* first, const char* second = nullptr, uint32_t type = 0, uint8_t flag = 0) {
    JournalRecord r = {};
    r.tag = tag;
    r.text[0] = Text(first);
    r.text[1] = Text(second);
    r.type = type;
    r.flag = flag;
    return Append(r);
}

// The predefined roots are fixed 32-bit numbers, sign-extended on 64-bit Windows, so the low half
// identifies them in a later process too. A key handle opened at run time would mean nothing
// there.
uint32_t RootNumber(HKEY root) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root)); }

}  // namespace

// Place 0 is the Windows directory, any other the temporary folder. The name is made from
// uninstallName, which must be set before.
bool JournalPath(int place, char* path) {
    char folder[PathCapacity];
    DWORD n = place == 0 ? GetWindowsDirectoryA(folder, PathCapacity) : GetTempPathA(PathCapacity, folder);
    if (n == 0 || n >= PathCapacity) return false;
    char name[JournalNameSize];
    JournalFileName(g_state.uninstallName, name);
    return SetPath(path, folder) && AddBackslash(path) && AppendToPath(path, name);
}

// Calling it again while the journal is open changes nothing. CREATE_NEW keeps a journal that
// already exists from being overwritten; the second place is tried instead.
bool OpenJournal() {
    if (journal != INVALID_HANDLE_VALUE) return true;
    char first[PathCapacity] = {};
    for (int place = 0; place < 2; ++place) {
        if (!JournalPath(place, journalPath)) continue;
        if (place == 0) SetPath(first, journalPath);
        // Not shared: a second setup of the same product cannot take over a run in progress.
        journal = CreateFileA(journalPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (journal == INVALID_HANDLE_VALUE) continue;
        uint8_t header[JournalHeaderSize];
        WriteJournalHeader(header);
        DWORD written = 0;
        if (WriteFile(journal, header, sizeof header, &written, nullptr) && written == sizeof header) return true;
        // A journal without its full header is deleted before the next place is tried, while
        // journalPath still names it.
        CloseJournal(true);
    }
    g_state.installError = ErrorCreateFailed;
    // The error names the preferred place, even though the temporary folder failed last.
    SetErrorFileName(first[0] ? first : journalPath);
    return false;
}

bool JournalIsOpen() { return journal != INVALID_HANDLE_VALUE; }

HANDLE JournalHandle() { return journal; }

// The handle is closed before the delete, since the file was opened without sharing. With `remove`
// false the file stays on disk.
void CloseJournal(bool remove) {
    if (journal == INVALID_HANDLE_VALUE) return;
    CloseHandle(journal);
    journal = INVALID_HANDLE_VALUE;
    if (remove) DeleteFileA(journalPath);
}

bool NoteTempFile(const char* path) { return NotePath(JournalTempFile, path); }
bool NoteTempNotCreated(const char* path) { return NotePath(JournalTempNotCreated, path); }
bool NoteFileCreated(const char* path) { return NotePath(JournalFileCreated, path); }
// The record holds the destination first and the temporary name second, the reverse of the
// parameters.
bool NoteFileRenamed(const char* temp, const char* destination) {
    return NotePath(JournalFileRenamed, destination, temp);
}
// The attributes travel in the record's type field.
bool NoteFileReplaced(const char* path, const char* backup, DWORD attributes) {
    return NotePath(JournalFileReplaced, path, backup, attributes);
}
bool NoteFontAdded(const char* path) { return NotePath(JournalFontAdded, path); }
bool NoteModuleRegistered(const char* path) { return NotePath(JournalModuleRegistered, path); }
bool NoteCommit() { return NotePath(JournalCommit, nullptr); }

bool NoteRestartMove(const char* destination, const char* source, bool wininit) {
    return NotePath(JournalRestartMove, destination, source, 0, wininit ? 1 : 0);
}

bool NoteFolderCreated(const char* path) { return NotePath(JournalDirectoryCreated, path); }

bool JournaledCreateDirectoryPath(const char* path, int* created) {
    const int n = CreateDirectoryPath(path, NoteFolderCreated);
    if (created) *created = n > 0 ? n : 0;
    return n >= 0;
}

// Only the topmost missing level is recorded, because the levels below lie inside it. For A\B\C
// with only A present, A opens, A\B does not and is recorded, and the walk stops.
// ERROR_WRITE_FAULT tells callers such as CountSharedUse that the journal failed, not the
// registry.
LONG JournaledCreateKey(HKEY root, const char* path, HKEY* key) {
    if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return ERROR_SUCCESS;
    if (journal != INVALID_HANDLE_VALUE) {
        // The first level that cannot be opened is the one this run creates.
        char prefix[JournalMaxText + 1];
        lstrcpynA(prefix, path, sizeof prefix);
        for (char* p = prefix;; ++p) {
            if (*p != '\\' && *p) continue;
            const char end = *p;
            *p = 0;
            HKEY probe;
            if (RegOpenKeyExA(root, prefix, 0, KEY_READ, &probe) != ERROR_SUCCESS) {
                JournalRecord r = {};
                r.tag = JournalRegistryKey;
                r.root = RootNumber(root);
                r.text[0] = Text(prefix);
                if (!Append(r)) return ERROR_WRITE_FAULT;
                break;
            }
            RegCloseKey(probe);
            // Reached when each level can be read but the key did not open with full access:
            // nothing is new, so nothing is recorded.
            if (!end) break;
            *p = end;
        }
    }
    return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key, nullptr);
}

namespace {

// Records the earlier type and data of value `name` of the open `key` (or that it is absent).
LONG NoteValue(HKEY root, const char* path, const char* name, HKEY key) {
    if (journal != INVALID_HANDLE_VALUE) {
        JournalRecord r = {};
        r.tag = JournalRegistryValue;
        r.root = RootNumber(root);
        r.text[0] = Text(path);
        r.text[1] = Text(name);
        DWORD oldType = 0, oldSize = 0;
        uint8_t* old = nullptr;
        if (RegQueryValueExA(key, name, nullptr, &oldType, nullptr, &oldSize) == ERROR_SUCCESS) {
            // Earlier data too large to keep cannot be given back: the value is not overwritten.
            if (oldSize > JournalMaxData || (oldSize && !AllocBuffer(oldSize, &old)) ||
                (oldSize && RegQueryValueExA(key, name, nullptr, &oldType, old, &oldSize) != ERROR_SUCCESS)) {
                FreeBuffer(&old);
                return ERROR_MORE_DATA;
            }
            r.flag = 1;
            r.type = oldType;
            r.data = old;
            r.dataLength = oldSize;
        }
        const bool noted = Append(r);
        FreeBuffer(&old);
        if (!noted) return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

}  // namespace

LONG JournaledSetValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    LONG result = JournaledCreateKey(root, path, &key);
    if (result != ERROR_SUCCESS) return result;
    result = NoteValue(root, path, name, key);
    if (result == ERROR_SUCCESS) result = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return result;
}

LONG JournaledDeleteValue(HKEY root, const char* path, const char* name) {
    HKEY key;
    LONG result = RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (result != ERROR_SUCCESS) return result;
    result = NoteValue(root, path, name, key);
    if (result == ERROR_SUCCESS) result = RegDeleteValueA(key, name);
    RegCloseKey(key);
    return result;
}

// The profile functions look for a bare file name in the Windows directory, so the record gets
// that full path.
bool JournaledWriteIni(const char* file, const char* section, const char* key, const char* text) {
    if (journal != INVALID_HANDLE_VALUE) {
        char full[PathCapacity];
        if (std::strchr(file, '\\') || std::strchr(file, '/') || std::strchr(file, ':')) {
            if (!SetPath(full, file)) return false;
        } else {
            UINT n = GetWindowsDirectoryA(full, PathCapacity);
            if (n == 0 || n >= PathCapacity || !AddBackslash(full) || !AppendToPath(full, file)) return false;
        }
        if (GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES && !NoteFileCreated(full)) return false;
        // Four bytes are enough: only whether the section yields anything matters.
        char probe[4];
        JournalRecord r = {};
        r.tag = JournalIniEntry;
        r.text[0] = Text(full);
        r.text[1] = Text(section);
        // A section without entries: its removal is recorded as an entry with an empty key.
        if (GetPrivateProfileSectionA(section, probe, sizeof probe, full) == 0 && !Append(r)) return false;
        char* old = nullptr;
        if (!AllocBuffer(JournalMaxData, &old)) return false;
        static const char absent[] = "\x01";
        // The default tells a missing key from an empty one: "Key=" gives "" and flag 1, a missing
        // key gives "\x01" and flag 0. A text cut to the buffer returns JournalMaxData - 1, which
        // the limit below refuses.
        const DWORD n = GetPrivateProfileStringA(section, key, absent, old, JournalMaxData, full);
        r.text[2] = Text(key);
        r.flag = std::strcmp(old, absent) != 0;
        if (r.flag) {
            r.data = reinterpret_cast<const uint8_t*>(old);
            r.dataLength = static_cast<uint32_t>(std::strlen(old));
        }
        // An earlier text that may have been cut could not be given back: it is not overwritten.
        const bool noted = n < JournalMaxData - 2 && Append(r);
        FreeBuffer(&old);
        if (!noted) return false;
    }
    const bool written = WritePrivateProfileStringA(section, key, text, file) != FALSE;
    // Windows 95 caches INI files; this makes it write the file to disk now.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);
    // The result is that of the real write; the flushing call's own is ignored.
    return written;
}

}  // namespace varnel
