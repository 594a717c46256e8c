#include "install/completion.h"

#include <cstring>

#include "format/install_data.h"
#include "format/registry_entries.h"
#include "format/string_list.h"
#include "format/uninstall_log.h"
#include "install/components.h"
#include "install/destination.h"
#include "install/front_end.h"
#include "install/install_file.h"
#include "install/install_scope.h"
#include "install/journal.h"
#include "install/registry_entries.h"
#include "install/rollback.h"
#include "install/shortcuts.h"
#include "install/uninstall_log.h"
#include "install/upgrade.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/shell_helpers.h"
#include "win/wow64.h"

namespace varnel {

static void SetTextValue(HKEY root, const char* keyPath, const char* name, const char* text) {
    JournaledSetValue(root, keyPath, name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

// A value naming a path of the installation, as other programs name it (win/wow64.h).
static void SetPathValue(HKEY root, const char* keyPath, const char* name, const char* path) {
    char spelled[PathCapacity];
    if (SpellForOthers(path, spelled)) SetTextValue(root, keyPath, name, spelled);
}

// The uninstall entry of the product; `keyPath` is its key below ScopeRoot().
static void SetDwordValue(const char* keyPath, const char* name, DWORD value) {
    JournaledSetValue(ScopeRoot(), keyPath, name, REG_DWORD, &value, sizeof value);
}

// Kilobytes of the files this installation put in place, rounded up: the programs list's size.
static DWORD InstalledKilobytes() {
    uint64_t bytes = 0;
    const FileEntry* entry = g_state.fileList;
    for (uint32_t i = 0; i < g_state.fileCount; ++i, entry = NextEntry(entry))
        if (EntryStatus(entry) == StatusReplaced || EntryStatus(entry) == StatusCreated) bytes += EntryU32(entry, EntryFileSizeOffset);
    return static_cast<DWORD>((bytes + 1023) / 1024);
}

// The uninstall entry of the product; `keyPath` is its key below ScopeRoot(). Texts the
// setup does not have (version, publisher, web page) are left out.
static void WriteUninstallEntry(const char* keyPath) {
    InstallState& s = g_state;
    SetTextValue(ScopeRoot(), keyPath, "DisplayName", s.uninstallName);
    // Quoted: the system runs the value as a command line, and an unquoted path with a blank
    // ("C:\Program Files\...") would start C:\Program.exe if there were one.
    char command[PathCapacity + 8];
    command[0] = '"';
    SpellForOthers(s.uninstallLogPath, command + 1);  // never longer: it fits
    lstrcatA(command, "\"");
    SetTextValue(ScopeRoot(), keyPath, "UninstallString", command);
    lstrcatA(command, " /S");
    SetTextValue(ScopeRoot(), keyPath, "QuietUninstallString", command);
    char folder[PathCapacity];
    SetPath(folder, s.installDir);
    RemoveBackslash(folder);
    SetPathValue(ScopeRoot(), keyPath, "InstallLocation", folder);
    static const struct {
        int text;
        const char* value;
    } texts[] = {{ProductVersion, "DisplayVersion"}, {ProductPublisher, "Publisher"}, {ProductAboutAddress, "URLInfoAbout"}};
    for (const auto& t : texts) {
        const char* text = StringListText(s.extraDataBlock, t.text);
        if (text[0]) SetTextValue(ScopeRoot(), keyPath, t.value, text);
    }
    // The program the finish page offers to start shows the product's icon; else the uninstall
    // program's, which is the setup's.
    const char* icon = s.runEntry && ResolveDestination(s.runEntry) != DestinationTooLong ? s.destinationPath : s.uninstallLogPath;
    SetPathValue(ScopeRoot(), keyPath, "DisplayIcon", icon);
    SetDwordValue(keyPath, "EstimatedSize", InstalledKilobytes());
    SetDwordValue(keyPath, "NoModify", 1);
    SetDwordValue(keyPath, "NoRepair", 1);
}

static void WriteLogAndUninstallEntry() {
    InstallState& s = g_state;
    char logPath[PathCapacity] = "";
    HANDLE log = CreateLogFile(logPath);
    WriteFileListRecord(log);
    CreateGroupShortcuts(log);
    // A name too long for the key path buffer gets no entry (and no record): a cut name would
    // register, and later remove, some other product's key.
    char keyPath[UninstallKeyPathSize];
    if (s.uninstallName && s.uninstallName[0] && MakeUninstallKeyPath(s.uninstallName, keyPath, sizeof keyPath)) {
        WriteUninstallEntry(keyPath);
        WriteUninstallKeyRecord(log, keyPath);
    }
    WriteRegistryEntries(log);
    WriteIniEntries(log);
    WriteCreatedFolderRecord(log);
    WriteChoicesRecord(log);
    RemoveLeftOutEntries();
    WriteComponentRecords(log);
    // An uninstall program whose log is not sealed refuses it: the product could not be removed.
    if (!WriteEndRecord(log) && s.installError == ErrorNone) {
        s.installError = ErrorFileBlocked;
        SetErrorFileName(logPath[0] ? logPath : s.uninstallLogPath);
    }
    if (log != INVALID_HANDLE_VALUE) FileClose(log);
}

static void RecordDirectory() {
    InstallState& s = g_state;
    char key[MaxRegistryKeyText + 1];
    const int root = (s.optionFlags & OptionDirRegistry) && s.dirRegKey && std::strlen(s.dirRegKey) < sizeof key &&
                             lstrcpynA(key, s.dirRegKey, sizeof key)
                         ? ScopedRoot(s.dirRegRoot, key, sizeof key)
                         : -1;
    if (root >= 0)
        SetPathValue(RegistryRoot(static_cast<uint32_t>(root)), key, s.dirRegValue && s.dirRegValue[0] ? s.dirRegValue : nullptr,
                     s.installDir);
    char folder[PathCapacity];
    if ((s.optionFlags & OptionDirIni) && s.dirIniFile && s.dirIniSection && s.dirIniKey && SpellForOthers(s.installDir, folder))
        JournaledWriteIni(s.dirIniFile, s.dirIniSection, s.dirIniKey, folder);
}

static void RegisterModules() {
    InstallState& s = g_state;
    FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        if (EntryByte(entry, EntryPostActionOffset) != PostSelfRegister || !FileChosen(i)) continue;
        if (ResolveDestination(entry) == DestinationTooLong) continue;
        const bool module64 = EntryByte(entry, EntryFlagsOffset) & EntryMachine64;
        if (!NoteModuleRegistered(s.destinationPath, module64)) return;
        // A module that cannot register is a file not installed: the run is undone.
        if (!CallModuleServer(s.destinationPath, "DllRegisterServer", module64)) {
            s.installError = ErrorFileBlocked;
            SetErrorFileName(s.destinationPath);
            return;
        }
    }
}

// An entry left blocked is a file not in place: the installation is not complete.
static void CheckEveryEntrySettled() {
    InstallState& s = g_state;
    const FileEntry* entry = s.fileList;
    for (uint32_t i = 0; i < s.fileCount; ++i, entry = NextEntry(entry)) {
        if (EntryStatus(entry) != StatusBlocked) continue;
        s.installError = ErrorFileBlocked;
        if (ResolveDestination(entry) != DestinationTooLong) SetErrorFileName(s.destinationPath);
        return;
    }
}

void CompletionPass() {
    InstallState& s = g_state;
    AbandonFile();
    if (s.dataFile != INVALID_HANDLE_VALUE) {
        FileClose(s.dataFile);
        s.dataFile = INVALID_HANDLE_VALUE;
    }
    if (s.installError == ErrorNone) CheckEveryEntrySettled();
    if (s.installError == ErrorNone) {
        if (s.uninstallLogPath[0])
            WriteLogAndUninstallEntry();
        else {
            CreateGroupShortcuts(INVALID_HANDLE_VALUE);
            WriteRegistryEntries(INVALID_HANDLE_VALUE);
            WriteIniEntries(INVALID_HANDLE_VALUE);
        }
    }
    if (s.installError == ErrorNone) {
        RemoveBackslash(s.installDir);
        RecordDirectory();
        AddBackslash(s.installDir);
        RegisterModules();
    }
    // A journal that could not be written stops the pass as any other error does.
    if (s.installError == ErrorNone) {
        CommitRun();
        RemoveEarlierFolders();
        RemoveMovedShortcutFolders();
        RemoveLeftOutFolders();
    } else
        RollBackRun();
    if (s.modeWord == 0xFFFF && g_frontEnd.installFinished) g_frontEnd.installFinished();
    s.extracting = 0;
}

}  // namespace varnel
