#include "system/registry_entries.h"

#include <cstring>
#include <initializer_list>

#include "data/file_io.h"
#include "data/install_state.h"
#include "data/memory.h"
#include "data/path_edit.h"
#include "engine/journal.h"
#include "format/byte_order.h"
#include "format/registry_entries.h"
#include "startup/install_data_loader.h"
#include "system/completion.h"

namespace varnel {

namespace {

struct Folders {
    char install[PathCapacity], programFiles[PathCapacity], system[PathCapacity], windows[PathCapacity];
    FolderMacros macros;
};

void Strip(char* path) {
    size_t n = std::strlen(path);
    // "C:\" keeps its backslash: "C:" alone would name the drive's current folder.
    if (n > 3 && path[n - 1] == '\\') path[n - 1] = 0;
}

void GetFolders(Folders* f) {
    if (!SetPath(f->install, g_state.installDir)) f->install[0] = 0;
    FolderOfMacro(0, f->programFiles);
    FolderOfMacro(1, f->windows);
    FolderOfMacro(2, f->system);
    for (char* p : {f->install, f->programFiles, f->system, f->windows}) Strip(p);
    f->macros = FolderMacros{f->install, f->programFiles, f->system, f->windows};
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

// The first level of `key` below `root` that does not exist yet ("" when the whole key exists).
void FirstMissingLevel(HKEY root, const char* key, char* created) {
    created[0] = 0;
    char path[MaxRegistryKeyText + 1];
    for (size_t i = 0;; ++i) {
        if (key[i] && key[i] != '\\') continue;
        std::memcpy(path, key, i);
        path[i] = 0;
        HKEY k;
        if (RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) {
            std::memcpy(created, path, i + 1);
            return;
        }
        RegCloseKey(k);
        if (!key[i]) return;
    }
}

// Opens a record of `tag` at the log's end: header and count are written again by EndRecord.
struct RecordWriter {
    HANDLE log;
    uint32_t start, count;
};

void BeginRecord(RecordWriter* w, HANDLE log) {
    w->log = log;
    w->count = 0;
    w->start = log != INVALID_HANDLE_VALUE ? FileTell(log) : 0;
    uint8_t placeholder[RecordHeaderSize + 4] = {};
    if (log != INVALID_HANDLE_VALUE) FileWrite(log, placeholder, sizeof placeholder);
}

// Appends one entry of `size` bytes that `put` fills.
template <typename Entry>
void AddEntry(RecordWriter* w, const Entry& e, uint32_t size, void (*put)(LogWriter*, const Entry&)) {
    if (w->log == INVALID_HANDLE_VALUE) return;
    uint8_t* bytes = nullptr;
    if (!AllocBuffer(size, &bytes)) return;
    LogWriter lw;
    LogWriterInit(&lw, bytes, size);
    put(&lw, e);
    if (!lw.failed && FileWrite(w->log, bytes, size) == FileOk) w->count++;
    FreeBuffer(&bytes);
}

void EndRecord(RecordWriter* w, uint16_t tag) {
    if (w->log == INVALID_HANDLE_VALUE) return;
    const uint32_t end = FileTell(w->log);
    uint8_t head[RecordHeaderSize + 4];
    EncodeRecordHeader(head, tag, end - w->start - RecordHeaderSize);
    WriteU32(head + RecordHeaderSize, w->count);
    FileSeekSet(w->log, w->start);
    FileWrite(w->log, head, sizeof head);
    FileSeekSet(w->log, end);
}

// Whether any entry of a block is to be taken back, so that the log needs its record.
template <typename Entry>
bool AnyToLog(const uint8_t* block, uint32_t length, void (*begin)(const uint8_t*, uint32_t, bool, EntryCursor*),
              bool (*next)(EntryCursor*, Entry*)) {
    EntryCursor c;
    Entry e;
    begin(block, length, false, &c);
    while (next(&c, &e))
        if (e.flags & EntryRemoveAtUninstall) return true;
    return false;
}

// Writes one registry entry and, when it is to be taken back, its log entry.
void WriteRegistryEntry(const RegistryEntry& entry, const Folders& f, RecordWriter* record) {
    char key[MaxRegistryKeyText + 1], created[MaxRegistryKeyText + 1], name[MaxRegistryNameText + 1];
    if (!Expand(entry.key, f, key, sizeof key) || !CopyLogText(entry.name, name, sizeof name)) return;
    const HKEY root = RegistryRoot(entry.root);
    // The texts once expanded (sz and expand_sz end in their NUL, as Windows keeps them).
    const bool text = entry.type == ValueSz || entry.type == ValueExpandSz || entry.type == ValueMultiSz;
    uint32_t size = text ? ExpandMacros(reinterpret_cast<const char*>(entry.data), entry.size, f.macros, nullptr, 0) + 1
                         : entry.size;
    if (entry.type == ValueMultiSz) --size;  // its data ends in NULs already
    if (size > MaxRegistryDataSize) return;
    uint8_t* data = nullptr;
    uint8_t* previous = nullptr;
    if (!AllocBuffer(size, &data)) return;
    if (text)
        ExpandMacros(reinterpret_cast<const char*>(entry.data), entry.size, f.macros, reinterpret_cast<char*>(data), size);
    else
        std::memcpy(data, entry.data, size);

    RegistryEntry logged = entry;
    FirstMissingLevel(root, key, created);
    HKEY k;
    DWORD oldType = 0, oldSize = 0;
    bool readable = true;
    if (!created[0] && RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) == ERROR_SUCCESS) {
        if (RegQueryValueExA(k, name, nullptr, &oldType, nullptr, &oldSize) == ERROR_SUCCESS) {
            // An earlier value that cannot be kept in the log is not overwritten: it would be lost.
            readable = AllocBuffer(oldSize ? oldSize : 1, &previous) &&
                       RegQueryValueExA(k, name, nullptr, &oldType, previous, &oldSize) == ERROR_SUCCESS;
            logged.flags |= EntryHadValue;
        }
        RegCloseKey(k);
    }
    if (readable && JournaledSetValue(root, key, name, entry.type, data, size) == ERROR_SUCCESS &&
        (entry.flags & EntryRemoveAtUninstall)) {
        logged.key = AsText(key);
        logged.createdKey = AsText(created);
        logged.name = AsText(name);
        logged.data = data;
        logged.size = size;
        logged.previousType = oldType;
        logged.previous = previous;
        logged.previousSize = oldSize;
        AddEntry(record, logged, RegistryLogEntrySize(logged), PutRegistryLogEntry);
    }
    FreeBuffer(&previous);
    FreeBuffer(&data);
}

// The file the profile functions use for `name`: a name without a folder lies in the Windows folder.
bool IniPath(const char* name, const Folders& f, char* path) {
    if (std::strchr(name, '\\') || std::strchr(name, ':') || std::strchr(name, '/')) return SetPath(path, name);
    return SetPath(path, f.windows) && AppendPathPart(path, name);
}

// A text GetPrivateProfileString gives when the entry is absent; no INI file holds it.
const char AbsentMark[] = "\x01varnel-absent\x01";

void WriteIniEntry(const IniEntry& entry, const Folders& f, RecordWriter* record) {
    char file[PathCapacity], path[PathCapacity], section[MaxIniText + 1], key[MaxIniText + 1], value[MaxIniText + 1];
    if (!Expand(entry.file, f, file, sizeof file) || !Expand(entry.section, f, section, sizeof section) ||
        !Expand(entry.key, f, key, sizeof key) || !Expand(entry.value, f, value, sizeof value) || !IniPath(file, f, path))
        return;
    IniEntry logged = entry;
    logged.flags = entry.flags;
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
    if (!keep && JournaledWriteIni(file, section, key, value) && (entry.flags & EntryRemoveAtUninstall)) {
        logged.file = AsText(file);
        logged.section = AsText(section);
        logged.key = AsText(key);
        logged.value = AsText(value);
        logged.previous = AsText(logged.flags & EntryHadValue ? earlier : "");
        AddEntry(record, logged, IniLogEntrySize(logged), PutIniLogEntry);
    }
    FreeBuffer(&earlier);
}

}  // namespace

void WriteRegistryEntries(HANDLE log) {
    InstallState& s = g_state;
    if (!s.registryEntries) return;
    Folders f;
    GetFolders(&f);
    RecordWriter record = {INVALID_HANDLE_VALUE, 0, 0};
    if (log != INVALID_HANDLE_VALUE &&
        AnyToLog<RegistryEntry>(s.registryEntries, s.registryEntriesLength, BeginRegistryEntries, NextRegistryEntry))
        BeginRecord(&record, log);
    EntryCursor c;
    RegistryEntry e;
    BeginRegistryEntries(s.registryEntries, s.registryEntriesLength, false, &c);
    while (NextRegistryEntry(&c, &e)) WriteRegistryEntry(e, f, &record);
    EndRecord(&record, RegistryLogTag);
}

void WriteIniEntries(HANDLE log) {
    InstallState& s = g_state;
    if (!s.iniEntries) return;
    Folders f;
    GetFolders(&f);
    RecordWriter record = {INVALID_HANDLE_VALUE, 0, 0};
    if (log != INVALID_HANDLE_VALUE && AnyToLog<IniEntry>(s.iniEntries, s.iniEntriesLength, BeginIniEntries, NextIniEntry))
        BeginRecord(&record, log);
    EntryCursor c;
    IniEntry e;
    BeginIniEntries(s.iniEntries, s.iniEntriesLength, false, &c);
    while (NextIniEntry(&c, &e)) WriteIniEntry(e, f, &record);
    EndRecord(&record, IniLogTag);
}

}  // namespace varnel
