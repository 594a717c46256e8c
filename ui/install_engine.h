// What the wizard and start-up call of the installation engine (engine/, system/).
#pragma once
#include "format/file_entry.h"

namespace varnel {

// Installs the next file of the list; 1 when the next may follow, 0 when there is nothing more to
// do or the extraction must stop (installError says why).
int InstallNextFile();
// Ends the installation: uninstall log, shortcuts, registry and INI entries, self-registration;
// moves the wizard to the finish page when modeWord is 0xFFFF.
void CompletionPass();
// 0, or 9 (a write-protected target cannot be made writable) or 11 (not enough space).
int CheckDiskSpace();
// Full destination path of the entry into destinationPath; 1 when a shared file there is in use.
int ResolveDestination(FileEntry* entry);

}  // namespace varnel
