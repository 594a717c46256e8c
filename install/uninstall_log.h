// Writing the uninstall log: the file beside the installed uninstall program (UNINST.DAT beside
// UNINST.EXE), which stays as the setup carries it, signature and all (record layout in
// format/uninstall_log.h and docs/format.md).
//
// The completion pass writes, in this order:
//   CreateLogFile           the log's file, beginning with the program's own chain
//   WriteFileListRecord     over the log's last 8 bytes (the slot) and on from there
//   CreateGroupShortcuts    (install/shortcuts.h) the GroupShortcutRecord
//   WriteUninstallKeyRecord only when the product has an uninstall name
//   WriteRegistryEntries,
//   WriteIniEntries         (install/registry_entries.h) their records, when there are entries
//   WriteCreatedFolderRecord only when folders were made above the installation folder
//   WriteChoicesRecord      the user's choices, for the next version
//   RemoveLeftOutEntries    (no record) an upgrade's removal of the components left out
//   WriteComponentRecords   only in a product with components
//   WriteEndRecord          the LogChecksumRecord over the whole chain, then the EndRecord
// Write results are not examined: a log that cannot be written must not stop the installation's
// registration, and every write to a handle of -1 simply fails.
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/file_entry.h"

namespace varnel {

// u16 length and the bytes of `text` (no NUL). The result of the last FileWrite.
int WriteLogString(HANDLE log, const char* text);

// One FileListRecord entry for g_state.destinationPath: folder by the folder rule against
// installDir ("." or ".\Sub" inside it, the full folder outside), name, flags byte.
// destinationPath is unchanged; tempPath, used for the folder, is left empty. Returns 1 when the
// entry was written, 0 when the path cannot be logged (no folder or name) and nothing was written.
// The earlier log's entry for the path, if any, is then not carried on (see ReadEarlierLog).
int WriteFileLogEntry(HANDLE log, uint8_t flags);

// The log flags of an installed entry (format/uninstall_log.h): its kind flag (fonts, Windows
// folder, shared file), SharedCountFlag for a counted entry of such a kind, SelfRegisterFlag,
// and CreatedFlag when the installation created the file (status 25) or, for a counted file,
// when the earlier log of the product says it did. destinationPath must hold the entry's path.
uint8_t LogFlagsOf(const FileEntry* entry);

// Makes the log's file (UninstallLogPath of uninstallLogPath, the installed program) into `path`
// (PathCapacity) and copies the program's own chain into it: its UninstallDataRecord and the
// slot. A log that an earlier installation left there goes to a backup first (journaled as a
// replaced file), and the new file is journaled as created, so that a rollback brings the earlier
// log back. Returns the file open for reading and writing, or INVALID_HANDLE_VALUE when the
// program holds no such chain or the file cannot be made.
HANDLE CreateLogFile(char* path);

// The FileListRecord of the whole list: each entry with status 23 or 25 and installMode 1 (and
// a counted shared file that was kept as it was, status 0: its use was counted), and
// the desktop shortcut of every entry that names one. Makes installDir open (trailing
// backslash), writes the entries from the end of the file, then the header over the 8 bytes
// before them and the count, and leaves the handle at the end of the record.
void WriteFileListRecord(HANDLE log);

// A record whose length and count are known only once its entries are written: BeginLogRecord
// keeps room for the header and the u32 count at the handle's place and returns where the
// record begins; EndLogRecord writes header (with `reserved`) and count there and leaves the
// handle at the end.
uint32_t BeginLogRecord(HANDLE log);
void EndLogRecord(HANDLE log, uint32_t start, uint16_t tag, uint32_t count, uint16_t reserved = 0);

// {0x1238, 0, length + 6}, 0x80000002 (HKEY_LOCAL_MACHINE), `keyPath` as a LogString.
void WriteUninstallKeyRecord(HANDLE log, const char* keyPath);

// The LogChecksumRecord {0x1239, 0, 4} with the LogChecksum of the chain written so far (read
// back from the file), then the EndRecord {0x7F7F, 0, 0}. False when the chain cannot be read
// back or the records cannot be written: the log is not sealed, the installation fails.
bool WriteEndRecord(HANDLE log);

// Shared files and reinstallation. Before the first file is installed, ReadEarlierLog keeps the
// log of the uninstall program that the installation is about to replace (beside it, or in it
// when an earlier build appended it there), when it belongs to
// an earlier installation of the same product (the same uninstall name) into the same folder.
// EarlierLogFlags then gives the flags that log recorded for a full `path` (false when it has no
// such entry, or there is no earlier log): a use count it kept is not counted again, and a file
// it created stays this product's (docs/format.md, "Shared files").
// WriteFileListRecord and CreateGroupShortcuts carry on the earlier log's entries that this
// installation does not log again (an upgrade in place: files and shortcuts of the older
// version that the newer one no longer has), so that one uninstall removes both versions'; a
// program-group shortcut is noted with NoteLoggedShortcut as it is logged. WriteEarlierEntries
// appends the earlier file entries (or shortcut entries) not logged again, as they were, and
// returns how many; but a machine-wide run moves the shortcuts that an earlier build made in the
// installing user's own Start menu and desktop: where this run has made the same shortcut in the
// all-users folder, the user's copy goes (to a backup until the commit) and is not carried on.
// RemoveMovedShortcutFolders, after the commit (the backups are gone then), removes the folders
// of the moved shortcuts and their parents while they are empty, below the user's own Programs,
// Start menu or desktop folder and never that folder itself or a protected one.
void ReadEarlierLog();
bool EarlierLogFlags(const char* path, uint8_t* flags);
void NoteLoggedShortcut(const char* linkPath);
uint32_t WriteEarlierEntries(HANDLE log, bool shortcuts);
void RemoveMovedShortcutFolders();
void ReleaseEarlierLog();

// Registry values and INI entries (install/registry_entries.h) likewise: a value or entry that
// the earlier log names stays the product's. TakeEarlierRegistryEntry gives the earlier log's
// entry for the value (root index, key and name as written, compared without case), and
// TakeEarlierIniEntry the one for the entry (file as logged, section, key), so that the new log
// keeps what was there before the product (the earlier log's "before" state and created key or
// section and file) rather than the product's own earlier value; the entry is then not carried
// on. HasEarlierSettings says whether the earlier log has such entries at all, and
// WriteEarlierSettings appends those not taken, as they were, and returns how many. Entries
// point into the earlier log, which lives until ReleaseEarlierLog.
struct RegistryEntry;
struct IniEntry;
bool TakeEarlierRegistryEntry(uint8_t root, const char* key, const char* name, RegistryEntry* entry);
bool TakeEarlierIniEntry(const char* file, const char* section, const char* key, IniEntry* entry);
bool HasEarlierSettings(bool ini);
uint32_t WriteEarlierSettings(HANDLE log, bool ini);

// Components (install/components.h). Each entry written to the log notes its component
// (NoteLoggedComponent; nothing in a setup without components), and WriteComponentRecords
// writes the ComponentRecord (the setup's components, LoggedComponentChosen on those chosen) and
// the EntryComponentRecord with the notes; when a note could not be kept (no memory), neither
// record, so that the log stays sound. In an upgrade in place, an earlier entry not logged
// again whose component (by name) is one that this run leaves out is not carried on:
// RemoveLeftOutEntries removes those entries as the uninstall program would, under the journal
// (install/upgrade.h: files and shortcuts to backups), and, after the commit,
// RemoveLeftOutFolders the folders that they leave empty.
void NoteLoggedComponent(uint32_t component);
void WriteComponentRecords(HANDLE log);
void RemoveLeftOutEntries();
void RemoveLeftOutFolders();

// The CreatedFolderRecord: the folders this run made above the installation folder (the levels
// of createdDir above it, when createdDir is the installation folder) and those of the earlier
// log, each once, deepest first; no record when there are none.
void WriteCreatedFolderRecord(HANDLE log);

// The ChoicesRecord {0x1243, 0, 1}: DesktopChoice when this run makes the optional desktop
// shortcuts (desktopChecked, preset from the earlier log at start-up: install/upgrade.h), so
// that the choice goes on to the next version; UserScopeChoice when it installs for one user, so
// that the uninstall program knows the scope without an uninstall entry.
void WriteChoicesRecord(HANDLE log);

}  // namespace varnel
