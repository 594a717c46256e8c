#include "builder/texts.h"

#include "format/ui_contract.h"
#include "format/utf8.h"

namespace varnel::builder {

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += c;
    }
    return out;
}

// Windows-1252 to UTF-8 (its five unassigned bytes become '?').
std::string FromWindows1252(const std::string& text) {
    std::string out;
    for (unsigned char b : text) {
        char32_t c = b >= 0x80 && b < 0xA0 ? (Cp1252High[b - 0x80] ? Cp1252High[b - 0x80] : U'?') : b;
        char bytes[4];
        out.append(bytes, Utf8Encode(c, bytes));
    }
    return out;
}

}  // namespace

std::optional<std::string> CheckFormat(const std::string& text, TextFormat format) {
    char why[200] = "";
    // The checker gets a C string and would see only the part before a NUL, so that is looked for
    // first. `why` then stays empty, which selects the message below.
    if (text.find('\0') == std::string::npos && CheckFormatText(text.c_str(), format, why, sizeof why)) return std::nullopt;
    return std::string(why[0] ? why : "holds a NUL character");
}

std::optional<std::string> SetupText(const std::string& utf8) {
    if (utf8.find('\0') != std::string::npos || !Utf8Valid(utf8.data(), utf8.size())) return std::nullopt;
    return WithCrLf(utf8);
}

std::optional<std::string> TextFileToSetupText(std::string bytes, std::string& why) {
    if (bytes.find('\0') != std::string::npos) {
        why = "holds a NUL byte: it is no text file";
        return std::nullopt;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return WithCrLf(Utf8Valid(bytes.data(), bytes.size()) ? bytes : FromWindows1252(bytes));
}

std::string ShownText(const std::string& text) {
    return Utf8Valid(text.data(), text.size()) ? text : FromWindows1252(text);
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
    std::u16string out;
    for (size_t at = 0; at < utf8.size();) {
        uint32_t c;
        size_t n = Utf8Decode(utf8.data() + at, utf8.size() - at, &c);
        if (!n) c = 0xFFFD, n = 1;
        if (c > 0xFFFF) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        at += n;
    }
    return out;
}

size_t Units(const std::string& utf8) { return TextUnits(utf8.data(), utf8.size()); }

TextLists DefaultTexts(const std::string& name, const std::string& title) {
    const std::string& n = name;
    TextLists t;
    // Each list by the catalogue's numbers (format/ui_contract.h): a page's list holds its title
    // and the texts of its controls 1000..1003 (PageControlText + k), then the texts named beyond
    // them; a number without a text stays empty.
    std::vector<std::string>& welcome = t[ListWelcome];
    welcome.assign(WelcomeReinstall + 1, "");
    welcome[PageTitle] = "Welcome";
    welcome[PageControlText] = "Welcome to the setup program of " + n + ". It will install " + n + " on your computer.";
    welcome[PageControlText + 1] =
        "Please close all other programs before you continue, so that Setup can replace files they may be using.";
    welcome[PageControlText + 2] = "Click Next to continue, or Cancel to leave Setup.";
    welcome[WelcomeUpgrade] = "Welcome to the setup program of " + n + ". Version %s of " + n +
        " is installed on this computer: Setup will replace it with version %s.";
    welcome[WelcomeReinstall] = "Welcome to the setup program of " + n + ". Version %s of " + n +
        " is installed on this computer already: Setup will install it again.";
    // No InformationText: the information page is skipped until the project gives it one.
    std::vector<std::string>& information = t[ListInformation];
    information.assign(PageControlText + PageControlTextCount, "");
    information[PageTitle] = "Information";
    information[PageControlText + 1] = "Click Next to continue.";
    std::vector<std::string>& directory = t[ListDirectory];
    directory.assign(DirectorySizeFormat + 1, "");
    directory[PageTitle] = "Choose the Destination Folder";
    directory[PageControlText] = "Setup will install " + n + " in the folder below.";
    directory[PageControlText + 1] = "To install in this folder, click Next.";
    directory[PageControlText + 2] = "To install in another folder, type its name or click Browse and choose it.";
    directory[DirectorySpaceNeededLabel] = "Space required:";
    directory[DirectorySpaceFreeLabel] = "Space available:";
    directory[DirectorySizeFormat] = "%s";
    std::vector<std::string>& ready = t[ListReady];
    ready.assign(ReadyDesktopLabel + 1, "");
    ready[PageTitle] = "Ready to Install";
    ready[PageControlText] = "Setup now has everything it needs to install " + n + ".";
    ready[ReadyDestination] = "The files will be copied to the folder %s.";
    ready[PageControlText + 2] = "Click Install to begin, or Back to change the folder.";
    ready[ReadyDesktopLabel] = "Create a &desktop shortcut";
    std::vector<std::string>& progress = t[ListProgress];
    progress.assign(PageControlText + PageControlTextCount, "");
    progress[PageTitle] = "Installing";
    progress[PageControlText] = "Setup is copying the files of " + n + ". Please wait.";
    std::vector<std::string>& finish = t[ListFinish];
    finish.assign(FinishReinstall + 1, "");
    finish[PageTitle] = "Setup Finished";
    finish[PageControlText] = "Setup has installed " + n + " on your computer.";
    finish[FinishThirdText] = "Click Finish to leave Setup.";
    finish[FinishErrorFormat] = "Setup could not finish the installation.\n\n%s";
    finish[FinishViewLabel] = "&View %s";
    finish[FinishRunLabel] = "&Start %s";
    finish[FinishRestartNotice] = "Windows must be restarted to complete the installation. Click Restart to restart now, "
        "or Finish to restart later.";
    finish[FinishUpgrade] = "Setup has replaced version %s of " + n + " with version %s.";
    finish[FinishReinstall] = "Setup has installed version %s of " + n + " again.";
    // List 6 by message number; the numbers without a message (1 to 3) stay empty.
    std::vector<std::string>& m = t[ListMessages];
    m.assign(MessageNoUserPrograms + 1, "");
    m[MessageTitle] = title;
    m[MessageChecking] = "Checking the destination folder...";
    m[MessageCreateFailed] = "Setup could not create the destination folder.";
    m[MessageAskCreate] = "The destination folder does not exist. Do you want Setup to create it?";
    m[MessageProtectedFiles] = "Some files that Setup will replace are write-protected. Setup will replace them anyway. Do you "
        "want to continue?";
    m[MessageCheckFailed] = "Setup cannot install into this folder.";
    m[MessageWriteProtected] = "The file %s is write-protected and Setup cannot make it writable.";
    m[MessageUnusableFolder] = "Setup cannot install into %s. Please choose a full path, such as C:\\Program Files\\" + n +
        ", that is not a folder of Windows itself.";
    m[MessageNotEnoughSpace] = "There is not enough free space on the destination drive. Do you want to continue anyway?";
    m[ErrorUndoIncomplete] = "Setup could not undo all of its changes: %s is left as the installation made it.";
    m[MessageConfirmCancel] = "Do you want to cancel the installation?";
    m[MessageAskCancel] = "Setup is not finished. Do you want to leave Setup?";
    m[ErrorCancelled] = "The installation was cancelled. " + n + " has not been installed completely.";
    m[ErrorOpenFailed] = "Setup could not open the file %s.";
    m[ErrorCreateFailed] = "Setup could not create the file %s.";
    m[ErrorReadFailed] = "Setup could not read the file %s. The disk may be damaged.";
    m[ErrorWriteFailed] = "Setup could not write the file %s. The disk may be full.";
    m[ErrorBadData] = "The packed data in %s is damaged. Please obtain a new copy of the setup files.";
    m[ErrorChecksumMismatch] = "The file %s was not installed correctly: its contents are damaged.";
    m[ErrorFileBlocked] = "The file %s is in use and could not be replaced.";
    m[MessageNothingChanged] = "Nothing on your computer was changed.";
    m[ExitNewerInstalled] = "A newer version (%s) of " + n + " is installed. Do you want to install this older version over it?";
    m[MessageRemoveEarlier] = "An earlier installation of " + n + " is in %s. Setup will remove it before it installs into the "
        "new folder. Do you want to remove it?";
    m[ExitNeeds64BitWindows] = n + " needs a 64-bit version of Windows. Nothing on your computer was changed.";
    m[ExitUnnameable] = "The language settings of this computer cannot show or reach %s, which Setup needs. Setup has not "
        "changed anything. It runs on a computer whose settings are for the language of these names.";
    m[MessageInsertDisk] = "Please insert disk %d and click OK.";
    m[MessageNewerFile] = "The file %s on your computer is newer than the one Setup would install. Do you want to "
        "replace it with the older file?";
    m[MessageOtherLanguage] = "The file %s on your computer is in another language than the one Setup would install. Do "
        "you want to replace it?";
    m[MessageVolumeLookedFor] = "Setup is looking for %s.";
    m[MessageAnotherRun] = "Another setup or uninstall of " + n + " is running. Wait until it has finished, then click "
        "Retry.";
    m[ExitRestartHeldBack] = "Windows must be restarted to complete the installation of " + n + ". Setup does not "
        "restart it (/NORESTART): please restart Windows later.";
    m[ExitUnknownSwitch] = "Setup does not know the switch %s on its command line. Setup has not changed anything; /? "
        "lists the switches.";
    m[MessageSwitches] =
        "Setup of " + n + "\n\n"
        "SETUP.EXE [/S] [/LOG=file] [/NORESTART] [/COMPONENTS=a,b] [/ALLUSERS | /CURRENTUSER] [/D=folder]\n\n"
        "/S\tinstall silently, without windows\n"
        "/LOG=file\twrite a log of what Setup does\n"
        "/NORESTART\tdo not restart Windows (exit code 33 when it must be restarted)\n"
        "/COMPONENTS=a,b\tinstall exactly these components (and the fixed ones)\n"
        "/ALLUSERS, /CURRENTUSER\tinstall for all users, or only for you\n"
        "/D=folder\tthe installation folder; last on the line\n\n"
        "Exit codes: 0 installed, 33 installed, Windows must be restarted, 15 cancelled, 10 the folder cannot be "
        "used, 11 not enough disk space, 12 a change could not be undone, 16 to 22 a file could not be installed, "
        "24 a newer version is installed, 32 another setup is running, 34 an unknown switch; others: see the "
        "product's documentation.\n\n"
        "The uninstall program takes /S and /LOG=file.";
    m[MessageFontForAllUsers] = "The font %s can only be installed for all users of this computer on this version of "
        "Windows. Run Setup as an administrator to install " + n + " for all users.";
    m[MessageNoUserPrograms] = "Setup cannot find the folder for your programs on this computer, so it cannot install " +
        n + " for you alone.";
    std::vector<std::string>& buttons = t[ListButtons];
    buttons.assign(LabelRestart + 1, "");
    buttons[LabelBack] = "< &Back";
    buttons[LabelNext] = "&Next >";
    buttons[LabelCancel] = "Cancel";
    buttons[LabelInstall] = "&Install";
    buttons[LabelFinish] = "&Finish";
    buttons[LabelProgressCancel] = "Cancel";
    buttons[LabelRestart] = "&Restart";
    std::vector<std::string>& uninstall = t[ListUninstall];
    uninstall.assign(UninstallRestart + 1, "");
    uninstall[UninstallTitle] = n + " Uninstall";
    uninstall[UninstallConfirm] = "Do you want to remove " + n + " and all of its components from your computer?";
    uninstall[UninstallProgressText] = "Removing " + n + "...";
    uninstall[UninstallDone] = n + " has been removed from your computer.";
    uninstall[UninstallPartly] = "Some parts of " + n + " could not be removed. You can delete them yourself.";
    uninstall[UninstallDamaged] = "The uninstall information of " + n + " is damaged or missing, so " + n +
        " cannot be removed automatically.";
    uninstall[UninstallSharedQuestion] = "The shared file %s is no longer used by any program. Do you want to remove it?";
    uninstall[UninstallRestart] = n + " has been removed. Some of its files are in use; they will be deleted when Windows "
        "restarts.";
    std::vector<std::string>& license = t[ListLicense];
    license.assign(PageControlText + PageControlTextCount, "");
    license[PageTitle] = "License Agreement";
    license[PageControlText] = "Please read the license agreement of " + n + ". Scroll down to read all of it.";
    license[PageControlText + 1] = "Do you accept all the terms of the agreement? To install " + n + ", you must accept them.";
    license[PageControlText + 2] = "I &accept the agreement";
    license[PageControlText + 3] = "I &do not accept the agreement";
    std::vector<std::string>& scope = t[ListScope];
    scope.assign(ScopeNeedsAdmin + 1, "");
    scope[PageTitle] = "Choose the Users";
    scope[ScopeIntro] = "Setup can install " + n + " for every user of this computer or only for you.";
    scope[ScopeAllUsers] = "Install for &all users of this computer";
    scope[ScopeOnlyMe] = "Install only for &me (%s)";
    scope[ScopeNeedsAdmin] = "Only an administrator can install " + n + " for all users.";
    std::vector<std::string>& components = t[ListComponents];
    components.assign(ComponentsSpaceFreeLabel + 1, "");
    components[PageTitle] = "Choose Components";
    components[ComponentsIntro] = "Check the components of " + n + " that Setup should install, and clear those you do not want.";
    components[ComponentsNoDescription] = "Point at a component to read its description.";
    components[ComponentsSpaceNeededLabel] = "Space required:";
    components[ComponentsSpaceFreeLabel] = "Space available:";
    for (auto& list : t)
        for (auto& text : list) text = WithCrLf(text);
    return t;
}

}  // namespace varnel::builder
