// Upgrades: a setup whose product (its uninstall name) is installed already.
//
// The uninstall name identifies the product across versions. Start-up reads its uninstall
// entry; the earlier installation's folder becomes the default folder, and a downgrade is
// refused unless the user agrees. When the installation goes into that same folder, the
// earlier uninstall program's log is read before the first file replaces it, and the new log
// carries on what it listed and the new version does not install again (files and shortcuts of
// the older version stay until the product is uninstalled), so that one uninstall removes what
// both versions installed. When it goes elsewhere, the earlier installation is removed first by
// its own uninstall program.
#pragma once
#include <windows.h>

#include <cstdint>

namespace varnel {

// Exit code and list 6 texts of upgrades.
enum : int {
    ExitNewerInstalled = 24,      // a newer version is installed: the setup stopped (also the question's text)
    MessageRemoveEarlier = 25,    // "remove the installation in %s first?" (the wizard asks, default Yes)
};

// Reads the uninstall entry of the product, if any: installedDir (InstallLocation; from an entry
// without it, the folder of its UninstallString), installedProgram (the UninstallString
// without quotes) and installedVersion (DisplayVersion; "" when it has none). When the product
// is installed, installDir becomes its folder. Nothing when the setup has no uninstall name.
void FindInstalledProduct();

// True when the setup must stop because a newer version of the product is installed: its own
// version (product text 3) is lower than installedVersion (an installed entry without a version
// counts as older; a setup without one never downgrades). The user is asked with text 24
// (installedVersion in place of %s; default No, which a silent run takes).
bool RefuseDowngrade();

// Called once installDir is final, before the first file is installed. Into the earlier
// installation's folder nothing is done here (the new log carries the earlier one on:
// system/uninstall_log.h). Elsewhere: removes
// the earlier installation with its uninstall program ("/S", waited for) once text 25 is
// answered Yes (the default, which a silent run takes). Failures to read or remove are not
// errors: the installation goes on, into installDir made again if the removal took it (a folder
// inside the earlier one). Returns true, so that it can stand in a chain of steps.
bool PrepareUpgrade();

}  // namespace varnel
