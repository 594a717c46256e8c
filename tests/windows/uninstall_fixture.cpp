/*
 * Sets up on the real system what an installation would leave behind, for a test to uninstall, and
 * takes it away again afterwards. A test constructs a Product, adds entries to its public lists,
 * sets its switches and may call Register; WriteProgram comes last, because it reads those lists
 * and switches to build both the uninstall data and the log, and later additions reach neither.
 * The data and the log are derived separately from the same lists, so an entry can stand in one
 * and not in the other. The free functions look up folders and delayed operations for the checks.
 */
#include "tests/windows/uninstall_fixture.h"

#include <shlobj.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/install_data_writer.h"
#include "format/registry_entries.h"
#include "format/signature.h"
#include "format/uninstall_log.h"

namespace uninstall_test {

using namespace varnel;

const char SharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char FontsKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const char HelloMarkerKey[] = "Software\\Varnel Hello";

// Gives "" when the shell cannot name the folder. A drive root loses its backslash too, "C:\"
// becoming "C:", so that callers can append a backslash and a name.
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
    // The zero that ends each name becomes a line feed, so a search can include the end of a name.
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
    for (char& c : data) c = c ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '\n';
    return data;
}

static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool PendingAtRestart(const std::string& path) {
    // The line feed pins the match to the end of a name: a folder "c:\x\busy" is not found in
    // "c:\x\busy\inuse.dat". The start is left open, so a prefix before the path does no harm.
    return PendingOperations().find(Lower(path) + "\n") != std::string::npos;
}

bool PendingUninstallCopy() {
    // The copy's number is the first free one, which depends on what earlier runs left in the
    // prefix: look for any "\_inst<n>.exe" operation.
    const std::string data = PendingOperations();
    for (size_t at = data.find("\\_inst"); at != std::string::npos; at = data.find("\\_inst", at + 1)) {
        size_t end = data.find('\n', at);
        std::string name = data.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // "\_inst" and ".exe" make 10 characters, so a longer name has something between them:
        // "\_inst1.exe" has 11.
        if (name.size() > 10 && name.compare(name.size() - 4, 4, ".exe") == 0) return true;
    }
    return false;
}

// Returns bare names without the folder, in the order the system lists them, and an empty vector
// when nothing matches.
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

// Tells apart the products of one process, while the process id tells apart test programs running
// together: the second product of process 1234 gets "1234-2".
static int counter = 0;

Product::Product() {
    std::string unique = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    root = TempFolder() + "\\vrnun" + unique;
    installDir = root + "\\App";
    // Set once from the default programName. A test that changes programName afterwards leaves
    // this path alone, so the log can name another place than the one the program is written to.
    program = installDir + "\\" + programName;
    log = installDir + "\\UNINST.DAT";
    uninstallKey = std::string(UninstallKeyPrefix) + "Varnel Test " + unique;
    dirRegKey = "Software\\Varnel Test " + unique + "\\Hello";
    iniFile = root + "\\hello.ini";
    windowsDir = WindowsFolder() + "\\VarnelTest" + unique;
    groupFolder = ShellPath(CSIDL_PROGRAMS) + "\\Varnel Test " + unique;
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA(installDir.c_str(), nullptr);
}

// Results are ignored because the uninstaller under test may have removed any of this already.
// Files in `cleanup` go singly, and their folders stay unless they lie in one of the three trees.
Product::~Product() {
    vtest::RemoveTree(root);
    vtest::RemoveTree(windowsDir);
    vtest::RemoveTree(groupFolder);
    for (const std::string& f : cleanup) DeleteFileA(f.c_str());
    DeleteKeyTree(HKEY_LOCAL_MACHINE, uninstallKey);
    // Cuts the last part, so "Software\Varnel Test 1234-1\Hello" gives its parent and values a
    // test put beside "Hello" go too. Only HKCU is cleared: a test using another root removes its
    // own key.
    std::string top = dirRegKey.substr(0, dirRegKey.rfind('\\'));
    DeleteKeyTree(HKEY_CURRENT_USER, top);
}

std::string Product::AddInstalled(const std::string& relative, uint8_t flags, const std::string& content) {
    std::string path = installDir + "\\" + relative;
    WriteBytes(path, content);
    char folder[MAX_PATH], name[MAX_PATH];
    // The backslash after the installation directory belongs to the prefix passed here.
    // DataFileList relies on the resulting folder beginning with a dot to recognise files inside
    // the installation.
    if (!SplitLogPath(path.c_str(), (installDir + "\\").c_str(), folder, sizeof folder, name, sizeof name))
        throw std::runtime_error("cannot log " + path);
    files.push_back({folder, name, flags});
    return path;
}

std::string Product::AddAbsolute(const std::string& path, uint8_t flags, const std::string& content) {
    // Empty content writes nothing, for tests that copy a real font or module there themselves.
    if (!content.empty()) WriteBytes(path, content);
    // The path must contain a backslash. The folder is logged in full even below the installation
    // directory, unlike in AddInstalled; a test wanting the short form replaces it in `files`.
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
    // Goes to HKCU whatever dirRegRoot says; a test with another root writes the value itself.
    if (withDirValue) SetString(HKEY_CURRENT_USER, dirRegKey, "Path", installDir);
    if (withIni) {
        WritePrivateProfileStringA("Hello", "Dir", installDir.c_str(), iniFile.c_str());
        // With all names null the call flushes the system's cached copy of the INI file to disk.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, iniFile.c_str());
    }
}

// Enough for loading the data within the test process, but it cannot be started: tests that run
// the program pass a real executable to WriteProgram.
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

// `path` less `folder` and its backslash; "" when it does not lie below `folder`.
static std::string Below(const std::string& path, const std::string& folder) {
    // The length test comes first so that the index stays in range. Requiring the backslash keeps
    // "C:\Windows2\a.dll" from counting as below "C:\Windows"; letter case is ignored.
    if (path.size() <= folder.size() + 1 || path[folder.size()] != '\\' ||
        lstrcmpiA(path.substr(0, folder.size()).c_str(), folder.c_str()) != 0)
        return "";
    return path.substr(folder.size() + 1);
}

static std::string WithoutLnk(const std::string& name) {
    // "Hello.lnk" gives "Hello". A bare ".lnk" or another extension gives "", which callers use as
    // the sign that it is no shortcut.
    return name.size() > 4 && lstrcmpiA(name.c_str() + name.size() - 4, ".lnk") == 0 ? name.substr(0, name.size() - 4) : "";
}

Bytes Product::DataFileList(uint32_t* count) const {
    // The first record stands for the uninstall program itself, so the count is at least 1 even
    // when nothing else qualifies.
    std::vector<FileEntryFields> list(1);
    list[0].flags = EntryUninstallLogFile;
    list[0].method = CompressionStored;
    list[0].strings[StringRelativeName] = programName;
    const std::string desktop = ShellPath(CSIDL_DESKTOPDIRECTORY);
    for (const LogFile& f : files) {
        if (!f.inData || f.folder[0] == '.') continue;
        const std::string path = f.folder + "\\" + f.name;
        FileEntryFields e;
        e.method = CompressionStored;
        e.sharedCount = f.flags & SharedCountFlag ? 1 : 0;
        std::string& name = e.strings[StringRelativeName];
        // The first matching kind wins. An entry that matches none, or lies outside its kind's
        // folder, keeps an empty name and is dropped below.
        if (f.flags & WindowsKindFlag) {
            e.destinationKind = KindWindowsDir;
            name = Below(path, WindowsFolder());
        } else if (f.flags & SharedKindFlag) {
            e.destinationKind = KindSharedFile;
            name = f.name;
        } else if (f.flags & FontFlag) {
            e.destinationKind = KindFontsDir;
            name = Below(path, ShellPath(CSIDL_FONTS));
        } else if (lstrcmpiA(f.folder.c_str(), desktop.c_str()) == 0 && !WithoutLnk(f.name).empty()) {
            // The log knows only the link, so a target is made up from the list's length:
            // "app1.exe" when only the program's record is there.
            name = "app" + std::to_string(list.size()) + ".exe";
            e.strings[StringDesktopShortcutName] = WithoutLnk(f.name);
        }
        // One record per destination, as the builder allows.
        bool named = name.empty();
        for (const FileEntryFields& other : list)
            named |= other.destinationKind == e.destinationKind && lstrcmpiA(other.strings[0].c_str(), name.c_str()) == 0;
        // Entries without a name were marked as named from the start, so they fall out here
        // together with duplicates.
        if (!named) list.push_back(e);
    }
    for (const LogShortcut& l : shortcuts) {
        if (!l.inData || WithoutLnk(l.link).empty()) continue;
        FileEntryFields e;
        e.method = CompressionStored;
        e.strings[StringRelativeName] = "app" + std::to_string(list.size()) + ".exe";
        e.strings[StringShortcutName] = WithoutLnk(l.link);
        std::string group = Below(l.folder, ShellPath(CSIDL_PROGRAMS));
        // These two comparisons follow the general rule because they must override it: Startup
        // usually lies below Programs and would otherwise pass as an ordinary group. A link
        // directly in Programs gets no group and is left out.
        if (lstrcmpiA(l.folder.c_str(), ShellPath(CSIDL_STARTMENU).c_str()) == 0) group = "#Start Menu#";
        if (lstrcmpiA(l.folder.c_str(), ShellPath(CSIDL_STARTUP).c_str()) == 0) group = "#Startup#";
        e.strings[StringGroupName] = group;
        if (!group.empty()) list.push_back(e);
    }
    Bytes block;
    for (const FileEntryFields& e : list) AppendFileEntry(block, e, 0);
    *count = static_cast<uint32_t>(list.size());
    return block;
}

Bytes Product::Chain() const {
    Bytes buffer(1 << 16);
    LogWriter w;
    LogWriterInit(&w, buffer.data(), buffer.size());
    // The size counts two bytes besides the characters: 12 for "UNINST.EXE".
    PutRecordHeader(&w, UninstallDataTag, static_cast<uint32_t>(2 + programName.size()));
    PutLogString(&w, programName.c_str());
    size_t start = w.length;
    PutRecordHeader(&w, FileListTag, 0);
    PutU32(&w, static_cast<uint32_t>(files.size()));
    for (const LogFile& f : files) PutFileLogEntry(&w, f.folder.c_str(), f.name.c_str(), f.flags);
    // The payload's length is known only now, so the header written with 0 is overwritten in
    // place. With `start` at 20, an end at 60 and a header of 8 bytes, it becomes 32. `buffer`
    // must not be resized while the writer points into it.
    EncodeRecordHeader(buffer.data() + start, FileListTag, static_cast<uint32_t>(w.length - start - RecordHeaderSize));
    start = w.length;
    PutRecordHeader(&w, GroupShortcutTag, 0);
    PutU32(&w, static_cast<uint32_t>(shortcuts.size()));
    for (const LogShortcut& s : shortcuts) PutShortcutLogEntry(&w, s.folder.c_str(), s.link.c_str());
    EncodeRecordHeader(buffer.data() + start, GroupShortcutTag, static_cast<uint32_t>(w.length - start - RecordHeaderSize));
    if (withUninstallKey) PutUninstallKeyRecord(&w, uninstallKey.c_str());
    for (const auto& [tag, payload] : {std::pair<uint16_t, const Bytes*>{RegistryLogTag, &registryLog}, {IniLogTag, &iniLog}}) {
        // No payload means no record, whereas the file and shortcut lists are written even with a
        // count of 0.
        if (payload->empty()) continue;
        PutRecordHeader(&w, tag, static_cast<uint32_t>(payload->size()));
        PutBytes(&w, payload->data(), payload->size());
    }
    if (!createdFolders.empty()) {
        start = w.length;
        PutRecordHeader(&w, CreatedFolderTag, 0);
        PutU32(&w, static_cast<uint32_t>(createdFolders.size()));
        for (const std::string& f : createdFolders) PutLogString(&w, f.c_str());
        EncodeRecordHeader(buffer.data() + start, CreatedFolderTag, static_cast<uint32_t>(w.length - start - RecordHeaderSize));
    }
    // New records belong above this line, since the checksum record stands directly before the end
    // record.
    if (sealed) PutLogChecksumRecord(&w);
    PutEndRecord(&w);
    if (w.failed) throw std::runtime_error("the chain does not fit");
    buffer.resize(w.length);
    return buffer;
}

void Product::WriteProgram(const Bytes& image, void (*chainEdit)(Bytes& chain)) {
    InstallDataFields fields;
    // The same switches steer Register, so they should be set before either call. The directory
    // blocks below are added regardless; only these flags change.
    fields.optionFlags = OptionUninstaller | (withDirValue ? uint32_t{OptionDirRegistry} : 0u) |
                         (withIni ? uint32_t{OptionDirIni} : 0u);
    fields.dirRegRoot = dirRegRoot;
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
    if (dataVersion >= NamingUninstallDataVersion) {
        // The same call fills the block and fileCount, so the two agree. Earlier data versions get
        // neither, nor the registry and INI blocks.
        fields.blocks.push_back({BlockFileList, DataFileList(&fields.fileCount)});
        if (!registryBlock.empty()) fields.blocks.push_back({BlockRegistryEntries, registryBlock});
        if (!iniBlock.empty()) fields.blocks.push_back({BlockIniEntries, iniBlock});
    }
    Bytes out = LayOutSetup(image, fields, Bytes{}, 0).at(0);
    if (dataVersion != InstallDataVersion) {
        // The header as an earlier builder wrote it: its version, and the table checksum again.
        uint8_t* header = out.data() + image.size();
        WriteU16(header + 4, dataVersion);
        // The version lies within the first 36 bytes, so it has to be written before this sum. The
        // sum then seeds the one over the block table, and the result goes to offset 36, outside
        // both ranges.
        uint32_t sum = ChecksumBlock(header, 36, 0);
        WriteU32(header + 36, ChecksumBlock(header + InstallDataHeaderSize, ReadU16(header + 34) * BlockHeaderSize, sum));
    }
    Bytes chain = Chain();
    // Runs before the chain is divided, so an edit within the first record reaches the log and the
    // program alike.
    if (chainEdit) chainEdit(chain);
    if (logBeside) {
        WriteBytes(log, chain);
        // The program's own chain: the UninstallDataRecord the log begins with, then the slot.
        const size_t own = RecordHeaderSize + LogStringSize(programName.size());
        // Drops the logged entries from the program's copy and leaves room for one header, which
        // becomes an empty slot: 20 + 8 = 28 bytes for "UNINST.EXE". Without logBeside the whole
        // chain stays and no log file is written.
        chain.resize(own + RecordHeaderSize);
        EncodeRecordHeader(chain.data() + own, SlotTag, 0);
    }
    out.insert(out.end(), chain.begin(), chain.end());
    WriteBytes(program, out);
}

}  // namespace uninstall_test
