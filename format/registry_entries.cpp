#include "format/registry_entries.h"

#include <cstring>

#include "format/byte_reader.h"
#include "format/check_failure.h"
#include "format/utf8.h"

namespace varnel {

namespace {

// Reads the entries' fields; the first fault stops it, and a check's fault is kept in `why` at
// once (a cut-off field is told by Validate, which sees it last).
struct Reader : ByteReader {
    char* why;
    size_t whySize;
    bool told;  // a check's fault is in `why`

    // Called with VARNEL_CHECK(code, text).
    bool Fail(uint16_t code, [[maybe_unused]] const char* what) {
        if (ok) VARNEL_WHY(code, why, whySize, pos, "%s at byte %u", what, pos);
        told = true;
        return ByteReader::Fail();
    }
    // A LogString of at most `max` bytes without NUL.
    // Fails with (code, what) when the text is too long or holds a NUL.
    LogText Text(uint32_t max, uint16_t code, const char* what) {
        LogText t = {"", 0};
        uint16_t length = U16();
        if (!Has(length)) return t;
        t.text = reinterpret_cast<const char*>(bytes + pos);
        t.length = length;
        if (!TextFits(t.text, length, max) || std::memchr(t.text, 0, length)) {
            Fail(code, what);
            return t;
        }
        pos += length;
        return t;
    }
    const uint8_t* Data(uint32_t* size) {
        *size = U32();
        return Take(*size);
    }
};

// In the install data a text has no NUL; in the log it has the one it was written with.
bool DataFitsType(uint32_t type, const uint8_t* data, uint32_t size, bool log) {
    switch (type) {
    case ValueSz:
    case ValueExpandSz:
        // In the log the terminator must be the last byte and the only NUL: "ab" is 61 62 00 with
        // size 3, and size 0 is refused.
        if (log) return size && data[size - 1] == 0 && !std::memchr(data, 0, size - 1);
        return !std::memchr(data, 0, size);
    case ValueDword: return size == 4;
    // An empty list may be a single NUL. Otherwise the last two bytes must be NUL, as in 61 00 00
    // for a list holding just "a"; size 0 is refused.
    case ValueMultiSz: return size == 1 ? data[0] == 0 : size >= 2 && data[size - 1] == 0 && data[size - 2] == 0;
    default: return false;
    }
}

bool ReadRegistry(Reader& r, bool log, void* entry) {
    RegistryEntry* e = static_cast<RegistryEntry*>(entry);
    std::memset(e, 0, sizeof *e);
    e->createdKey = e->name = e->key = LogText{"", 0};
    e->root = r.U8();
    if (r.ok && e->root > RootLocalMachine && (log || e->root != RootAllUsers)) return r.Fail(VARNEL_CHECK(602, "unknown root"));
    if (!log) e->type = r.U8();
    e->flags = r.U8();
    if (r.ok && (e->flags & ~(log ? KnownRegistryLogFlags : KnownRegistryDataFlags)))
        return r.Fail(VARNEL_CHECK(603, "unknown flags"));
    e->key = r.Text(MaxRegistryKeyText, VARNEL_CHECK(604, "key too long or holding a NUL"));
    if (r.ok && !e->key.length) return r.Fail(VARNEL_CHECK(605, "empty key"));
    if (r.ok && !SoundKeyPath(e->key.text, e->key.length))
        return r.Fail(VARNEL_CHECK(619, "a key with a leading or trailing backslash or an empty level"));
    if (log) {
        e->createdKey = r.Text(MaxRegistryKeyText, VARNEL_CHECK(606, "created key too long or holding a NUL"));
        if (r.ok && (e->createdKey.length > e->key.length ||
                     std::memcmp(e->createdKey.text, e->key.text, e->createdKey.length) != 0))
            return r.Fail(VARNEL_CHECK(607, "created key is not a part of the key"));
    }
    e->name = r.Text(MaxRegistryNameText, VARNEL_CHECK(608, "name too long or holding a NUL"));
    if (log) e->type = r.U32();
    e->data = r.Data(&e->size);
    if (r.ok && (!log && e->size > MaxRegistryDataSize)) return r.Fail(VARNEL_CHECK(609, "data too long"));
    if (r.ok && !DataFitsType(e->type, e->data, e->size, log))
        return r.Fail(VARNEL_CHECK(610, "data that does not fit its type"));
    if (log && (e->flags & EntryHadValue)) {
        e->previousType = r.U32();
        e->previous = r.Data(&e->previousSize);
    }
    return r.ok;
}

bool ReadIni(Reader& r, bool log, void* entry) {
    IniEntry* e = static_cast<IniEntry*>(entry);
    std::memset(e, 0, sizeof *e);
    e->flags = r.U8();
    if (r.ok && (e->flags & ~(log ? KnownIniLogFlags : KnownIniDataFlags)))
        return r.Fail(VARNEL_CHECK(611, "unknown flags"));
    e->file = r.Text(MaxIniFileText, VARNEL_CHECK(612, "file name too long or holding a NUL"));
    e->section = r.Text(MaxIniText, VARNEL_CHECK(613, "section too long or holding a NUL"));
    e->key = r.Text(MaxIniText, VARNEL_CHECK(614, "key too long or holding a NUL"));
    e->value = r.Text(MaxIniText, VARNEL_CHECK(615, "value too long or holding a NUL"));
    if (r.ok && (!e->file.length || !e->section.length || !e->key.length))
        return r.Fail(VARNEL_CHECK(616, "empty file, section or key"));
    e->previous = LogText{"", 0};
    // Every u16 length is within this bound, so only a NUL or missing bytes can make the earlier
    // value fail.
    if (log && (e->flags & EntryHadValue))
        e->previous = r.Text(0xFFFF, VARNEL_CHECK(617, "earlier value holding a NUL"));
    return r.ok;
}

// One reader for both kinds of entry: the image carries the walk once.
using ReadEntry = bool (*)(Reader&, bool, void*);

bool Validate(const uint8_t* bytes, uint32_t length, bool log, ReadEntry read, char* why, size_t whySize) {
    Reader r{ReaderOf(bytes, 0, length), why, whySize, false};
    uint32_t count = log ? r.U32() : r.U16();
    union {
        RegistryEntry registry;
        IniEntry ini;
    } e;
    for (uint32_t i = 0; r.ok && i < count; ++i) read(r, log, &e);
    if (r.ok && r.pos != r.end) r.Fail(VARNEL_CHECK(618, "bytes after the last entry"));
    if (!r.ok && !r.told) VARNEL_WHY(601, why, whySize, r.pos, "%s at byte %u", "cut off", r.pos);
    return r.ok;
}

void Begin(const uint8_t* bytes, uint32_t length, bool log, EntryCursor* c) {
    Reader r{ReaderOf(bytes, 0, length), nullptr, 0, false};
    c->remaining = log ? r.U32() : r.U16();
    c->bytes = bytes;
    c->pos = r.pos;
    c->end = length;
    c->log = log;
}

bool Next(EntryCursor* c, ReadEntry read, void* e) {
    if (!c->remaining) return false;
    Reader r{ReaderOf(c->bytes, c->pos, c->end), nullptr, 0, false};
    if (!read(r, c->log, e)) {
        c->remaining = 0;
        return false;
    }
    c->pos = r.pos;
    c->remaining--;
    return true;
}

void PutText(LogWriter* w, const LogText& t) { PutLogString(w, t.text, t.length); }

}  // namespace

bool ValidateRegistryEntries(const uint8_t* block, uint32_t length, char* why, size_t whySize) {
    return Validate(block, length, false, ReadRegistry, why, whySize);
}
bool ValidateIniEntries(const uint8_t* block, uint32_t length, char* why, size_t whySize) {
    return Validate(block, length, false, ReadIni, why, whySize);
}
bool ValidateRegistryLog(const uint8_t* payload, uint32_t length, char* why, size_t whySize) {
    return Validate(payload, length, true, ReadRegistry, why, whySize);
}
bool ValidateIniLog(const uint8_t* payload, uint32_t length, char* why, size_t whySize) {
    return Validate(payload, length, true, ReadIni, why, whySize);
}

void BeginRegistryEntries(const uint8_t* bytes, uint32_t length, bool log, EntryCursor* cursor) {
    Begin(bytes, length, log, cursor);
}
bool NextRegistryEntry(EntryCursor* cursor, RegistryEntry* entry) { return Next(cursor, ReadRegistry, entry); }
void BeginIniEntries(const uint8_t* bytes, uint32_t length, bool log, EntryCursor* cursor) {
    Begin(bytes, length, log, cursor);
}
bool NextIniEntry(EntryCursor* cursor, IniEntry* entry) { return Next(cursor, ReadIni, entry); }

uint32_t RegistryLogEntrySize(const RegistryEntry& e) {
    // 2 for root and flags, 3 * 2 for the text lengths, 8 for type and data size. A 12-byte key,
    // no created key, a 4-byte name and a dword give 2 + 6 + 12 + 0 + 4 + 8 + 4 = 36.
    uint32_t size = 2 + 3 * 2 + e.key.length + e.createdKey.length + e.name.length + 8 + e.size;
    if (e.flags & EntryHadValue) size += 8 + e.previousSize;
    return size;
}

void PutRegistryLogEntry(LogWriter* w, const RegistryEntry& e) {
    PutU8(w, e.root);
    PutU8(w, e.flags);
    PutText(w, e.key);
    PutText(w, e.createdKey);
    PutText(w, e.name);
    PutU32(w, e.type);
    PutU32(w, e.size);
    PutBytes(w, e.data, e.size);
    // The flag written above tells the reader whether these fields follow, so the same test must
    // stand here, in the size function and in ReadRegistry.
    if (e.flags & EntryHadValue) {
        PutU32(w, e.previousType);
        PutU32(w, e.previousSize);
        PutBytes(w, e.previous, e.previousSize);
    }
}

uint32_t IniLogEntrySize(const IniEntry& e) {
    uint32_t size = 1 + 4 * 2 + e.file.length + e.section.length + e.key.length + e.value.length;
    if (e.flags & EntryHadValue) size += 2 + e.previous.length;
    return size;
}

void PutIniLogEntry(LogWriter* w, const IniEntry& e) {
    PutU8(w, e.flags);
    PutText(w, e.file);
    PutText(w, e.section);
    PutText(w, e.key);
    PutText(w, e.value);
    if (e.flags & EntryHadValue) PutText(w, e.previous);
}

const char SharedDllsKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

bool SoundKeyPath(const char* key, uint32_t length) {
    if (!length || key[0] == '\\' || key[length - 1] == '\\') return false;
    for (uint32_t i = 0; i + 1 < length; ++i)
        if (key[i] == '\\' && key[i + 1] == '\\') return false;
    return true;
}

bool KeyMayBeDeleted(uint8_t root, const char* key, uint32_t length) {
    if (!SoundKeyPath(key, length)) return false;
    uint32_t levels = 1;
    for (uint32_t i = 0; i < length; ++i) levels += key[i] == '\\';
    static const char* const shared[] = {
        // HKCR
        "CLSID", "Interface", "TypeLib", "AppID", "*", "Directory", "Drive", "Folder", "AllFilesystemObjects",
        "exefile", "txtfile", "Applications", "SystemFileAssociations", "MIME",
        // HKLM and HKCU
        "Software\\Microsoft", "Software\\Classes", "Software\\Policies", "Software\\Wow6432Node",
        "System\\CurrentControlSet", "System\\ControlSet001", "Control Panel\\Desktop"};
    for (const char* s : shared) {
        if (std::strlen(s) == length && StartsWithAscii(key, s, length)) return false;
    }
    return root == RootClassesRoot ? levels >= 1 : levels >= 2;
}

uint32_t ExpandMacros(const char* text, uint32_t length, const FolderMacros& folders, char* out, uint32_t outSize) {
    struct Macro {
        const char* name;
        const char* folder;
    } macros[] = {{"#Install#", folders.install},
                  {"#Program Files#", folders.programFiles},
                  {"#System#", folders.system},
                  {"#Windows#", folders.windows},
                  {"#Program Files (x86)#", folders.programFilesX86},
                  {"#SysWOW64#", folders.sysWow64}};
    uint32_t n = 0;
    auto put = [&](char c) {
        if (n < outSize) out[n] = c;
        ++n;
    };
    for (uint32_t i = 0; i < length;) {
        const Macro* found = nullptr;
        uint32_t nameLength = 0;
        if (text[i] == '#') {
            for (const Macro& m : macros) {
                uint32_t k = static_cast<uint32_t>(std::strlen(m.name));
                if (length - i >= k && StartsWithAscii(text + i, m.name, k)) found = &m, nameLength = k;
            }
        }
        if (!found) {
            put(text[i++]);
            continue;
        }
        const char* folder = found->folder ? found->folder : "";
        for (const char* p = folder; *p; ++p) put(*p);
        i += nameLength;
        if (*folder && folder[std::strlen(folder) - 1] == '\\' && i < length && text[i] == '\\') ++i;
    }
    return n;
}

}  // namespace varnel
