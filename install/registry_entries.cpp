#include "install/registry_entries.h"

#include <cstring>
#include <initializer_list>

#include "format/registry_entries.h"
#include "install/completion.h"
#include "install/components.h"
#include "install/install_data_loader.h"
#include "install/install_scope.h"
#include "install/journal.h"
#include "install/uninstall_log.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/wow64.h"

namespace varnel {

HKEY RegistryRoot(uint32_t index) {
    switch (index) {
        case 0: return HKEY_CLASSES_ROOT;
        case 2: return HKEY_LOCAL_MACHINE;
        case 3: return HKEY_USERS;
        case RootAllUsers: return ScopeRoot();
        default: return HKEY_CURRENT_USER;
    }
}

namespace {

// The folders that the macros name, in the order of FolderMacros: the installation folder,
// Program Files, the system and Windows folders, and a 64-bit product's Program Files (x86) and
// SysWOW64 ("" in others).
struct Folders {
    char path[6][PathCapacity];
    FolderMacros macros;
};
enum { FolderWindows = 3 };

void Strip(char* path) {
    size_t n = std::strlen(path);
    // "C:\" keeps its backslash: "C:" alone would name the drive's current folder.
    if (n > 3 && path[n - 1] == '\\') path[n - 1] = 0;
}

void GetFolders(Folders* f) {
    // The values name the folders as 64-bit programs do; only an INI file's path is the engine's
    // own file call (WriteIniEntry).
    char* install = f->path[0];
    if (!SetPath(install, g_state.installDir) || !SpellForOthers(install, install)) install[0] = 0;
    static const uint8_t folderOfMacro[] = {0, 0, 2, 1, 3, 4};  // FolderOfMacro's number of each other path
    for (int i = 1; i < 6; ++i) {
        f->path[i][0] = 0;
        if (i <= FolderWindows || (g_state.optionFlags & OptionX64)) FolderOfMacro(folderOfMacro[i], f->path[i]);
    }
    for (char* p : f->path) Strip(p);
    f->macros = FolderMacros{f->path[0], f->path[1], f->path[2], f->path[3], f->path[4], f->path[5]};
}

// `text` with its macros expanded into `out` (`size` bytes, NUL-terminated); false when it does
// not fit.
bool Expand(const LogText& text, const Folders& f, char* out, uint32_t size) {
    uint32_t n = ExpandMacros(text.text, text.length, f.macros, out, size);
    if (n >= size) return false;
    out[n] = 0;
    return true;
}

LogText AsText(const char* text) { return LogText{text, static_cast<uint16_t>(std::strlen(text))}; }

// The first level of `key` below `root` that does not exist yet into `created` ("" when the
// whole key exists). Returns the whole key, open for reading, when it exists; null otherwise.
HKEY FirstMissingLevel(HKEY root, const char* key, char* created) {
    created[0] = 0;
    char path[MaxRegistryKeyText + 1];
    for (size_t i = 0;; ++i) {
        if (key[i] && key[i] != '\\') continue;
        std::memcpy(path, key, i);
        path[i] = 0;
        HKEY k;
        if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE | RegistryView(), &k) != ERROR_SUCCESS) {
            std::memcpy(created, path, i + 1);
            return nullptr;
        }
        if (!key[i]) return k;
        RegCloseKey(k);
    }
}

// The log record being written: where it starts and how many entries it holds (no record: the
// handle is -1).
struct RecordWriter {
    HANDLE log;
    uint32_t start, count;
    uint32_t component;  // of the entry being written (install/components.h)
};

// One entry of either kind: the walk over both blocks is one body.
union AnyEntry {
    RegistryEntry registry;
    IniEntry ini;
};

void PutLogEntry(LogWriter* w, bool ini, const AnyEntry& e) {
    if (ini)
        PutIniLogEntry(w, e.ini);
    else
        PutRegistryLogEntry(w, e.registry);
}

// Appends the log entry of `e` to the record.
void AddEntry(RecordWriter* w, bool ini, const AnyEntry& e) {
    if (w->log == INVALID_HANDLE_VALUE) return;
    LogWriter lw;
    LogWriterInit(&lw, nullptr, ~size_t{0});  // counts the entry's bytes
    PutLogEntry(&lw, ini, e);
    const uint32_t size = static_cast<uint32_t>(lw.length);
    uint8_t* bytes = nullptr;
    if (!AllocBuffer(size, &bytes)) return;
    LogWriterInit(&lw, bytes, size);
    PutLogEntry(&lw, ini, e);
    if (!lw.failed && FileWrite(w->log, bytes, size) == FileOk) {
        w->count++;
        NoteLoggedComponent(w->component);
    }
    FreeBuffer(&bytes);
}

// Writes one registry entry and, when it is to be taken back, its log entry.
void WriteRegistryEntry(const RegistryEntry& entry, const Folders& f, RecordWriter* record) {
    char key[MaxRegistryKeyText + 1], created[MaxRegistryKeyText + 1], name[MaxRegistryNameText + 1];
    if (!Expand(entry.key, f, key, sizeof key) || !CopyLogText(entry.name, name, sizeof name)) return;
    // The log names the root and key written, so that the uninstall program removes them there.
    const int rootIndex = ScopedRoot(entry.root, key, sizeof key);
    if (rootIndex < 0) return;
    const HKEY root = RegistryRoot(static_cast<uint32_t>(rootIndex));
    // The data with the macros of its texts expanded: sz and expand_sz end in their NUL, as
    // Windows keeps them, a multi_sz's data ends in NULs already. The buffer is zero-filled.
    uint8_t* data = nullptr;
    uint8_t* previous = nullptr;
    if (!AllocBuffer(MaxRegistryDataSize + 1, &data)) return;
    uint32_t size = entry.size;
    if (entry.type == ValueDword)
        std::memcpy(data, entry.data, size);
    else
        size = ExpandMacros(reinterpret_cast<const char*>(entry.data), entry.size, f.macros,
                            reinterpret_cast<char*>(data), MaxRegistryDataSize + 1) +
               (entry.type != ValueMultiSz);

    AnyEntry any;
    RegistryEntry& logged = any.registry;
    logged = entry;
    logged.root = static_cast<uint8_t>(rootIndex);
    DWORD oldType = 0, oldSize = 0;
    bool write = size <= MaxRegistryDataSize;
    if (HKEY k = FirstMissingLevel(root, key, created)) {
        if (write && RegQueryValueExA(k, name, nullptr, &oldType, nullptr, &oldSize) == ERROR_SUCCESS) {
            // An earlier value that cannot be kept in the log is not overwritten: it would be lost.
            write = AllocBuffer(oldSize ? oldSize : 1, &previous) &&
                    RegQueryValueExA(k, name, nullptr, &oldType, previous, &oldSize) == ERROR_SUCCESS;
            logged.flags |= EntryHadValue;
        }
        RegCloseKey(k);
    }
    logged.key = AsText(key);
    logged.createdKey = AsText(created);  // the name is logged as the install data has it
    logged.previousType = oldType;
    logged.previous = previous;
    logged.previousSize = oldSize;
    // A value that an earlier installation of the product wrote stays the product's: what was
    // there before that installation, and the key it created, are what the uninstall restores.
    RegistryEntry first;
    if (write && TakeEarlierRegistryEntry(logged.root, key, name, &first)) {
        logged.flags = static_cast<uint8_t>((logged.flags & ~EntryHadValue) | (first.flags & EntryHadValue));
        logged.previousType = first.previousType;
        logged.previous = first.previous;
        logged.previousSize = first.previousSize;
        // The higher of the two created levels: the key may have gone and been made again.
        if (first.createdKey.length && (!created[0] || first.createdKey.length < logged.createdKey.length))
            logged.createdKey = first.createdKey;
    }
    if (write && JournaledSetValue(root, key, name, entry.type, data, size) == ERROR_SUCCESS &&
        (entry.flags & EntryRemoveAtUninstall)) {
        logged.data = data;
        logged.size = size;
        AddEntry(record, false, any);
    }
    FreeBuffer(&previous);
    FreeBuffer(&data);
}

// The file the profile functions use for `name`: a name without a folder lies in the Windows folder.
bool IniPath(const char* name, const Folders& f, char* path) {
    if (std::strchr(name, '\\') || std::strchr(name, ':') || std::strchr(name, '/')) return SetPath(path, name);
    return SetPath(path, f.path[FolderWindows]) && AppendPathPart(path, name);
}

// A text GetPrivateProfileString gives when the entry is absent; no INI file holds it.
const char AbsentMark[] = "\x01varnel-absent\x01";

void WriteIniEntry(const IniEntry& entry, const Folders& f, RecordWriter* record) {
    // File, section, key and value with their macros expanded, as they are written and logged.
    static LogText IniEntry::* const fields[] = {&IniEntry::file, &IniEntry::section, &IniEntry::key, &IniEntry::value};
    char texts[4][MaxIniText + 1], path[PathCapacity];
    AnyEntry any;
    IniEntry& logged = any.ini;
    logged = entry;
    for (int i = 0; i < 4; ++i) {
        if (!Expand(entry.*fields[i], f, texts[i], i ? MaxIniText + 1 : PathCapacity)) return;
        if (!i && (g_state.optionFlags & OptionX64) && !SpellForFileCalls(texts[0], texts[0])) return;
        logged.*fields[i] = AsText(texts[i]);
    }
    const char *file = texts[0], *section = texts[1], *key = texts[2], *value = texts[3];
    if (!IniPath(file, f, path)) return;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) logged.flags |= EntryFileCreated;
    char probe[4];
    if (GetPrivateProfileSectionA(section, probe, sizeof probe, file) == 0) logged.flags |= EntrySectionCreated;
    enum : uint32_t { EarlierSize = 0x10000 };
    char* earlier = nullptr;
    if (!AllocBuffer(EarlierSize, &earlier)) return;
    DWORD n = GetPrivateProfileStringA(section, key, AbsentMark, earlier, EarlierSize, file);
    // A text that fills the buffer may be cut: it is not overwritten, it could not be given back.
    const bool keep = n >= EarlierSize - 2;
    if (std::strcmp(earlier, AbsentMark) != 0) logged.flags |= EntryHadValue;
    logged.previous = AsText(logged.flags & EntryHadValue ? earlier : "");
    // An entry that an earlier installation of the product wrote stays the product's, and so do
    // a section and a file it made.
    IniEntry first;
    if (!keep && TakeEarlierIniEntry(file, section, key, &first)) {
        logged.flags = static_cast<uint8_t>((logged.flags & ~EntryHadValue) | (first.flags & EntryHadValue) |
                                            (first.flags & (EntrySectionCreated | EntryFileCreated)));
        logged.previous = first.previous;
    }
    if (!keep && JournaledWriteIni(file, section, key, value) && (entry.flags & EntryRemoveAtUninstall))
        AddEntry(record, true, any);
    FreeBuffer(&earlier);
}

bool NextOf(EntryCursor* c, bool ini, AnyEntry* e) {
    return ini ? NextIniEntry(c, &e->ini) : NextRegistryEntry(c, &e->registry);
}

// Writes the entries of block 23 or (`ini`) 24 and, when `log` is open and an entry is to be
// taken back, their record at the log's end.
void WriteEntries(HANDLE log, bool ini) {
    InstallState& s = g_state;
    const uint8_t* block = ini ? s.iniEntries : s.registryEntries;
    const uint32_t length = ini ? s.iniEntriesLength : s.registryEntriesLength;
    if (!block && !HasEarlierSettings(ini)) return;
    Folders f;
    GetFolders(&f);
    RecordWriter record = {INVALID_HANDLE_VALUE, 0, 0, 0};
    EntryCursor c;
    AnyEntry e;
    // The entries start behind the count, the same for both kinds.
    BeginRegistryEntries(block, length, false, &c);
    // The record is there when an entry is taken back, or when the earlier log's entries are
    // carried on.
    bool wanted = HasEarlierSettings(ini);
    while (!wanted && NextOf(&c, ini, &e)) wanted = ((ini ? e.ini.flags : e.registry.flags) & EntryRemoveAtUninstall) != 0;
    if (wanted && log != INVALID_HANDLE_VALUE) record = RecordWriter{log, BeginLogRecord(log), 0, 0};
    BeginRegistryEntries(block, length, false, &c);
    const REGSAM view = s.registryView;
    for (uint32_t i = 0; NextOf(&c, ini, &e); ++i) {
        record.component = ini ? IniComponent(i) : RegistryComponent(i);
        if (!EntryChosen(record.component)) continue;
        if (ini) {
            WriteIniEntry(e.ini, f, &record);
            continue;
        }
        // Each value in the view it names; its log entry keeps the view.
        s.registryView = (e.registry.flags & EntryView64) ? KEY_WOW64_64KEY : 0;
        WriteRegistryEntry(e.registry, f, &record);
    }
    s.registryView = view;
    if (record.log == INVALID_HANDLE_VALUE) return;
    // What the earlier version wrote and this one no longer does: the uninstall takes it back.
    record.count += WriteEarlierSettings(log, ini);
    EndLogRecord(log, record.start, ini ? IniLogTag : RegistryLogTag, record.count);
}

}  // namespace

void WriteRegistryEntries(HANDLE log) { WriteEntries(log, false); }
void WriteIniEntries(HANDLE log) { WriteEntries(log, true); }

}  // namespace varnel
