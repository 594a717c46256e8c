// Upgrades: a setup whose product (its uninstall name) is installed already.
//
// The uninstall name identifies the product across versions. Start-up reads its uninstall
// entry; the earlier installation's folder becomes the default folder, and a downgrade is
// refused unless the user agrees. When the installation goes into that same folder, the
// earlier uninstall program's log is read before the first file replaces it, and the new log
// carries on what it listed and the new version does not install again (files and shortcuts of
// the older version stay until the product is uninstalled), so that one uninstall removes what
// both versions installed. When it goes elsewhere, the earlier installation is removed first,
// from its log and by its uninstall program's rules, under this run's journal: a run that stops
// brings it back whole.
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/ui_contract.h"  // ExitNewerInstalled, MessageRemoveEarlier

namespace varnel {

// Reads the uninstall entry of the product, if any: installedDir (InstallLocation; from an entry
// without it, the folder of its UninstallString), installedProgram (the UninstallString
// without quotes) and installedVersion (DisplayVersion; "" when it has none). When the product
// is installed, installDir becomes its folder. desktopChecked starts checked, or as the
// earlier installation's log recorded it (its ChoicesRecord), and the components are chosen
// anew (install/components.h): by their defaults, and as the log says they were installed (a
// component the earlier version did not have keeps its default); /COMPONENTS= and the
// components page come after. Nothing else when the setup has no uninstall name.
void FindInstalledProduct();

// True when the setup must stop because a newer version of the product is installed: its own
// version (product text 3) is lower than installedVersion (an installed entry without a version
// counts as older; a setup without one never downgrades). The user is asked with text 24
// (installedVersion in place of %s; default No, which a silent run takes).
bool RefuseDowngrade();

// The welcome or the finish page's words for an upgrade, formatted into `out` (UpgradeWordsSize
// bytes): text `upgradeText` of `list` (two %s: installedVersion, then this setup's version)
// when another version of the product is installed, text `reinstallText` (one %s: the version)
// when the same one is. False, `out` untouched, when the product is not installed, either
// version is missing or unreadable, or the text is empty.
enum : int { UpgradeWordsSize = 1100 };  // wsprintfA writes 1024 characters at most
bool UpgradeWords(int list, int upgradeText, int reinstallText, char* out);

// Called when the folder is taken (the directory page's Next; at once in a silent run): when
// the earlier installation lies in another folder than installDir (or is a version of the
// other architecture, found in the other registry view) and its uninstall program is there,
// asks text 25 (installedDir in place of %s; default Yes, which a silent run takes)
// whether it goes. The answer holds for that folder; PrepareUpgrade asks for any other.
void AskRemoveEarlier();

// Called once installDir is final and the journal is open, before the first file is installed.
// Into the earlier installation's folder nothing is done here (the new log carries the earlier
// one on: install/uninstall_log.h). Elsewhere, once text 25 is answered Yes (AskRemoveEarlier;
// asked here when the folder was not asked for): removes the earlier installation as its uninstall program would
// (install/removal.h, silently), each change journaled: its files, shortcuts and uninstall
// program go to backups (recorded as replaced files), its SharedDLLs counts, Fonts values,
// registry and INI entries, directory value and uninstall key are given back through the
// journal. Its folders stay until the commit (RemoveEarlierFolders). A log that cannot be read, or names another product, removes nothing, and the
// installation goes on. False only when the journal could not be written (installError set).
bool PrepareUpgrade();

// The removal actions of a run: a file goes to a backup (MoveToBackup), a value and an INI entry
// are given back through the journal.
struct RemovalActions;
extern const RemovalActions JournaledRemoval;

// After the commit: the folders that the removal of the earlier installation left empty, up to
// its installation folder and the folders made above it.
void RemoveEarlierFolders();

}  // namespace varnel
