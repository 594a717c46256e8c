// Taking back the registry values and INI entries that the installation wrote from the product's
// [[registry]] and [[ini]] entries, as the log's RegistryLogRecord and IniLogRecord name them.
//
// Entries go in the reverse order of their writing. A value that still holds what this
// installation wrote is deleted, or given its earlier data back when it had some; a value that
// someone changed since is kept. Keys the installation created go once empty (down to the first
// level it created); an entry with EntryDeleteKey deletes its whole key, but never one that
// KeyMayBeDeleted refuses. INI entries likewise: the section goes when it was new and is empty,
// the file when it was new and holds nothing.
#pragma once
#include "install/removal.h"

namespace varnel {

// `only`: null for every entry, else one byte per entry of the record, not 0 for those removed.
void RemoveRegistryEntries(const UninstallData* data, UninstallOutcome* outcome, const uint8_t* only = nullptr);
void RemoveIniEntries(const UninstallData* data, UninstallOutcome* outcome, const uint8_t* only = nullptr);
// The number of entries of the log's RegistryLogRecord (0 without one).
uint32_t LoggedRegistryCount(const UninstallData* data);

}  // namespace varnel
