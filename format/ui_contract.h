// The numbers by which a setup's wizard, its messages and the uninstall program are named: the
// text lists (blocks 1..9, 21, 26 and 28) and their texts, the wizard's pages, and the messages of list
// 6 that are also exit codes or error codes. The engine and the builder use these names;
// docs/format.md ("The text lists", "Install errors") says what each text is.
// Portable: no Win32 calls.
#pragma once
#include <cstdint>

namespace varnel {

enum TextList : int {
    ListWelcome = 0,  // lists 0..5: the texts of pages 0..5 (PageText)
    ListInformation = 1,
    ListDirectory = 2,
    ListReady = 3,
    ListProgress = 4,
    ListFinish = 5,
    ListMessages = 6,  // MessageNumber, InstallError
    ListButtons = 7,   // ButtonLabel
    ListUninstall = 8, // UninstallText
    ListLicense = 9,   // the license page's texts (PageText)
    ListScope = 10,    // the scope page's texts (PageText, ScopeText)
    ListComponents = 11,  // the components page's texts (PageText, ComponentsText); StringListCount lists in all
};

// The wizard's pages, in the order of their templates (1 + page) and of the page table.
enum WizardPage : int {
    PageWelcome = 0,
    PageInformation = 1,
    PageDirectory = 2,
    PageReady = 3,
    PageProgress = 4,
    PageFinish = 5,
    PageWebLink = 6,
    PageLicense = 7,  // shown after the welcome page; its texts are list 9
    PageScope = 8,    // "for all users" or "only for me", before the directory page; list 10
    PageComponents = 9,  // the components to install, after the directory page; list 11
    PageCount = 10,
};

// Texts of every page list (0..5 and 9..11): the title and the texts of controls 1000..1003.
enum PageText : int {
    PageTitle = 0,
    PageControlText = 1,  // 1..4: the text of control 1000 + (number - 1)
    PageControlTextCount = 4,
};

// Texts a page list holds beyond its title and control texts, or a control text the engine
// formats or reads itself.
enum PageListText : int {
    InformationText = 1,          // list 1: the information page's text; empty skips the page
    // An upgrade in the place of text 1 of the welcome and the finish page (empty: text 1 stays):
    // two %s, the installed version and this setup's; or, the same version installed, one %s.
    WelcomeUpgrade = 5,           // list 0
    WelcomeReinstall = 6,
    FinishUpgrade = 8,            // list 5
    FinishReinstall = 9,
    DirectorySpaceNeededLabel = 5,  // list 2
    DirectorySpaceFreeLabel = 6,
    DirectorySizeFormat = 7,      // list 2: one %s, a size with its unit (format/byte_size.h)
    ReadyDestination = 2,         // list 3: one %s, the destination directory
    ReadyDesktopLabel = 5,        // list 3: the box of the optional desktop shortcuts
    FinishSecondText = 2,         // list 5: the texts of controls 1001 and 1002
    FinishThirdText = 3,
    FinishErrorFormat = 4,        // list 5: one %s, the error report
    FinishViewLabel = 5,          // list 5: one %s, or empty: the view button with the file's name
    FinishRunLabel = 6,           // list 5: one %s, or empty: the run box with the program's name
    FinishRestartNotice = 7,
};

// List 10: the scope page's control texts (PageControlText numbering: text n is control 999 + n).
enum ScopeText : int {
    ScopeIntro = 1,       // control 1000
    ScopeAllUsers = 2,    // radio button 1001
    ScopeOnlyMe = 3,      // radio button 1002; one %s, the user's name
    ScopeNeedsAdmin = 4,  // control 1003, shown only to a run without an administrator's rights
};

// List 11: the components page's control texts (PageControlText numbering: text n is control 999 + n).
enum ComponentsText : int {
    ComponentsIntro = 1,            // control 1000
    ComponentsNoDescription = 2,    // control 1001 while no component is pointed at or in focus
    ComponentsSpaceNeededLabel = 3, // control 1002, beside the space needed (1016)
    ComponentsSpaceFreeLabel = 4,   // control 1003, beside the space free (1019)
};

// List 7: the frame's button labels.
enum ButtonLabel : int {
    LabelBack = 0,
    LabelNext = 1,
    LabelCancel = 2,
    LabelInstall = 3,         // Next on the ready page
    LabelFinish = 4,          // Next on the last page
    LabelProgressCancel = 5,  // Cancel on the progress page
    LabelRestart = 6,         // Back on the finish page when Windows must restart
};

// List 6: the messages. Texts 1..3 stay empty; the InstallError codes name their own messages.
enum MessageNumber : int {
    MessageTitle = 0,            // caption of every message box
    MessageChecking = 4,         // shown while the destination is checked
    MessageCreateFailed = 5,     // the destination folder could not be created
    MessageAskCreate = 6,        // the destination folder does not exist; create it?
    MessageProtectedFiles = 7,   // write-protected files will be replaced; continue?
    MessageCheckFailed = 8,      // first line of a failed disk space check
    MessageWriteProtected = 9,   // "%s": a write-protected file that cannot be made writable
    MessageUnusableFolder = 10,  // "%s": the folder cannot be installed into; also an exit code
    MessageNotEnoughSpace = 11,  // not enough free space; continue?
    // The exit code of a run that was rolled back with something left (undoLeft); "%s" names it.
    ErrorUndoIncomplete = 12,
    MessageConfirmCancel = 13,   // "cancel the installation?" (progress page, disk prompt)
    MessageAskCancel = 14,       // "leave Setup?" (the other pages)
    MessageNothingChanged = 23,  // follows the error report after a complete rollback
    // "%s": a newer version is installed; the setup stopped (also the question's text).
    ExitNewerInstalled = 24,
    MessageRemoveEarlier = 25,   // "remove the installation in %s first?" (the wizard asks, default Yes)
    ExitNeeds64BitWindows = 26,  // a 64-bit product on a Windows that cannot run it; also an exit code
    // "%s": this computer cannot show a name or text of the setup, or name a folder it needs
    // (the first such); the setup stopped before writing anything. Also an exit code.
    ExitUnnameable = 27,
    MessageInsertDisk = 28,      // disk prompt; one integer: the number of the disk wanted
    MessageNewerFile = 29,       // "%s": replace a newer file? Empty: keep it without asking
    MessageOtherLanguage = 30,   // "%s": replace a file of another language?
    MessageVolumeLookedFor = 31, // below the disk prompt; one text: the path of the volume looked for
    MessageAnotherRun = 32,      // another setup or uninstall of this product runs; also an exit code
    // The installation is complete and needs a restart, which /NORESTART held back (the finish
    // page's notice in its place); also an exit code.
    ExitRestartHeldBack = 33,
    ExitUnknownSwitch = 34,      // "%s": a switch of the command line is unknown; also an exit code
    MessageSwitches = 35,        // the text of /?: the switches and exit codes
    MessageFontForAllUsers = 36, // "%s": a font this Windows installs only for all users; also an exit code
    MessageNoUserPrograms = 37,  // no folder for the user's programs; also an exit code
};

// Errors of the installation. Each code is also the number of its message in list 6, which
// formats the file named in errorFileName.
enum InstallError : uint32_t {
    ErrorNone = 0,
    ErrorCancelled = 15,
    ErrorOpenFailed = 16,
    ErrorCreateFailed = 17,
    ErrorReadFailed = 18,   // the data stream could not be read; errorFileName = the volume's path
    ErrorWriteFailed = 19,  // the unpacked file could not be written (disk full); errorFileName = destination
    ErrorBadData = 20,      // the packed data is damaged; errorFileName = destination
    ErrorChecksumMismatch = 21,
    ErrorFileBlocked = 22,  // a file in use could not be replaced
};

// List 8: the uninstall program's texts.
enum UninstallText : int {
    UninstallTitle = 0,        // caption of the uninstaller's windows
    UninstallConfirm = 1,      // question before anything is removed (Yes removes)
    UninstallProgressText = 2, // label of the progress window
    UninstallDone = 3,         // everything was removed
    UninstallPartly = 4,       // something stayed behind
    UninstallDamaged = 5,      // the log is damaged or missing: nothing removed
    UninstallSharedQuestion = 6,  // "%s": a shared file no longer counted; Yes removes it
    UninstallRestart = 7,      // files in use wait for the next restart (optional)
};

}  // namespace varnel
