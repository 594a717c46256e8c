#include "install/upgrade.h"

#include <cstring>

#include "format/install_data.h"
#include "format/product_version.h"
#include "format/string_list.h"
#include "format/uninstall_log.h"
#include "install/components.h"
#include "install/install_scope.h"
#include "install/journal.h"
#include "install/messages.h"
#include "install/place_file.h"
#include "install/removal.h"
#include "install/uninstall_log_reader.h"
#include "install/uninstall_paths.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/shell_helpers.h"
#include "win/wow64.h"

namespace varnel {

namespace {

// The earlier installation that this run removed, kept for its folders (RemoveEarlierFolders).
UninstallData earlier;
bool earlierRemoved;
// The entry found is in the other registry view: a version of the other architecture, whose
// entry the new one cannot carry on, so it is removed first even from the same folder.
bool inOtherView;
// The folder that text 25 was answered for ("": not asked) and the answer.
char askedFor[PathCapacity];
bool removeEarlier;

// The folder chosen (installDir without its trailing backslash) into `chosen`; true when the
// earlier installation is removed first (it lies elsewhere, or is of the other view) and its
// uninstall program is there to remove it by.
bool EarlierElsewhere(char* chosen) {
    InstallState& s = g_state;
    SetPath(chosen, s.installDir);
    RemoveBackslash(chosen);
    // In place the earlier log is carried on by the new one (install/uninstall_log.h).
    return s.installedDir[0] && (inOtherView || lstrcmpiA(chosen, s.installedDir) != 0) && s.installedProgram[0] &&
           GetFileAttributesA(s.installedProgram) != INVALID_FILE_ATTRIBUTES;
}

// Removes the earlier installation as its uninstall program would, from its log and by the
// same rules, but under this run's journal; then its uninstall program. Nothing when the log
// cannot be read or is another product's.
void RemoveEarlierInstallation() {
    InstallState& s = g_state;
    FormatError error;
    if (!LoadUninstallProgram(s.installedProgram, &earlier, &error)) return;
    if (!LogNamesProduct(earlier.chain)) {
        ReleaseUninstallData(&earlier);
        return;
    }
    UninstallOptions options = {true, nullptr, &JournaledRemoval};
    UninstallOutcome outcome;
    RemoveInstallation(&earlier, &options, &outcome);
    MoveToBackup(earlier.programPath);
    earlierRemoved = true;
}

// What the user chose at the earlier installation presets this run's choices (the log's
// ChoicesRecord, and its ComponentRecord: a component that the earlier version did not have keeps
// its default); a log without the records, one that cannot be read or another product's leaves
// the defaults.
void TakeEarlierChoices() {
    InstallState& s = g_state;
    UninstallData logged;
    FormatError error;
    if (!LoadUninstallProgram(s.installedProgram, &logged, &error)) return;
    if (LogNamesProduct(logged.chain)) {
        if (logged.chain.hasChoices) s.desktopChecked = logged.chain.choices & DesktopChoice;
        LogCursor c;
        LogText name;
        uint8_t flags;
        char text[MaxComponentName + 1];
        BeginLogComponents(&logged.chain, &c);
        while (NextLogComponent(logged.chainBytes, &c, &name, &flags)) {
            const int index = CopyLogText(name, text, sizeof text) ? FindComponent(text) : -1;
            if (index >= 0) ChooseComponent(static_cast<uint32_t>(index), flags & LoggedComponentChosen);
        }
    }
    ReleaseUninstallData(&logged);
}

}  // namespace

// A file of the earlier installation goes to a backup (MoveToBackup): a running program can be
// renamed too.
const RemovalActions JournaledRemoval = {MoveToBackup, JournaledSetValue, JournaledDeleteValue, JournaledWriteIni,
                                         false};

void FindInstalledProduct() {
    InstallState& s = g_state;
    s.installedDir[0] = s.installedProgram[0] = s.installedVersion[0] = 0;
    s.desktopChecked = 1;
    askedFor[0] = 0;
    PresetComponents();
    char keyPath[UninstallKeyPathSize];
    if (!s.uninstallName || !MakeUninstallKeyPath(s.uninstallName, keyPath, sizeof keyPath)) return;
    HKEY key;
    // An installation for all users and one for the user are two: a run looks in its own scope.
    // The product's own view first; on 64-bit Windows then the other one, where a version of the
    // other architecture registered itself. That one is removed as an installation in another
    // folder is: its folder is not offered (a 64-bit product does not belong in a 32-bit one's).
    REGSAM view = s.registryView;
    inOtherView = false;
    while (RegOpenKeyExA(ScopeRoot(), keyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
        if (inOtherView) return;
        inOtherView = true;
        if (!Is64BitWindows()) return;
        view = view ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    }
    char command[PathCapacity + 2];
    ReadTextValue(key, "UninstallString", command, sizeof command);
    ReadTextValue(key, "InstallLocation", s.installedDir, PathCapacity);
    ReadTextValue(key, "DisplayVersion", s.installedVersion, sizeof s.installedVersion);
    RegCloseKey(key);
    // Earlier builds wrote the program's path without quotes.
    char* program = command;
    if (*program == '"') {
        ++program;
        if (char* end = std::strchr(program, '"')) *end = 0;
    }
    SetPath(s.installedProgram, program);
    if (!s.installedDir[0] && s.installedProgram[0]) {
        SetPath(s.installedDir, s.installedProgram);
        char* slash = std::strrchr(s.installedDir, '\\');
        if (slash) *slash = 0; else s.installedDir[0] = 0;
    }
    RemoveBackslash(s.installedDir);
    // A 64-bit view's entry names the 64-bit system folder as System32 (win/wow64.h).
    if (view == KEY_WOW64_64KEY &&
        !(SpellForFileCalls(s.installedDir, s.installedDir) && SpellForFileCalls(s.installedProgram, s.installedProgram)))
        s.installedDir[0] = 0;
    if (s.installedDir[0] && !inOtherView) SetPath(s.installDir, s.installedDir);
    if (s.installedProgram[0]) TakeEarlierChoices();
}

bool RefuseDowngrade() {
    InstallState& s = g_state;
    uint64_t own = 0, installed = 0;
    if (!s.installedDir[0] || !ParseProductVersion(StringListText(s.extraDataBlock, ProductVersion), &own) ||
        !ParseProductVersion(s.installedVersion, &installed) || own >= installed)
        return false;
    SetErrorFileName(s.installedVersion);
    return ShowListMessage(ExitNewerInstalled, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES;
}

bool UpgradeWords(int list, int upgradeText, int reinstallText, char* out) {
    InstallState& s = g_state;
    const char* own = StringListText(s.extraDataBlock, ProductVersion);
    uint64_t ownNumber = 0, installedNumber = 0;
    if (!s.installedDir[0] || !ParseProductVersion(own, &ownNumber) ||
        !ParseProductVersion(s.installedVersion, &installedNumber))
        return false;
    const bool same = ownNumber == installedNumber;
    const char* text = GetListString(list, same ? reinstallText : upgradeText);
    if (!text[0] || lstrlenA(text) > 1000) return false;
    if (same) wsprintfA(out, text, own);
    else wsprintfA(out, text, s.installedVersion, own);
    return true;
}

void AskRemoveEarlier() {
    InstallState& s = g_state;
    char chosen[PathCapacity];
    if (!EarlierElsewhere(chosen)) return;
    SetErrorFileName(s.installedDir);
    removeEarlier = ShowListMessage(MessageRemoveEarlier, MB_YESNO | MB_ICONQUESTION) == IDYES;
    SetPath(askedFor, chosen);
}

bool PrepareUpgrade() {
    char chosen[PathCapacity];
    if (!EarlierElsewhere(chosen)) return true;
    if (lstrcmpiA(chosen, askedFor) != 0) AskRemoveEarlier();
    if (!removeEarlier) return true;
    RemoveEarlierInstallation();
    // A journal that could not be written stops the run, which then puts everything back.
    return g_state.installError == ErrorNone;
}

void RemoveEarlierFolders() {
    if (!earlierRemoved) return;
    earlierRemoved = false;
    RemoveEmptyFoldersOf(&earlier);
    RemoveEmptyInstallFolders(&earlier, earlier.programPath, false);
    ReleaseUninstallData(&earlier);
}

}  // namespace varnel
