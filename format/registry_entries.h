// Registry values and INI entries of a product: what the install data asks for (blocks 23 and
// 24) and what the uninstall log keeps of what an installation wrote (records 0x1240 and 0x1241).
// docs/format.md has the byte layout; all numbers little-endian, every text a u16 length and
// that many bytes of UTF-8 without NUL (a LogString; its limit counts UTF-16 units).
//
//   block 23   u16 count, count x {u8 root, u8 type, u8 flags, LogString key, LogString name,
//                                   u32 size, size bytes of data}
//   block 24   u16 count, count x {u8 flags, LogString file, LogString section, LogString key,
//                                   LogString value}
//   0x1240     u32 count, count x {u8 root, u8 flags, LogString key, LogString created key,
//                                   LogString name, u32 type, u32 size, data,
//                                   [flag 0x04: u32 type, u32 size, data of the value before]}
//   0x1241     u32 count, count x {u8 flags, LogString file, LogString section, LogString key,
//                                   LogString value, [flag 0x04: LogString value before]}
//
// Texts in the install data may hold the folder macros (#Install#, #Program Files#, #System#,
// #Windows#, #Program Files (x86)#, #SysWOW64#); the log holds them expanded, as written. Portable
// C-style code: the engine and the uninstaller use it, the builder and the native tests too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/install_data.h"
#include "format/uninstall_log.h"

namespace varnel {

enum : uint16_t { RegistryLogTag = 0x1240, IniLogTag = 0x1241 };

// Roots: the install data's root index (as for the directory value). RootAllUsers (HKA) is the
// root of the installation's scope: HKLM for all users, HKCU for one; only the install data
// carries it, the log names the root that was written.
enum RegistryRootIndex : uint8_t { RootClassesRoot = 0, RootCurrentUser = 1, RootLocalMachine = 2, RootUsers = 3, RootAllUsers = 4 };

// Value types: the Windows numbers.
enum RegistryValueType : uint8_t { ValueSz = 1, ValueExpandSz = 2, ValueDword = 4, ValueMultiSz = 7 };

enum SettingFlags : uint8_t {
    EntryRemoveAtUninstall = 0x01,  // install data and log: the uninstaller takes it back
    EntryDeleteKey = 0x02,          // registry: the uninstaller deletes the whole key
    EntryHadValue = 0x04,           // log: the value (or INI entry) was there before; its data follows
    EntrySectionCreated = 0x08,     // INI log: the section did not exist before
    EntryFileCreated = 0x10,        // INI log: the file did not exist before
    EntryView64 = 0x20,             // registry, install data and log: the key lies in the 64-bit
                                    // view (KEY_WOW64_64KEY); without it, in the 32-bit view
    KnownRegistryDataFlags = 0x23,
    KnownIniDataFlags = 0x01,
    KnownRegistryLogFlags = 0x27,
    KnownIniLogFlags = 0x1D,
};

enum : uint32_t {
    // Bounds of the texts in UTF-16 units, after the macros are expanded; far above what real
    // products use and within what every Windows accepts.
    MaxRegistryKeyText = 511,
    MaxRegistryNameText = 255,
    MaxRegistryDataSize = 16384,  // what Windows 95 allows for one value
    MaxIniFileText = 259,
    MaxIniText = 1023,            // section, key and value
    MinRegistryEntrySize = 3 + 2 + 2 + 4,
    MinIniEntrySize = 1 + 4 * 2,
};

// One registry entry, of the install data or of the log (the log's fields are empty in the
// install data). Texts and data point into the caller's bytes.
struct RegistryEntry {
    uint8_t root;
    uint8_t flags;
    uint32_t type;
    LogText key;
    LogText createdKey;  // log: the first level of `key` that this installation created ("" none)
    LogText name;        // "" is the key's default value
    const uint8_t* data;
    uint32_t size;
    uint32_t previousType;  // log, with EntryHadValue
    const uint8_t* previous;
    uint32_t previousSize;
};

struct IniEntry {
    uint8_t flags;
    LogText file, section, key, value;
    LogText previous;  // log, with EntryHadValue
};

// Walks the entries of a block or record that passed its Validate function, with the same bytes.
struct EntryCursor {
    const uint8_t* bytes;
    uint32_t pos, end, remaining;
    bool log;
};

// Checks a block 23 / 24 of `length` bytes: every count, length, root, type and flag, that every
// key is a SoundKeyPath, and that the data fits its type (a dword is 4 bytes, a text holds no NUL, a list of texts ends in two
// NULs). False with the fault in `why`.
bool ValidateRegistryEntries(const uint8_t* block, uint32_t length, char* why, size_t whySize);
bool ValidateIniEntries(const uint8_t* block, uint32_t length, char* why, size_t whySize);

// The same for the payloads of records 0x1240 / 0x1241 (`length` bytes after the header).
bool ValidateRegistryLog(const uint8_t* payload, uint32_t length, char* why, size_t whySize);
bool ValidateIniLog(const uint8_t* payload, uint32_t length, char* why, size_t whySize);

void BeginRegistryEntries(const uint8_t* bytes, uint32_t length, bool log, EntryCursor* cursor);
bool NextRegistryEntry(EntryCursor* cursor, RegistryEntry* entry);
void BeginIniEntries(const uint8_t* bytes, uint32_t length, bool log, EntryCursor* cursor);
bool NextIniEntry(EntryCursor* cursor, IniEntry* entry);

// Bytes of one log entry, and the entry itself appended to `w` (see LogWriter).
uint32_t RegistryLogEntrySize(const RegistryEntry& e);
void PutRegistryLogEntry(LogWriter* w, const RegistryEntry& e);
uint32_t IniLogEntrySize(const IniEntry& e);
void PutIniLogEntry(LogWriter* w, const IniEntry& e);

// Whether `key` (`length` bytes) is a key path as the registry names keys: not empty, levels
// separated by single backslashes, none empty (no leading, trailing or doubled backslash). Every
// key of block 23 and of the log must be one.
bool SoundKeyPath(const char* key, uint32_t length);

// The key (below HKEY_LOCAL_MACHINE) of the use counts of shared files: one value per file,
// named by its full path.
extern const char SharedDllsKeyPath[];

// Whether the whole key `key` (`length` bytes) below root index `root` may be deleted for an
// entry with EntryDeleteKey: a product's own key, never a first-level key of HKLM or HKCU (such
// as "Software") nor a key that Windows and other programs share ("Software\Microsoft",
// "Software\Classes", HKCR's "CLSID", ...). The builder refuses the others and the uninstaller
// does not delete them, whatever a log says.
bool KeyMayBeDeleted(uint8_t root, const char* key, uint32_t length);

// The folders the macros stand for, without a trailing backslash ("" when unknown or null). The
// last two, #Program Files (x86)# and #SysWOW64#, only a 64-bit product's setup has (the builder
// refuses them in others).
struct FolderMacros {
    const char* install;
    const char* programFiles;
    const char* system;
    const char* windows;
    const char* programFilesX86;
    const char* sysWow64;
};

// Copies `length` bytes of `text` into `out` with every macro (any case) replaced by its folder;
// a backslash right after a folder that ends in one is dropped. Returns the length of the
// result; when it exceeds `outSize` nothing more is written and the caller learns the length
// it needs (call with outSize 0 to measure). NULs are copied like any byte.
uint32_t ExpandMacros(const char* text, uint32_t length, const FolderMacros& folders, char* out, uint32_t outSize);

}  // namespace varnel
