// Shell links: the desktop shortcut of a file and the program-group shortcuts of the file list.
#pragma once
#include <windows.h>

#include <cstdint>

#include "format/file_entry.h"

namespace varnel {

// True when the entry (file-list record `index`) names a desktop shortcut that this run makes:
// always while the file is installed (install/components.h), unless the entry's shortcut is
// optional (EntryDesktopOptional) and the ready page's box was cleared.
bool DesktopShortcutWanted(const FileEntry* entry, uint32_t index);

// The link file `name`.lnk in `folder` into `link` (PathCapacity); false when it does not fit.
bool LinkPath(char* link, const char* folder, const char* name);
// The link file `name`.lnk on the desktop of the run's scope into `link`; false when the shell
// gives no desktop or the path does not fit.
bool DesktopLinkPath(char* link, const char* name);

// Writes the shell link `linkPath` that starts `target`, with the target's folder as working
// directory (none when the target has no backslash), `arguments` (null or empty: none) and, for
// a non-zero `iconIndex`, that icon of the target. COM must be initialised on the thread.
// Returns the first failing COM result or that of IPersistFile::Save.
HRESULT CreateShortcut(const char* target, const char* linkPath, const char* arguments, int iconIndex);

// The folder that `group` selects (see PlaceGroupShortcut) into `folder` (PathCapacity), without
// a trailing backslash: below the all-users Start menu in a machine-wide run, below the user's
// own in a per-user one (or, `own`, below the user's own in any run: where earlier builds put
// them); false when the shell gives none or the path does not fit.
bool GroupFolderPath(const char* group, char* folder, bool own = false);

// Makes `name`.lnk in the folder that `group` selects, compared without regard to case:
//   "#Start Menu#"  the Start menu itself
//   "#Startup#"     the Startup folder
//   other text      that folder path below the Start menu's Programs (created when missing; a
//                   trailing backslash changes nothing; empty: Programs itself)
// Unless `logHandle` is INVALID_HANDLE_VALUE, logs the folder (no trailing backslash) and the
// link file name as a GroupShortcutRecord entry, whether or not the link could be saved. Returns
// 1 when it logged an entry, 0 when the folder could not be had (no shortcut, no entry) or
// nothing was to be logged.
int PlaceGroupShortcut(const char* target, const char* group, const char* name, const char* arguments,
                       int iconIndex, HANDLE logHandle);

// Makes the program-group shortcut of every FileEntry whose group text (string 2,
// StringGroupName) and shortcut name (StringShortcutName) are not empty: arguments
// StringShortcutArguments,
// target the entry's destination, icon index 0. With a log handle it appends the
// GroupShortcutRecord {0x1236, 0, length}: u32 count, then the entries (docs/format.md),
// written even when the count is 0.
void CreateGroupShortcuts(HANDLE logHandle);

}  // namespace varnel
