/*
 * Builds shell links and logs them for the uninstall. CreateGroupShortcuts walks the file list,
 * and for each chosen entry with a group and a name PlaceGroupShortcut finds or makes the folder,
 * has CreateShortcut save the link and appends a log entry. While a journal is open, each link is
 * recorded in it before the file is touched, so a rollback can undo it. The target travels through
 * g_state.destinationPath, which ResolveDestination fills anew for each entry.
 */
#include "install/shortcuts.h"

#include <objidl.h>
#include <shlobj.h>

#include <cstring>

#include "format/uninstall_log.h"
#include "install/components.h"
#include "install/destination.h"
#include "install/install_scope.h"
#include "install/journal.h"
#include "install/place_file.h"
#include "install/protected_folders.h"
#include "install/uninstall_log.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/shell_helpers.h"
#include "win/wow64.h"

namespace varnel {

bool DesktopShortcutWanted(const FileEntry* entry, uint32_t index) {
    if (!EntryString(entry, StringDesktopShortcutName)[0] || !FileChosen(index)) return false;
    return !(EntryByte(entry, EntryFlagsOffset) & EntryDesktopOptional) || g_state.desktopChecked;
}

static const CLSID ShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID ShellLinkInterface = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The ids must match the pointer types they are cast to below: 000214EE is the ANSI IShellLinkA,
// while the wide interface has an id of its own.
static const IID PersistFileInterface = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Records the link about to be saved; a link that is there already is copied to a backup first,
// which a rollback puts back.
static bool NoteLink(const char* linkPath) {
    if (!JournalIsOpen()) return true;
    if (GetFileAttributesA(linkPath) == INVALID_FILE_ATTRIBUTES) return NoteFileCreated(linkPath);
    char backup[PathCapacity];
    if (!ChooseFreeSibling(backup, linkPath, BackupExtension)) return false;
    // The record comes before the copy, so a run killed between the two leaves no backup that the
    // journal does not name. TRUE makes the copy fail rather than overwrite a file of that name.
    return NoteFileReplaced(linkPath, backup, GetFileAttributesA(linkPath)) && CopyFileA(linkPath, backup, TRUE);
}

HRESULT CreateShortcut(const char* target, const char* linkPath, const char* arguments, int iconIndex) {
    if (!NoteLink(linkPath)) return E_FAIL;
    NeedCom();
    IShellLinkA* link = nullptr;
    HRESULT result = CoCreateInstance(ShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, ShellLinkInterface,
                                      reinterpret_cast<void**>(&link));
    if (FAILED(result)) return result;
    // The shell that follows the link names the 64-bit system folder System32, as 64-bit programs do.
    char spelled[PathCapacity];
    // The new spelling replaces the target for all that follows, so the working folder and the
    // icon location agree with it.
    if (SpellForOthers(target, spelled)) target = spelled;
    link->SetPath(target);
    char folder[PathCapacity];
    // Cuts a copy at its last backslash: "C:\App\Bin\Tool.exe" gives "C:\App\Bin".
    if (SetPath(folder, target)) {
        char* slash = std::strrchr(folder, '\\');
        if (slash) {
            *slash = 0;
            link->SetWorkingDirectory(folder);
        }
    }
    if (arguments && arguments[0]) link->SetArguments(arguments);
    if (iconIndex != 0) link->SetIconLocation(target, iconIndex);

    IPersistFile* file = nullptr;
    // Overwrites the creation result. What the setters above returned is not kept, so from here
    // only this query and the save decide the outcome.
    result = link->QueryInterface(PersistFileInterface, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(result)) {
        WCHAR wide[PathCapacity];
        if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, PathCapacity) == 0)
            result = E_INVALIDARG;  // a link path longer than PathCapacity cannot be saved
        else
            result = file->Save(wide, TRUE);
        file->Release();
    }
    link->Release();
    return result;
}

// The two special names only switch the CSIDL and leave `subfolder` null, so nothing is appended
// for them; "Tools\Extra" becomes that path below Programs.
bool GroupFolderPath(const char* group, char* folder, bool own) {
    const char* subfolder = nullptr;
    int csidl = CSIDL_PROGRAMS;
    if (lstrcmpiA(group, "#Start Menu#") == 0)
        csidl = CSIDL_STARTMENU;
    else if (lstrcmpiA(group, "#Startup#") == 0)
        csidl = CSIDL_STARTUP;
    else
        subfolder = group;
    if (!ShellFolderPath(own ? csidl : ScopeShellFolder(csidl), folder)) return false;
    if (subfolder && subfolder[0] && !(AppendPathPart(folder, subfolder))) return false;
    RemoveBackslash(folder);
    return true;
}

bool LinkPath(char* link, const char* folder, const char* name) {
    return SetPath(link, folder) && AppendPathPart(link, name) && AppendToPath(link, ".lnk");
}

bool DesktopLinkPath(char* link, const char* name) {
    return ShellFolderPath(ScopeShellFolder(CSIDL_DESKTOP), link) && AppendPathPart(link, name) && AppendToPath(link, ".lnk");
}

int PlaceGroupShortcut(const char* target, const char* group, const char* name, const char* arguments,
                       int iconIndex, HANDLE logHandle) {
    char folder[PathCapacity];
    if (!GroupFolderPath(group, folder)) return 0;
    // A folder that can be entered is used as it is. Otherwise it is created through the journal,
    // which lets a rollback remove it, and entered again as proof.
    if (EnterDirectory(folder) != 0) {
        if (!AddBackslash(folder)) return 0;
        if (!JournaledCreateDirectoryPath(folder)) return 0;
        RemoveBackslash(folder);
        if (EnterDirectory(folder) != 0) return 0;
    }
    if (!AddBackslash(folder)) return 0;
    // Counts the trailing backslash, so `link + folderLength` is the bare file name: with
    // "C:\Menu\" it is 8, and "C:\Menu\Tool.lnk" from there reads "Tool.lnk".
    const size_t folderLength = std::strlen(folder);
    char link[PathCapacity];
    if (!LinkPath(link, folder, name)) return 0;
    CreateShortcut(target, link, arguments, iconIndex);

    if (logHandle == INVALID_HANDLE_VALUE) return 0;
    // Marks the earlier log's entry for this path as taken; otherwise WriteEarlierEntries would
    // log the same link twice.
    NoteLoggedShortcut(link);
    folder[folderLength - 1] = 0;  // the folder is logged without its trailing backslash
    WriteLogString(logHandle, folder);
    WriteLogString(logHandle, link + folderLength);
    return 1;
}

void CreateGroupShortcuts(HANDLE logHandle) {
    InstallState& s = g_state;
    const bool logging = logHandle != INVALID_HANDLE_VALUE;
    // Reserves room for header and count, which EndLogRecord fills in once the number of entries
    // is known.
    const uint32_t start = logging ? BeginLogRecord(logHandle) : 0;
    uint32_t count = 0;
    FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        // The group text selects the entries; a shortcut without a name would be a bare ".lnk".
        const char* group = EntryString(entry, StringGroupName);
        const char* name = EntryString(entry, StringShortcutName);
        if (!group[0] || !name[0] || !FileChosen(i)) continue;
        const char* arguments = EntryString(entry, StringShortcutArguments);
        if (ResolveDestination(entry) == DestinationTooLong) continue;  // no such target
        if (PlaceGroupShortcut(s.destinationPath, group, name, arguments, 0, logHandle)) {
            ++count;
            // Noted only for a logged entry and in the same order, because the component record
            // matches entries by position.
            NoteLoggedComponent(FileComponent(i));
        }
    }
    if (!logging) return;
    // Runs after the loop, when this run's links are all marked: 3 placed and 2 carried over give
    // a count of 5.
    count += WriteEarlierEntries(logHandle, true);
    EndLogRecord(logHandle, start, GroupShortcutTag, count);
}

}  // namespace varnel
