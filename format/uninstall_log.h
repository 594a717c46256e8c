// The uninstall log: a chain of records in the file beside the installed uninstall program.
//
// The uninstall program is the engine image with its own install data (OptionUninstaller, no
// files). Its record chain begins at fileDataOffset + 4 and runs to the end of the file, or to
// its certificate table when it is signed. The installation leaves the program as it is, so that
// its signature holds, and writes the log into UninstallLogPath(program) (UNINST.DAT beside
// UNINST.EXE): the program's chain copied, then the records over the slot. Installations of
// earlier builds appended the log to the program itself; readers still take it there.
//
//   the program, as built             the log, as an installation leaves it
//   UninstallDataRecord  0x1231       UninstallDataRecord  0x1231  (the program's, copied)
//   slot                 0x7F7E  -->  FileListRecord       0x1235  (header written over the slot)
//                                     GroupShortcutRecord  0x1236
//                                     UninstallKeyRecord   0x1238  (only with an uninstall name)
//                                     RegistryLogRecord    0x1240  (only with registry entries)
//                                     IniLogRecord         0x1241  (only with INI entries)
//                                     CreatedFolderRecord  0x1242  (only when folders were made
//                                                                   above the installation folder)
//                                     ChoicesRecord        0x1243  (logs of earlier versions: none)
//                                     ComponentRecord      0x1244  (only in a product with
//                                     EntryComponentRecord 0x1245   components, both or neither)
//                                     LogChecksumRecord    0x1239  (logs of earlier versions: none)
//                                     EndRecord            0x7F7F
//
// RecordHeader, 8 bytes, little-endian, in front of every record:
//   0  u16 tag
//   2  u16 reserved (0; the FileListRecord's LogCodePageTexts)
//   4  u32 length of the payload that follows
//
// LogString: u16 byte length, then that many bytes of UTF-8, no NUL (logs of install-data
// versions before 10, and those whose FileListRecord says LogCodePageTexts: the installing
// system's ANSI code page). Limits count UTF-16 units (TextUnits, format/utf8.h).
//
// Payloads:
//   UninstallDataRecord  LogString: the uninstall program's name relative to the install dir
//   FileListRecord       u32 count, count x {LogString folder, LogString name, u8 flags}
//   GroupShortcutRecord  u32 count, count x {LogString folder, LogString link file name}
//   UninstallKeyRecord   u32 root key (0x80000002, or 0x80000001 per user), LogString key path
//   RegistryLogRecord,
//   IniLogRecord         format/registry_entries.h
//   CreatedFolderRecord  u32 count, count x LogString folder (full path, no trailing backslash),
//                        deepest first
//   ChoicesRecord        u8 LogChoices: what the user chose, preset at the next version's setup,
//                        and the scope the installation took
//   ComponentRecord      u32 count, count x {u8 flags (LoggedComponentChosen), LogString name}:
//                        the setup's components and which of them were installed
//   EntryComponentRecord u32 count, count x u8: the component of each entry of the records
//                        above, in their order (files, shortcuts, registry values, INI
//                        entries): 1..the ComponentRecord's count, or 0 for none
//   LogChecksumRecord    u32 LogChecksum of the chain bytes before this record's header
//   EndRecord, slot      none
//
// Everything here is plain C-style code without exceptions or allocation: the engine calls it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/install_data.h"  // FormatError
#include "format/pe_image.h"      // AppendedDataEnd

namespace varnel {

enum LogRecordTag : uint16_t {
    UninstallDataTag = 0x1231,
    FileListTag = 0x1235,
    GroupShortcutTag = 0x1236,
    UninstallKeyTag = 0x1238,
    LogChecksumTag = 0x1239,
    CreatedFolderTag = 0x1242,  // folders the installation made above the installation folder
    ChoicesTag = 0x1243,        // the user's choices, for the next version of the product
    ComponentTag = 0x1244,      // the components, and which were installed
    EntryComponentTag = 0x1245, // the component of each logged entry
    EndTag = 0x7F7F,
    SlotTag = 0x7F7E,  // the placeholder an installation overwrites with the FileListRecord header
};

#pragma pack(push, 1)
struct RecordHeader {
    uint16_t tag;
    uint16_t reserved;
    uint32_t length;
};
#pragma pack(pop)
static_assert(sizeof(RecordHeader) == 8, "RecordHeader is 8 bytes");
static_assert(offsetof(RecordHeader, length) == 4, "RecordHeader length at offset 4");

// The reserved field of the FileListRecord's header: the texts the installation wrote (all but
// the UninstallDataRecord, which the builder wrote) are in the system's ANSI code page, as an
// engine writes them where its process's code page is not UTF-8. Every other reserved field is 0.
enum : uint16_t { LogCodePageTexts = 1 };

enum : uint32_t {
    RecordHeaderSize = 8,
    LogStringHeaderSize = 2,
    // An entry holds two LogStrings and, for files, a flags byte.
    MinFileLogEntrySize = 2 * LogStringHeaderSize + 1,
    MinShortcutLogEntrySize = 2 * LogStringHeaderSize,
    MinFolderLogEntrySize = LogStringHeaderSize + 1,  // a folder is never empty
    MinComponentLogEntrySize = 1 + LogStringHeaderSize + 1,  // flags and a name
    UninstallKeyRoot = 0x80000002,      // HKEY_LOCAL_MACHINE: an installation for all users
    UserUninstallKeyRoot = 0x80000001,  // HKEY_CURRENT_USER: one for the user alone (version 12 on)
    // Folders and names are paths or parts of paths: they fit a Windows path of 259 UTF-16 units.
    MaxLogPathText = 259,
    // The uninstall key path is built in a 360-character buffer.
    UninstallKeyPathSize = 360,
    MaxUninstallKeyPath = UninstallKeyPathSize - 1,
};

// The install-data version from which every written log carries its LogChecksumRecord, and an
// uninstall program's install data the file list's names and kinds and blocks 23 and 24.
enum : uint16_t { SealedLogVersion = 9, NamingUninstallDataVersion = 9 };

// Flags of a FileListRecord entry. Desktop shortcuts are logged with 0 (a 64-bit product's with
// Path64Flag alone). The kind flags (font, Windows folder, shared file) say where the engine put
// the file, and so where the uninstaller may remove it outside the installation directory; an
// entry has at most one of them.
enum LogFileFlags : uint8_t {
    SharedCountFlag = 0x01,   // a SharedDLLs use count was kept
    FontFlag = 0x02,          // a font registered under the Fonts key (placed in the fonts folder)
    SelfRegisterFlag = 0x04,  // a module whose DllRegisterServer was called
    WindowsKindFlag = 0x08,   // placed in the Windows folder by its kind
    SharedKindFlag = 0x10,    // placed as a shared file (where the version library puts it: the
                              // system folder)
    CreatedFlag = 0x20,       // nothing was there before: this product created the file
    Path64Flag = 0x40,        // the path as a 64-bit program names it (a 64-bit product's entry): its
                              // System32 is the 64-bit system folder, reached by 32-bit code
                              // through Sysnative
    Module64Flag = 0x80,      // with SelfRegisterFlag: a 64-bit module, registered by the 64-bit
                              // regsvr32 in a child process
    KnownLogFileFlags = 0xFF,
    LogKindFlags = FontFlag | WindowsKindFlag | SharedKindFlag,
};

// The ChoicesRecord's byte. A log without the record (an installation of an earlier version)
// leaves every choice at its default.
enum LogChoices : uint8_t {
    DesktopChoice = 0x01,    // the optional desktop shortcuts were made (the ready page's box)
    UserScopeChoice = 0x02,  // installed for the user who ran the setup (HKCU and the user's folders)
    KnownLogChoices = DesktopChoice | UserScopeChoice,
};
// Flags of a ComponentRecord entry.
enum LoggedComponentFlags : uint8_t { LoggedComponentChosen = 0x01, KnownLoggedComponentFlags = 0x01 };

// "Software\Microsoft\Windows\CurrentVersion\Uninstall\" (52 characters).
extern const char UninstallKeyPrefix[];
enum : uint32_t { UninstallKeyPrefixLength = 52 };

inline uint32_t UninstallChainStart(uint32_t fileDataOffset) { return fileDataOffset + 4; }

// ---- Encoding ---------------------------------------------------------------------------------

void EncodeRecordHeader(uint8_t* out, uint16_t tag, uint32_t length);

// Bytes a LogString of `text` takes (2 + its length).
inline size_t LogStringSize(size_t textLength) { return LogStringHeaderSize + textLength; }

// Appends records to a caller's buffer. A put that does not fit (or a text longer than its
// field allows) sets `failed` and writes nothing more; check it once at the end. A writer
// without a buffer writes nothing and only counts: `length` is then the bytes the puts need.
struct LogWriter {
    uint8_t* buffer;
    size_t capacity;
    size_t length;
    bool failed;
};

void LogWriterInit(LogWriter* w, uint8_t* buffer, size_t capacity);
void PutU8(LogWriter* w, uint8_t value);
void PutU32(LogWriter* w, uint32_t value);
void PutBytes(LogWriter* w, const void* data, size_t size);
void PutRecordHeader(LogWriter* w, uint16_t tag, uint32_t length);
// `length` bytes of `text`; refused (failed) above 0xFFFF, which the u16 cannot hold.
void PutLogString(LogWriter* w, const char* text, size_t length);
void PutLogString(LogWriter* w, const char* text);  // NUL-terminated
// One FileListRecord / GroupShortcutRecord entry; folder and name at most MaxLogPathText bytes.
void PutFileLogEntry(LogWriter* w, const char* folder, const char* name, uint8_t flags);
void PutShortcutLogEntry(LogWriter* w, const char* folder, const char* linkName);
// The whole UninstallKeyRecord: header {0x1238, 0, length + 6}, root, key path.
void PutUninstallKeyRecord(LogWriter* w, const char* keyPath, uint32_t root = UninstallKeyRoot);
void PutEndRecord(LogWriter* w);
// The LogChecksumRecord over the `w->length` bytes written so far (the whole chain up to here).
void PutLogChecksumRecord(LogWriter* w);

// The checksum of a chain: CRC-32 (the polynomial of zip and PNG) of `length` bytes, so that
// any damage up to 32 bits long, and nearly any other, is found. Continue with `crc` from an
// earlier call (0 to start).
uint32_t LogChecksum(const uint8_t* bytes, size_t length, uint32_t crc = 0);

// Writes UninstallKeyPrefix + uninstallName into `out`. False (and `out` empty) when the name is
// empty or the path does not fit `outSize` with its NUL.
bool MakeUninstallKeyPath(const char* uninstallName, char* out, size_t outSize);

// Whether `text` begins with the first `length` characters of `prefix`, ignoring the case of
// ASCII letters; false when `text` ends (a NUL) before.
bool StartsWithAscii(const char* text, const char* prefix, size_t length);

// The folder rule. Splits `path` into the folder and the name that the log records for it:
// inside `installDir` (compared case-insensitively over its length, ASCII letters only) the
// folder is "." or ".\Sub\Folder"; outside, the path's folder without a trailing backslash. The
// name is the part after the last backslash. `installDir` is meant to end with a backslash; one
// that does not is treated as if it did, so C:\Application\x is never inside C:\App. An empty
// `installDir` puts every path outside. Returns false, with both outputs empty, when the path
// has no backslash, ends with one, leaves no folder, or a result does not fit its buffer (sizes count the NUL).
bool SplitLogPath(const char* path, const char* installDir, char* folder, size_t folderSize, char* name,
                  size_t nameSize);

// ---- Reading ----------------------------------------------------------------------------------

// A text of the chain: points into the caller's bytes, `length` bytes, not NUL-terminated. The
// reader guarantees it holds no NUL byte and respects its field's maximum.
struct LogText {
    const char* text;
    uint16_t length;
};

struct LogFileEntry {
    LogText folder;
    LogText name;
    uint8_t flags;
};

struct LogShortcutEntry {
    LogText folder;
    LogText linkName;
};

// What a valid chain holds. Offsets count from the start of the chain bytes.
struct UninstallChain {
    LogText programName;       // UninstallDataRecord
    uint8_t logWritten;        // 0: the chain still ends in the slot (no installation completed)
    uint8_t codePageTexts;     // the FileListRecord says LogCodePageTexts
    uint32_t fileCount;
    uint32_t fileEntries;      // offset of the first FileListRecord entry
    uint32_t shortcutCount;
    uint32_t shortcutEntries;  // offset of the first GroupShortcutRecord entry
    uint8_t hasUninstallKey;
    uint32_t uninstallKeyRoot;
    LogText uninstallKeyPath;
    uint32_t registryEntries;  // offset and length of the RegistryLogRecord's payload (0: none)
    uint32_t registryLength;
    uint32_t iniEntries;       // the same for the IniLogRecord
    uint32_t iniLength;
    uint32_t folderCount;      // CreatedFolderRecord (0: none)
    uint32_t folderEntries;    // offset of its first entry
    uint8_t hasChoices;        // a ChoicesRecord was there
    uint8_t choices;           // its LogChoices
    uint32_t componentCount;   // ComponentRecord (0: none)
    uint32_t componentEntries; // offset of its first entry
    uint32_t entryComponents;  // offset of the EntryComponentRecord's bytes, one per logged entry
    uint8_t hasChecksum;       // a LogChecksumRecord was there (and matched)
    uint32_t size;             // chain bytes, up to the end of the file
};

// Checks the whole chain: `bytes` are the `size` bytes from the chain start to the end of the
// file (or the certificate table), `chainOffset` the chain start's file offset (for messages and
// the alignment). Every length, count and text is checked against the data; records must come
// in their order, each at most once, and the chain must end exactly at the end of the file with
// the EndRecord (or, before installation, the slot), or, `beforeCertificate`, in the padding
// that aligns the certificate table after it (EndsAppendedData). A LogChecksumRecord, when
// there, must match the bytes before it; a chain of an earlier version has none and is read all
// the same. On failure returns false and names the
// fault and its file offset; nothing in `chain` is then to be used. Validation is complete
// before the caller acts on any entry.
bool ParseUninstallChain(const uint8_t* bytes, size_t size, uint32_t chainOffset, UninstallChain* chain,
                         FormatError* error, bool beforeCertificate = false);

// Walks the entries of a chain that ParseUninstallChain accepted, with the same bytes:
//   LogCursor c; BeginLogFiles(&chain, &c); while (NextLogFile(bytes, &c, &entry)) ...
// NextLogEntry reads what the cursor was begun on: a shortcut entry as a file entry with the
// link name as its name and no flags.
struct LogCursor {
    uint32_t offset;
    uint32_t remaining;
    uint32_t end;
    bool files;
};
void BeginLogFiles(const UninstallChain* chain, LogCursor* cursor);
void BeginLogShortcuts(const UninstallChain* chain, LogCursor* cursor);
bool NextLogEntry(const uint8_t* bytes, LogCursor* cursor, LogFileEntry* entry);
bool NextLogFile(const uint8_t* bytes, LogCursor* cursor, LogFileEntry* entry);
bool NextLogShortcut(const uint8_t* bytes, LogCursor* cursor, LogShortcutEntry* entry);
// The CreatedFolderRecord's folders: LogCursor c; BeginLogFolders(&chain, &c);
// while (NextLogFolder(bytes, &c, &folder)) ...
void BeginLogFolders(const UninstallChain* chain, LogCursor* cursor);
bool NextLogFolder(const uint8_t* bytes, LogCursor* cursor, LogText* folder);
// The ComponentRecord's components: LogCursor c; BeginLogComponents(&chain, &c);
// while (NextLogComponent(bytes, &c, &name, &flags)) ...
void BeginLogComponents(const UninstallChain* chain, LogCursor* cursor);
bool NextLogComponent(const uint8_t* bytes, LogCursor* cursor, LogText* name, uint8_t* flags);
// The component of logged entry `index` (counted over files, shortcuts, registry values and INI
// entries, in that order): 1..componentCount, or 0 for none (also in a log without components).
uint32_t LogEntryComponent(const uint8_t* bytes, const UninstallChain* chain, uint32_t index);

// Finds the record chain of an uninstall program held whole in `file`: the first
// DataLocationRecord, the install data it points to (which must be an uninstall program's), the
// chain start behind it and, in `end`, where the chain ends (the certificate table of a signed
// program, else the end of the file). Checks no record of the chain. On failure returns false
// and says why.
bool LocateUninstallChain(const uint8_t* file, uint32_t size, InstallDataInfo* info, uint32_t* chainOffset,
                          AppendedDataEnd* end, FormatError* error);

// LocateUninstallChain and ParseUninstallChain of the chain found: the chain of the program
// itself (a log only when an earlier build appended one).
bool ReadProgramChain(const uint8_t* file, uint32_t size, InstallDataInfo* info, uint32_t* chainOffset,
                      UninstallChain* chain, FormatError* error);

// The log's file for the uninstall program at `programPath`: the same path with the extension
// ".DAT" in place of the name's own (UNINST.EXE -> UNINST.DAT; a name without one gets it
// added). False (and `out` empty) when the result does not fit `outSize` with its NUL or the
// path ends in a backslash.
bool UninstallLogPath(const char* programPath, char* out, size_t outSize);

// The log of an uninstall program whose install data is of `formatVersion`: from version 9 on a
// log must end with its LogChecksumRecord (an installation that cannot seal its log fails), so a
// log without one has been edited; earlier versions are read as they are. `chain` passed
// ParseUninstallChain. False with `error` set for a log that is refused.
bool CheckLogSealed(uint16_t formatVersion, const UninstallChain& chain, uint32_t chainOffset, FormatError* error);

// Logs of install-data versions before 10 hold their texts in the installing system's ANSI code
// page (so do logs that say LogCodePageTexts); an engine whose texts are UTF-8 reads them widened.
enum : uint16_t { Utf8LogVersion = 10 };

// Turns `length` bytes of a code page's text into UTF-8 at `out` (`room` bytes); returns the
// bytes written, 0 when they do not fit. Every byte of the code page takes at most 3 in UTF-8.
using WidenText = size_t (*)(const char* text, size_t length, char* out, size_t room);

// Writes the chain at `bytes` (an installation's log, which ParseUninstallChain accepted) into
// `w`, which must have a buffer, with every text widened: the same records in their order, the
// string data of registry values too, and the LogChecksumRecord made anew when the chain has
// one. 3 times the chain's size always suffices. False when `w` is too small or a text cannot be
// widened; parse the result again for its limits.
bool WidenLogChain(const uint8_t* bytes, WidenText widen, LogWriter* w);

// Copies a LogText into a NUL-terminated buffer; false (and `out` empty) when it does not fit.
bool CopyLogText(const LogText& text, char* out, size_t outSize);

}  // namespace varnel
