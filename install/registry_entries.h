// The registry values and INI entries of the install data (blocks 23 and 24), written by the
// completion pass, and their records in the uninstall log (format/registry_entries.h).
//
// For every value the log keeps what was written and, when the value was there before, its
// earlier type and data, so that the uninstaller can give it back; it also keeps the first level
// of the key that the installation created, so that keys it made go again once empty. The same
// for INI entries: the earlier text, and whether the section and the file were new.
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

// The root key of registryRoots index `index`: 0 HKCR, 1 HKCU, 2 HKLM, 3 HKU, 4 (HKA) the
// scope's (ScopeRoot), any other HKCU.
// (Here rather than with the completion pass, so that what judges registry paths links without
// the completion pass.)
HKEY RegistryRoot(uint32_t index);

// Writes the entries of g_state's registry block and, when `log` is open, the RegistryLogRecord
// of those to be taken back (after the records before it: the handle is at the log's end).
// Entries whose texts do not fit once the macros are expanded, or whose earlier value cannot be
// read, are not written. Every change goes through the journal (install/journal.h), so that a
// run that stops afterwards takes it back.
void WriteRegistryEntries(HANDLE log);
void WriteIniEntries(HANDLE log);

}  // namespace varnel
