#include "builder/texts.h"

#include "format/ui_contract.h"

namespace varnel::builder {

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::optional<char> AnsiOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] && Cp1252High[i] == c) return static_cast<char>(0x80 + i);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckFormat(const std::string& text, TextFormat format) {
    char why[200] = "";
    if (text.find('\0') == std::string::npos && CheckFormatText(text.c_str(), format, why, sizeof why)) return std::nullopt;
    return std::string(why[0] ? why : "holds a NUL character");
}

std::optional<std::string> ToAnsi(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        size_t n;
        if (b < 0x80) { c = b; n = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
        else return std::nullopt;
        if (i + n > utf8.size()) return std::nullopt;
        for (size_t k = 1; k < n; ++k) {
            unsigned char cb = static_cast<unsigned char>(utf8[i + k]);
            if ((cb & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (cb & 0x3F);
        }
        i += n;
        if (c == 0) return std::nullopt;
        if (c == '\n' && (out.empty() || out.back() != '\r')) {
            out += "\r\n";
            continue;
        }
        auto a = AnsiOf(c);
        if (!a) return std::nullopt;
        out += *a;
    }
    return out;
}

static bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (!n || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::optional<std::string> TextFileToAnsi(std::string bytes, std::string& why) {
    if (bytes.find('\0') != std::string::npos) {
        why = "holds a NUL byte: it is no text file";
        return std::nullopt;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    if (ValidUtf8(bytes)) {
        if (auto ansi = ToAnsi(bytes)) return ansi;
        size_t line = 1;
        for (size_t i = 0; i < bytes.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == '\n') ++line;
            if (b < 0xC0) continue;
            size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
            if (!ToAnsi(bytes.substr(i, n))) break;
        }
        why = "line " + std::to_string(line) + " holds a character that Windows-1252 lacks (the texts of a setup are Windows-1252)";
        return std::nullopt;
    }
    std::string out;  // Windows-1252 as it is
    for (char c : bytes) {
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += c;
    }
    return out;
}

// The character that one Windows-1252 byte stands for ('?' for its five unassigned bytes).
static char32_t CharOfAnsi(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) return Cp1252High[b - 0x80] ? Cp1252High[b - 0x80] : U'?';
    return b;
}

std::string FromAnsi(const std::string& ansi) {
    std::string out;
    for (unsigned char b : ansi) {
        char32_t c = CharOfAnsi(b);
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) { out += static_cast<char>(0xC0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3F)); }
        else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string AnsiToUtf16(const std::string& ansi) {
    std::u16string out;
    for (unsigned char b : ansi) out += static_cast<char16_t>(CharOfAnsi(b));
    return out;
}

TextLists DefaultTexts(const std::string& name, const std::string& title) {
    const std::string& n = name;
    TextLists t;
    t[0] = {"Welcome",
            "Welcome to the setup program of " + n + ". It will install " + n + " on your computer.",
            "Please close all other programs before you continue, so that Setup can replace files they may be using.",
            "Click Next to continue, or Cancel to leave Setup.",
            ""};
    // Text 1 empty: the information page is skipped until the project gives it a text.
    t[1] = {"Information", "", "Click Next to continue.", "", ""};
    t[2] = {"Choose the Destination Folder",
            "Setup will install " + n + " in the folder below.",
            "To install in this folder, click Next.",
            "To install in another folder, type its name or click Browse and choose it.",
            "",
            "Space required:",
            "Space available:",
            "%s"};
    t[3] = {"Ready to Install",
            "Setup now has everything it needs to install " + n + ".",
            "The files will be copied to the folder %s.",
            "Click Install to begin, or Back to change the folder.",
            "",
            "Create a &desktop shortcut"};
    t[4] = {"Installing", "Setup is copying the files of " + n + ". Please wait.", "", "", ""};
    t[5] = {"Setup Finished",
            "Setup has installed " + n + " on your computer.",
            "",
            "Click Finish to leave Setup.",
            "Setup could not finish the installation.\n\n%s",
            "&View %s",
            "&Start %s",
            "Windows must be restarted to complete the installation. Click Restart to restart now, or "
            "Finish to restart later."};
    // List 6 by message number; the numbers without a message (1 to 3, 26, 27) stay empty.
    std::vector<std::string>& m = t[ListMessages];
    m.assign(MessageAnotherRun + 1, "");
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
    m[MessageInsertDisk] = "Please insert disk %d and click OK.";
    m[MessageNewerFile] = "The file %s on your computer is newer than the one Setup would install. Do you want to "
        "replace it with the older file?";
    m[MessageOtherLanguage] = "The file %s on your computer is in another language than the one Setup would install. Do "
        "you want to replace it?";
    m[MessageVolumeLookedFor] = "Setup is looking for %s.";
    m[MessageAnotherRun] = "Another setup or uninstall of " + n + " is running. Wait until it has finished, then click "
        "Retry.";
    t[7] = {"< &Back", "&Next >", "Cancel", "&Install", "&Finish", "Cancel", "&Restart"};
    t[8] = {n + " Uninstall",
            "Do you want to remove " + n + " and all of its components from your computer?",
            "Removing " + n + "...",
            n + " has been removed from your computer.",
            "Some parts of " + n + " could not be removed. You can delete them yourself.",
            "The uninstall information of " + n + " is damaged or missing, so " + n +
                " cannot be removed automatically.",
            "The shared file %s is no longer used by any program. Do you want to remove it?",
            n + " has been removed. Some of its files are in use; they will be deleted when Windows "
                "restarts."};
    t[9] = {"License Agreement",
            "Please read the license agreement of " + n + ". Scroll down to read all of it.",
            "Do you accept all the terms of the agreement? To install " + n + ", you must accept them.",
            "I &accept the agreement",
            "I &do not accept the agreement"};
    for (auto& list : t)
        for (auto& text : list) text = ToAnsi(text).value_or(text);
    return t;
}

}  // namespace varnel::builder
