// Writing the uninstall log: the records appended to the installed uninstall program (record
// layout in format/uninstall_log.h and docs/format.md).
//
// The completion pass writes, in this order:
//   WriteFileListRecord     over the program's last 8 bytes (the slot) and on from there
//   CreateGroupShortcuts    (system/shortcuts.h) the GroupShortcutRecord
//   WriteUninstallKeyRecord only when the product has an uninstall name
//   WriteEndRecord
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
int WriteFileLogEntry(HANDLE log, uint8_t flags);

// The log flags of an installed entry: SharedCountFlag, FontFlag, SelfRegisterFlag.
uint8_t LogFlagsOf(const FileEntry* entry);

// The FileListRecord of the whole list: each entry with status 23 or 25 and installMode 1, and
// the desktop shortcut of every entry that names one. Makes installDir open (trailing
// backslash), writes the entries from the end of the file, then the header over the 8 bytes
// before them and the count, and leaves the handle at the end of the record.
void WriteFileListRecord(HANDLE log);

// {0x1238, 0, length + 6}, 0x80000002 (HKEY_LOCAL_MACHINE), `keyPath` as a LogString.
void WriteUninstallKeyRecord(HANDLE log, const char* keyPath);

// {0x7F7F, 0, 0}.
void WriteEndRecord(HANDLE log);

}  // namespace varnel
