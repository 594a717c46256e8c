#include "tests/windows/uninstall_fixture.h"

#include <shlobj.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "format/install_data_writer.h"
#include "format/signature.h"
#include "format/uninstall_log.h"

namespace uninstall_test {

using namespace varnel;

const char SharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char FontsKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const char HelloMarkerKey[] = "Software\\Varnel Hello";

std::string ShellPath(int csidl) {
    char path[MAX_PATH] = "";
    LPITEMIDLIST list = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, csidl, &list) == S_OK) {
        SHGetPathFromIDListA(list, path);
        CoTaskMemFree(list);
    }
    std::string s = path;
    if (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

std::string WindowsFolder() {
    char path[MAX_PATH];
    GetWindowsDirectoryA(path, MAX_PATH);
    return path;
}

// The delayed file operations in lower case, one name a line.
static std::string PendingOperations() {
    std::string data = vtest::PendingFileOperations() + '\0';  // the last name ends too
    for (char& c : data) c = c ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '\n';
    return data;
}

static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool PendingAtRestart(const std::string& path) {
    return PendingOperations().find(Lower(path) + "\n") != std::string::npos;
}

bool PendingUninstallCopy() {
    // The copy's number is the first free one, which depends on what earlier runs left in the
    // prefix: look for any "\_inst<n>.exe" operation.
    const std::string data = PendingOperations();
    for (size_t at = data.find("\\_inst"); at != std::string::npos; at = data.find("\\_inst", at + 1)) {
        size_t end = data.find('\n', at);
        std::string name = data.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (name.size() > 10 && name.compare(name.size() - 4, 4, ".exe") == 0) return true;
    }
    return false;
}

std::vector<std::string> UninstallCopyFolders() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((TempFolder() + "\\VarnelUninstall*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

static int counter = 0;

Product::Product() {
    std::string unique = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    root = TempFolder() + "\\vrnun" + unique;
    installDir = root + "\\App";
    program = installDir + "\\" + programName;
    uninstallKey = std::string(UninstallKeyPrefix) + "Varnel Test " + unique;
    dirRegKey = "Software\\Varnel Test " + unique + "\\Hello";
    iniFile = root + "\\hello.ini";
    windowsDir = WindowsFolder() + "\\VarnelTest" + unique;
    groupFolder = ShellPath(CSIDL_PROGRAMS) + "\\Varnel Test " + unique;
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA(installDir.c_str(), nullptr);
}

Product::~Product() {
    vtest::RemoveTree(root);
    vtest::RemoveTree(windowsDir);
    vtest::RemoveTree(groupFolder);
    for (const std::string& f : cleanup) DeleteFileA(f.c_str());
    DeleteKeyTree(HKEY_LOCAL_MACHINE, uninstallKey);
    std::string top = dirRegKey.substr(0, dirRegKey.rfind('\\'));
    DeleteKeyTree(HKEY_CURRENT_USER, top);
}

std::string Product::AddInstalled(const std::string& relative, uint8_t flags, const std::string& content) {
    std::string path = installDir + "\\" + relative;
    WriteBytes(path, content);
    char folder[MAX_PATH], name[MAX_PATH];
    if (!SplitLogPath(path.c_str(), (installDir + "\\").c_str(), folder, sizeof folder, name, sizeof name))
        throw std::runtime_error("cannot log " + path);
    files.push_back({folder, name, flags});
    return path;
}

std::string Product::AddAbsolute(const std::string& path, uint8_t flags, const std::string& content) {
    if (!content.empty()) WriteBytes(path, content);
    size_t cut = path.rfind('\\');
    files.push_back({path.substr(0, cut), path.substr(cut + 1), flags});
    cleanup.push_back(path);
    return path;
}

void Product::Register() {
    if (withUninstallKey) {
        SetString(HKEY_LOCAL_MACHINE, uninstallKey, "DisplayName", "Varnel Test");
        SetString(HKEY_LOCAL_MACHINE, uninstallKey, "UninstallString", program);
    }
    if (withDirValue) SetString(HKEY_CURRENT_USER, dirRegKey, "Path", installDir);
    if (withIni) {
        WritePrivateProfileStringA("Hello", "Dir", installDir.c_str(), iniFile.c_str());
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, iniFile.c_str());
    }
}

Bytes FakeEngineImage() {
    Bytes image(512, 0);
    DataLocationRecord record = {};
    record.magic = SignatureMagic;
    record.identifier = DataLocationId;
    record.modeWord = ModeOrdinary;
    std::memcpy(image.data() + 100, &record, sizeof record);
    return image;
}

static Bytes TextBlock(const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

Bytes Product::Chain() const {
    Bytes buffer(1 << 16);
    LogWriter w;
    LogWriterInit(&w, buffer.data(), buffer.size());
    PutRecordHeader(&w, UninstallDataTag, static_cast<uint32_t>(2 + programName.size()));
    PutLogString(&w, programName.c_str());
    size_t start = w.length;
    PutRecordHeader(&w, FileListTag, 0);
    PutU32(&w, static_cast<uint32_t>(files.size()));
    for (const LogFile& f : files) PutFileLogEntry(&w, f.folder.c_str(), f.name.c_str(), f.flags);
    EncodeRecordHeader(buffer.data() + start, FileListTag, static_cast<uint32_t>(w.length - start - RecordHeaderSize));
    start = w.length;
    PutRecordHeader(&w, GroupShortcutTag, 0);
    PutU32(&w, static_cast<uint32_t>(shortcuts.size()));
    for (const LogShortcut& s : shortcuts) PutShortcutLogEntry(&w, s.folder.c_str(), s.link.c_str());
    EncodeRecordHeader(buffer.data() + start, GroupShortcutTag, static_cast<uint32_t>(w.length - start - RecordHeaderSize));
    if (withUninstallKey) PutUninstallKeyRecord(&w, uninstallKey.c_str());
    if (!createdFolders.empty()) {
        start = w.length;
        PutRecordHeader(&w, CreatedFolderTag, 0);
        PutU32(&w, static_cast<uint32_t>(createdFolders.size()));
        for (const std::string& f : createdFolders) PutLogString(&w, f.c_str());
        EncodeRecordHeader(buffer.data() + start, CreatedFolderTag, static_cast<uint32_t>(w.length - start - RecordHeaderSize));
    }
    if (sealed) PutLogChecksumRecord(&w);
    PutEndRecord(&w);
    if (w.failed) throw std::runtime_error("the chain does not fit");
    buffer.resize(w.length);
    return buffer;
}

void Product::WriteProgram(const Bytes& image, void (*chainEdit)(Bytes& chain)) {
    InstallDataFields fields;
    fields.optionFlags = OptionUninstaller | (withDirValue ? uint32_t{OptionDirRegistry} : 0u) |
                         (withIni ? uint32_t{OptionDirIni} : 0u);
    fields.dirRegRoot = 1;  // HKEY_CURRENT_USER
    fields.blocks.push_back({BlockStringList0 + 6, MakeStringList({"Varnel Test Setup"})});
    fields.blocks.push_back({BlockStringList0 + 8, MakeStringList({"Varnel Test Uninstall", "Remove Varnel Test?",
                                                                    "Removing Varnel Test...", "Removed.", "Partly removed.",
                                                                    "The uninstall information is damaged.",
                                                                    "The shared file %s is no longer used. Remove it?"})});
    fields.blocks.push_back({BlockDirRegKey, TextBlock(dirRegKey)});
    fields.blocks.push_back({BlockDirRegValue, TextBlock("Path"), false});
    fields.blocks.push_back({BlockDirIniFile, TextBlock(iniFile)});
    fields.blocks.push_back({BlockDirIniSection, TextBlock("Hello"), false});
    fields.blocks.push_back({BlockDirIniKey, TextBlock("Dir")});
    Bytes out = LayOutSetup(image, fields, Bytes{}, 0).at(0);
    Bytes chain = Chain();
    if (chainEdit) chainEdit(chain);
    out.insert(out.end(), chain.begin(), chain.end());
    WriteBytes(program, out);
}

}  // namespace uninstall_test
