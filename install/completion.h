// The completion pass: what is done once, after the last file of the list.
#pragma once
#include <windows.h>

#include <cstdint>

#include "install/registry_entries.h"  // RegistryRoot

namespace varnel {

// Closes the data file; an entry left Blocked makes installError 22 (naming it). When installError
// is 0 it registers the installation, every change journaled (install/journal.h), in this order:
// the uninstall log's FileListRecord, the program-group shortcuts and their record, the uninstall
// entry "Software\Microsoft\Windows\CurrentVersion\Uninstall\<uninstallName>" (HKLM,
// "DisplayName", "UninstallString") and its record, the product's registry values and INI entries
// and their records (install/registry_entries.h), the end record; the installation directory
// (bare, no trailing backslash) as a registry value (optionFlags 0x04, root by dirRegRoot) and an
// INI entry (0x08, flushed to disk); then calls "DllRegisterServer" of every entry with
// postAction 2: one that cannot be loaded, lacks it or reports a failure makes installError 22
// naming it, and the modules after it are not called. Without an uninstall program
// (uninstallLogPath empty) the group shortcuts are made unlogged and no uninstall entry is
// created. Then the run is committed (CommitRun), or, when
// installError is not 0, rolled back (RollBackRun). Whatever the outcome it moves the wizard to
// the finish page (modeWord 0xFFFF) and ends the extracting state. installDir is left open.
void CompletionPass();

}  // namespace varnel
