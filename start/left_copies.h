// What earlier uninstalls leave in the user's temporary folder, cleared by the start of a setup
// and of an uninstaller (uninstall/uninstall_launch.h describes the uninstaller's two stages).
#pragma once

namespace varnel {

// The names of the private folders (VarnelUninstall<n>) and of the copies (_inst<n>.exe).
constexpr char PrivateFolderPrefix[] = "VarnelUninstall";
constexpr char CopyPrefix[] = "_inst";

// Deletes what earlier uninstalls may have left in the user's temporary folder: the copies
// (_inst<n>.exe) in the private folders (VarnelUninstall<n>) that are no longer running, and
// those folders once empty. Nothing else is touched. Called when a setup or an uninstaller
// starts. (Apart from the uninstaller, so that the setup links nothing else of it, not even
// the imports of the rest.)
void RemoveLeftUninstallCopies();

}  // namespace varnel
