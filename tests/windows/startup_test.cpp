// Start-up's pieces: the command line, the folder macros, the silent answers and the loading of
// the install data with every check that keeps a damaged setup from reaching the wizard.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "builder/dialog_templates.h"
#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/install_data_writer.h"
#include "format/lzma_packer.h"
#include "format/registry_entries_writer.h"
#include "format/text_formats.h"
#include "install/install_data_loader.h"
#include "install/protected_folders.h"
#include "install/release.h"
#include "setup/silent_install.h"
#include "start/command_line.h"
#include "install/messages.h"
#include "tests/support/files.h"
#include "tests/windows/wizard_fixture.h"
#include "win/directories.h"
#include "win/install_state.h"
#include "win/memory.h"

using namespace varnel;

namespace {

TEST(CommandLine, SwitchesAndTheDirectory) {
    struct { const char* line; bool silent, uninstall; const char* directory; const char* argument; } cases[] = {
        {"", false, false, "", ""},
        {"/S", true, false, "", ""},
        {"-s", true, false, "", ""},
        {"/S /D=C:\\Program Files\\Hello App", true, false, "C:\\Program Files\\Hello App", ""},
        {"/d=D:\\x  ", false, false, "D:\\x", ""},
        {"\"/S\" \"/D=C:\\a b\"", true, false, "C:\\a b", ""},  // quoted by the program that started us
        {"/D=\"C:\\quoted dir\"", false, false, "C:\\quoted dir", ""},
        {"/S \"/D=\\\"C:\\a b\\\"\"", true, false, "C:\\a b", ""},  // one argument holding quotes, escaped
        {"/D=C:\\x /S", false, false, "C:\\x /S", ""},  // /D= takes the rest of the line
        {"\"C:\\Program Files\\Hello\\UNINST.EXE\" /DEL", false, true, "", "C:\\Program Files\\Hello\\UNINST.EXE"},
        {"/del", false, true, "", ""},
    };
    for (auto& c : cases) {
        CommandLine line;
        ParseCommandLine(c.line, &line);
        EXPECT_EQ(line.silent, c.silent) << c.line;
        EXPECT_EQ(line.uninstall, c.uninstall) << c.line;
        EXPECT_STREQ(line.directory, c.directory) << c.line;
        EXPECT_EQ(line.directoryGiven, c.directory[0] != 0) << c.line;
        EXPECT_STREQ(line.argument, c.argument) << c.line;
    }
    EXPECT_STREQ(CommandLineArguments("\"C:\\a b\\SETUP.EXE\"  /S"), "/S");
    EXPECT_STREQ(CommandLineArguments("SETUP.EXE /S"), "/S");
    EXPECT_STREQ(CommandLineArguments("SETUP.EXE"), "");
}

// The switches of a deployment, and what each program refuses: the first switch it does not
// take, as written, while the rest of the line is still read.
TEST(CommandLine, DeploymentSwitchesAndUnknownOnes) {
    struct {
        const char* line;
        bool uninstaller;
        const char* log;
        bool noRestart, help;
        const char* components;
        const char* unknown;
    } cases[] = {
        {"/S /LOG=C:\\setup.log", false, "C:\\setup.log", false, false, "", ""},
        {"\"/LOG=C:\\a b\\setup.log\" /S", false, "C:\\a b\\setup.log", false, false, "", ""},
        {"/log=\"C:\\a b\\setup.log\" /norestart", false, "C:\\a b\\setup.log", true, false, "", ""},
        {"\"/LOG=\\\"C:\\a b\\x.log\\\"\"", false, "C:\\a b\\x.log", false, false, "", ""},  // escaped quotes
        {"-? /S", false, "", false, true, "", ""},
        {"/COMPONENTS=docs,examples /S", false, "", false, false, "docs,examples", ""},
        {"/Q /SILENT /S", false, "", false, false, "", "/Q"},
        {"/SS /LOGFILE=x", false, "", false, false, "", "/SS"},  // a known name is matched whole
        {"/LOG", false, "", false, false, "", "/LOG"},
        {"/H=12 /S", false, "", false, false, "", "/H=12"},  // the uninstall program's copy only
        {"/S /ALLUSERS", true, "", false, false, "", "/ALLUSERS"},
        {"/COMPONENTS=a", true, "", false, false, "", "/COMPONENTS=a"},
        {"/NORESTART /LOG=C:\\u.log /S", true, "C:\\u.log", true, false, "", ""},
        {"/S /H=12 /R=34 \"/LOG=C:\\a b\\u.log\" \"C:\\Program Files\\Hello\\UNINST.EXE\" /DEL", true, "C:\\a b\\u.log", false,
         false, "", ""},
        {"\"/X\" /S", false, "", false, false, "", "/X"},
    };
    for (auto& c : cases) {
        CommandLine line;
        ParseCommandLine(c.line, &line, c.uninstaller);
        EXPECT_STREQ(line.log, c.log) << c.line;
        EXPECT_EQ(line.noRestart, c.noRestart) << c.line;
        EXPECT_EQ(line.help, c.help) << c.line;
        EXPECT_STREQ(line.components, c.components) << c.line;
        EXPECT_EQ(line.componentsGiven, c.components[0] != 0) << c.line;
        EXPECT_STREQ(line.unknown, c.unknown) << c.line;
        EXPECT_FALSE(line.tooLong) << c.line;
    }
    // What the uninstall program's copy is given: its handles, the original's path and /DEL.
    CommandLine copy;
    ParseCommandLine("/S /H=12 /R=34 \"/LOG=C:\\a b\\u.log\" \"C:\\Program Files\\Hello\\UNINST.EXE\" /DEL", &copy, true);
    EXPECT_TRUE(copy.silent && copy.uninstall);
    EXPECT_EQ(copy.originalProcess, 12u);
    EXPECT_EQ(copy.report, 34u);
    EXPECT_STREQ(copy.argument, "C:\\Program Files\\Hello\\UNINST.EXE");
    // A log path that does not fit a path buffer is cut and says so.
    std::string line = "/LOG=C:\\" + std::string(PathCapacity, 'x');
    ParseCommandLine(line.c_str(), &copy);
    EXPECT_TRUE(copy.tooLong);
}

// /? and an unknown switch end the run before anything is done, with the builder's texts: the
// switches shown (also in a silent run, which asked for them), the unknown switch named but in
// a silent run.
TEST(CommandLine, HelpAndUnknownSwitchesEndTheRun) {
    wtest::LoadWizard({}, {}, false);
    struct {
        const char* line;
        bool ends;
        int code;
        const char* shown;  // the message box's text; null: none
    } cases[] = {
        {"/?", true, 0, GetListString(ListMessages, MessageSwitches)},
        {"/S /?", true, 0, GetListString(ListMessages, MessageSwitches)},
        {"/S /FOO", true, 34, nullptr},
        {"/NOCANCEL /S", true, 34, nullptr},
        {"/Foo=1", true, 34, "Setup does not know the switch /Foo=1 on its command line. Setup has not changed anything; /? "
                             "lists the switches."},
        {"/S /LOG=C:\\x.log /NORESTART", false, 0, nullptr},
    };
    for (auto& c : cases) {
        vtest::g_questions.clear();
        vtest::g_answers.assign(c.shown ? 1 : 0, IDOK);
        CommandLine line;
        ParseCommandLine(c.line, &line);
        int code = -1;
        EXPECT_EQ(AnswerSwitches(line, &code), c.ends) << c.line;
        if (c.ends) {
            EXPECT_EQ(code, c.code) << c.line;
        }
        ASSERT_EQ(vtest::g_questions.size(), c.shown ? 1u : 0u) << c.line;
        if (c.shown) {
            EXPECT_EQ(vtest::g_questions[0].text, c.shown) << c.line;
        }
    }
    EXPECT_NE(std::string(GetListString(ListMessages, MessageSwitches)).find("/NORESTART"), std::string::npos);
    wtest::UnloadWizard();
}

TEST(CommandLine, LongDirectoryIsCutToAPathBuffer) {
    std::string line = "/D=C:\\" + std::string(PathCapacity, 'x');
    CommandLine parsed;
    ParseCommandLine(line.c_str(), &parsed);
    EXPECT_EQ(std::strlen(parsed.directory), static_cast<size_t>(PathCapacity - 1));
    EXPECT_TRUE(parsed.directoryTooLong) << "a cut folder would be another folder";
    line = "/D=C:\\" + std::string(PathUnits - 2, 'x');  // one unit more than a Windows path holds
    ParseCommandLine(line.c_str(), &parsed);
    EXPECT_TRUE(parsed.directoryTooLong);
    ParseCommandLine("/D=C:\\x", &parsed);
    EXPECT_FALSE(parsed.directoryTooLong);
}

// A folder may be installed into when it is a full path that the system takes as it is meant,
// and not a folder of the system or the shell itself.
TEST(InstallFolder, FullPathsBelowTheSystemsFolders) {
    char windows[MAX_PATH], system[MAX_PATH], shell[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    GetSystemDirectoryA(system, MAX_PATH);
    std::string programFiles;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE, &key) == 0) {
        char value[MAX_PATH] = "";
        // One byte less than the zeroed buffer, so the value ends in a NUL even if the registry
        // data comes without one.
        DWORD size = sizeof value - 1;
        RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        programFiles = value;
        RegCloseKey(key);
    }
    ASSERT_FALSE(programFiles.empty());
    // Returns a copy, because the next call overwrites the shared `shell` buffer.
    auto shellFolder = [&](int csidl) {
        EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, shell, csidl, FALSE));
        return std::string(shell);
    };
    const std::string desktop = shellFolder(CSIDL_DESKTOPDIRECTORY), startup = shellFolder(CSIDL_STARTUP);
    const std::string documents = shellFolder(CSIDL_PERSONAL);
    const std::string profile = shellFolder(CSIDL_PROFILE), users = profile.substr(0, profile.rfind('\\'));
    // An empty `canonical` means accepted, with the text left uncompared. Null means refused, and
    // other texts must match exactly.
    struct Case {
        std::string path;
        const char* canonical;  // null: refused
    } cases[] = {
        {"C:\\Apps\\Hello", "C:\\Apps\\Hello"},
        {"c:\\Apps\\Hello\\", "c:\\Apps\\Hello"},
        {"C:\\Apps\\..\\Hello", "C:\\Hello"},
        {"C:\\Apps/Hello", "C:\\Apps\\Hello"},
        {"C:\\a b\\\xE9t\xE9", "C:\\a b\\\xE9t\xE9"},  // Windows-1252 letters are names
        {programFiles + "\\Hello", ""},
        {desktop + "\\Hello", ""},
        {"", nullptr},
        {"Hello", nullptr},
        {"\\Hello", nullptr},
        {"C:Hello", nullptr},
        {"C:\\", nullptr},
        {"C:\\a?b", nullptr},  // what a name outside the ANSI code page becomes
        {"C:\\a*b", nullptr},
        {"C:\\CON", nullptr},
        {"C:\\Apps\\nul.txt", nullptr},
        {"C:\\" + std::string(300, 'x'), nullptr},
        {windows, nullptr},
        {std::string(windows) + "\\", nullptr},
        {system, nullptr},
        {programFiles, nullptr},
        {desktop, nullptr},
        {startup, nullptr},
        {documents, nullptr},
        {users, nullptr},
        // A 64-bit system's own folders, as a 32-bit program under the test prefix sees them.
        {std::string(windows) + "\\SysWOW64", nullptr},
        {"C:\\Program Files", nullptr},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that a refusal which leaves the buffer untouched is noticed: a
        // refused folder must give an empty string.
        char canonical[MAX_PATH] = "junk";
        bool accepted = CheckInstallFolder(c.path.c_str(), canonical);
        EXPECT_EQ(accepted, c.canonical != nullptr) << c.path;
        if (c.canonical && c.canonical[0]) {
            EXPECT_STREQ(canonical, c.canonical) << c.path;
        }
        if (!c.canonical) {
            EXPECT_STREQ(canonical, "") << c.path;
        }
    }
}

TEST(FolderMacros, ExpandToTheSystemsFolders) {
    char windows[MAX_PATH], system[MAX_PATH], programs[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    GetSystemDirectoryA(system, MAX_PATH);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key), 0);
    DWORD size = sizeof programs;
    RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(programs), &size);
    RegCloseKey(key);
    struct { const char* text; std::string expected; } cases[] = {
        {"#Program Files#\\Hello", std::string(programs) + "\\Hello"},
        {"#program files#\\Hello\\Sub", std::string(programs) + "\\Hello\\Sub"},
        {"#Windows#", windows},
        {"#WINDOWS#\\Fonts", std::string(windows) + "\\Fonts"},
        {"#System#Extra", std::string(system) + "\\Extra"},
        {"C:\\Plain", "C:\\Plain"},
        {"#Program", "#Program"},
        {"", ""},
    };
    char out[PathCapacity];
    for (auto& c : cases) {
        ExpandFolderMacros(c.text, out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
    std::string tooLong = "#Windows#\\" + std::string(300, 'y');
    ExpandFolderMacros(tooLong.c_str(), out);
    EXPECT_STREQ(out, "");

    // A 64-bit product's: the 64-bit Program Files, the 64-bit system folder as this process
    // reaches it, and the 32-bit folders by their own macros.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ | KEY_WOW64_64KEY, &key), 0);
    char programs64[MAX_PATH] = {};
    size = sizeof programs64;
    RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(programs64), &size);
    RegCloseKey(key);
    ASSERT_STRNE(programs64, programs);
    struct { const char* text; std::string expected; } wide[] = {
        {"#Program Files#\\Hello", std::string(programs64) + "\\Hello"},
        {"#Program Files (x86)#\\Hello", std::string(programs) + "\\Hello"},
        {"#System#\\Extra", std::string(windows) + "\\Sysnative\\Extra"},
        {"#syswow64#\\Extra", std::string(windows) + "\\SysWOW64\\Extra"},
        {"#Windows#", windows},
    };
    g_state.optionFlags = OptionX64;
    for (auto& c : wide) {
        ExpandFolderMacros(c.text, out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
    g_state.optionFlags = 0;
}

// A block gets exactly its table length, from exactly its stored bytes, or nothing usable.
TEST(LoadStoredBlock, BlocksGetExactlyTheirLengthOrAreRefused) {
    // 70000 does not fit in 16 bits, so the second text also shows that lengths beyond 65535
    // survive.
    Bytes text(3000), wide(70000, 'b');
    // Squares give bytes that vary: i = 10 gives 100 >> 3 = 12, and i = 60 gives 450, which is 194
    // as a byte.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * i >> 3);
    // A compressed block is a 4-byte length followed by the stream. The length is passed in
    // separately from the data so that a case can state a wrong one.
    auto packed = [](const Bytes& data, uint32_t stated, uint8_t method) {
        Bytes b(4);
        WriteU32(b.data(), stated);
        Bytes stream = PackWith(method, data.data(), data.size());
        b.insert(b.end(), stream.begin(), stream.end());
        return b;
    };
    Bytes cut = packed(text, 3000, CompressionDeflate);
    // Only the end of the stream goes: the length in front still says 3000.
    cut.resize(cut.size() - 20);
    // In the unsound rows the table's length and the one stated in the block agree, for example
    // 3001 and 3001 over 3000 real bytes. Only unpacking the stream can then show the fault.
    struct Case {
        const char* name;
        Bytes stored;
        bool compressed;
        uint8_t method;
        uint32_t length;
        bool sound;
    } cases[] = {
        {"stored as it is", text, false, CompressionDeflate, 3000, true},
        {"deflate", packed(text, 3000, CompressionDeflate), true, CompressionDeflate, 3000, true},
        {"lzma", packed(wide, 70000, CompressionLzma), true, CompressionLzma, 70000, true},
        {"stream holds less than the length", packed(text, 3001, CompressionDeflate), true, CompressionDeflate, 3001, false},
        {"stream holds more than the length", packed(text, 2999, CompressionDeflate), true, CompressionDeflate, 2999, false},
        {"stream cut off", cut, true, CompressionDeflate, 3000, false},
        {"not deflate at all", {0xD0, 0x07, 0, 0, 0x07, 0xFF, 0xFF, 0xFF}, true, CompressionDeflate, 2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockInfo b = {1, uint8_t(c.compressed ? BlockCompressed : 0), uint32_t(c.stored.size()), 0, c.length, 0};
        // Starts as null because FreeBuffer below runs after refusals too, when there may be no
        // block.
        uint8_t* block = nullptr;
        const UnpackResult r = LoadStoredBlock(c.stored.data(), b, c.method, &block);
        if (c.sound) {
            ASSERT_EQ(r, UnpackOk);
            // The block has to come from the process heap with exactly the table's length, not a
            // rounded or larger size.
            EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), c.length);
            EXPECT_EQ(Bytes(block, block + c.length), c.method == CompressionLzma ? wide : text);
        } else {
            EXPECT_NE(r, UnpackOk);
        }
        FreeBuffer(&block);
    }
}

// The default button's place among the buttons picks the answer: Yes/No/Cancel with the third as
// default gives Cancel. OK/Cancel departs from this, for it gives Cancel although OK is the
// default.
TEST(SilentInstall, QuestionsTakeTheirDefaultButton) {
    struct { UINT style; int answer; } cases[] = {
        {MB_OK | MB_ICONINFORMATION, IDOK},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},  // replacing a newer file: No
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_OKCANCEL | MB_ICONINFORMATION, IDCANCEL},  // the disk prompt: nobody can insert a disk
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY},     // no fourth button: the first
    };
    for (auto& c : cases) EXPECT_EQ(SilentAnswer(nullptr, "", "", c.style), c.answer) << c.style;
}

// --- Loading the install data -----------------------------------------------------------------

class Loader : public ::testing::Test {
protected:
    vtest::ScratchFolder scratch;
    std::string path = scratch / "varnel-loader-test.exe";
    Bytes engine = Bytes(2048, 0x90);
    InstallDataFields fields;
    uint32_t dataOffset = 0;
    char why[200] = {};

    void SetUp() override {
        static const uint8_t record[24] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};
        std::memcpy(engine.data() + 100, record, sizeof record);
        fields = InstallDataFields();
        fields.checksumKey = 0x1234;
        fields.optionFlags = 0x03;
        fields.dirRegRoot = 2;
        Bytes list;
        FileEntryFields f;
        f.strings[0] = "hello.exe";
        AppendFileEntry(list, f, fields.checksumKey);
        fields.fileCount = 1;
        for (int i = 0; i < 9; ++i)
            fields.blocks.push_back({static_cast<uint16_t>(BlockStringList0 + i), MakeStringList({"title " + std::to_string(i), "x"})});
        fields.blocks.push_back({BlockDialogTemplates, builder::MakeDefaultTemplates({})});
        fields.blocks.push_back({BlockFileList, list});
        fields.blocks.push_back({BlockDirRegKey, {'K', 'e', 'y', 0}});
        fields.blocks.push_back({BlockProductTexts, MakeStringList({"#Windows#\\Hello", "Hello", "https://example.com"})});
        ResetInstallState();
    }
    void TearDown() override {
        ReleaseLoadedData();
        FreeBuffer(&g_state.fileList);
    }
    // Writes the setup; `damage` may change its bytes first (offsets from the install data).
    void Write(void (*damage)(Bytes&, uint32_t) = nullptr) {
        std::vector<Bytes> files = LayOutSetup(engine, fields, Bytes{});
        dataOffset = static_cast<uint32_t>(engine.size());
        if (damage) damage(files[0], dataOffset);
        vtest::WriteBytes(path, files[0]);
    }
    bool Load() { return LoadInstallData(path.c_str(), dataOffset, why, sizeof why); }
    // Position (from the start of the file) of block `id`.
    static uint32_t BlockPosition(const Bytes& file, uint32_t dataOffset, uint16_t id) {
        uint16_t count = ReadU16(file.data() + dataOffset + 34);
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t* h = file.data() + dataOffset + 40 + BlockHeaderSize * i;
            if (ReadU16(h) == id) return dataOffset + ReadU32(h + 8);
        }
        return 0;
    }
};

TEST_F(Loader, SoundDataFillsTheInstallState) {
    Write();
    ASSERT_TRUE(Load()) << why;
    InstallState& s = g_state;
    EXPECT_EQ(s.checksumKey, 0x1234u);
    EXPECT_EQ(s.optionFlags, 0x03u);
    EXPECT_EQ(s.dirRegRoot, 2u);
    EXPECT_EQ(s.fileCount, 1u);
    EXPECT_STREQ(EntryString(s.fileList, 0), "hello.exe");
    EXPECT_STREQ(GetListString(s.stringLists, 8, 0), "title 8");
    EXPECT_STREQ(s.dirRegKey, "Key");
    // The fixture stores no block for the INI file, and an absent block must leave its pointer
    // null.
    EXPECT_EQ(s.dirIniFile, nullptr);
    EXPECT_STREQ(s.uninstallName, "Hello");
    EXPECT_EQ(s.templateBlockSize, builder::MakeDefaultTemplates({}).size());
    EXPECT_STREQ(s.dataFilePath, path.c_str());
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    // The stored text is "#Windows#\Hello", so loading has to expand the macro as well.
    EXPECT_EQ(std::string(s.installDir), std::string(windows) + "\\Hello");
    EXPECT_GT(s.fileDataOffset, dataOffset);
}

// Replaces block `id` of the fixture's setup by `data`.
static void ReplaceBlock(InstallDataFields& fields, uint16_t id, const Bytes& data) {
    // Erasing gives the next position, so the loop steps on only past blocks it keeps. The new
    // block goes to the end, where callers reach it through back(). An id that was not there is
    // simply added.
    for (auto it = fields.blocks.begin(); it != fields.blocks.end();) it = it->id == id ? fields.blocks.erase(it) : it + 1;
    fields.blocks.push_back({id, data});
}

// Every block reaches its own field of the install state, stored or packed with either method.
TEST_F(Loader, EveryBlockLandsInItsField) {
    // 14 bytes of file header, 40 of info header and one pixel row, whose 3 bytes are padded to 4:
    // 58 in all.
    Bytes picture(14 + 40 + 4, 0);  // a 1x1 BMP of 24 bits
    // The pixels start at 14 + 40 = 54, the info header states its own size of 40, and width and
    // height are 1.
    picture[0] = 'B', picture[1] = 'M', picture[10] = 54, picture[14] = 40, picture[18] = 1, picture[22] = 1;
    picture[26] = 1, picture[28] = 24;
    RegistryEntryFields value;
    value.key = "Software\\Hello";
    value.name = "Path";
    value.data = {'x'};
    IniEntryFields ini;
    ini.file = "hello.ini", ini.section = "s", ini.key = "k", ini.value = "v";
    InstallState& s = g_state;
    struct {
        uint16_t id;
        Bytes data;
        // The address of the field, not its value: it is taken before loading and read afterwards.
        // It holds for both rounds because g_state is one global object.
        const void* const* field;
    } blocks[] = {
        {BlockDirRegKey, {'K', 0}, reinterpret_cast<const void* const*>(&s.dirRegKey)},
        {BlockDirRegValue, {'V', 0}, reinterpret_cast<const void* const*>(&s.dirRegValue)},
        {BlockDirIniFile, {'F', 0}, reinterpret_cast<const void* const*>(&s.dirIniFile)},
        {BlockDirIniSection, {'S', 0}, reinterpret_cast<const void* const*>(&s.dirIniSection)},
        {BlockDirIniKey, {'I', 0}, reinterpret_cast<const void* const*>(&s.dirIniKey)},
        {BlockFramePicture, picture, reinterpret_cast<const void* const*>(&s.framePicture)},
        {BlockBackground1, {1, 2, 3, 4}, reinterpret_cast<const void* const*>(&s.backgroundData1)},
        {BlockBackground2, {5, 6, 7, 8}, reinterpret_cast<const void* const*>(&s.backgroundData2)},
        {BlockStringList9, MakeStringList({"license"}), reinterpret_cast<const void* const*>(&s.stringLists[9])},
        {BlockLicenseText, {'L', 0}, reinterpret_cast<const void* const*>(&s.licenseText)},
        {BlockRegistryEntries, MakeRegistryEntries({value}), reinterpret_cast<const void* const*>(&s.registryEntries)},
        {BlockIniEntries, MakeIniEntries({ini}), reinterpret_cast<const void* const*>(&s.iniEntries)},
        {BlockCopyBatch, {9, 0, 0, 0}, reinterpret_cast<const void* const*>(&s.copyBatchBlock)},
    };
    for (uint8_t method : {CompressionDeflate, CompressionLzma}) {
        // The second method needs fresh fields. In the first round this only repeats what the
        // fixture has done.
        SetUp();
        fields.compressionMethod = method;
        Bytes list;
        FileEntryFields f;
        // The file's entry names the same method as the whole setup, so the list is built again
        // for each round.
        f.method = method;
        f.strings[0] = "hello.exe";
        AppendFileEntry(list, f, fields.checksumKey);
        ReplaceBlock(fields, BlockFileList, list);
        for (auto& b : blocks) {
            ReplaceBlock(fields, b.id, b.data);
            // Even ids are packed and odd ones stored as they are, so one setup holds both forms.
            // back() is the block just replaced.
            fields.blocks.back().compress = b.id % 2 == 0;
        }
        // The fixture's blocks too, each kept in its field.
        for (int list = 0; list < 9; ++list) fields.blocks[list].compress = list % 2 == 0;
        Write();
        ASSERT_TRUE(Load()) << why;
        for (auto& b : blocks) {
            ASSERT_NE(*b.field, nullptr) << b.id;
            // Compares with the bytes before packing, so a block that was stored packed must
            // arrive unpacked.
            EXPECT_EQ(std::memcmp(*b.field, b.data.data(), b.data.size()), 0) << b.id;
        }
        for (int list = 0; list < 9; ++list)
            EXPECT_STREQ(GetListString(s.stringLists, list, 0), ("title " + std::to_string(list)).c_str()) << list;
        const Bytes templates = builder::MakeDefaultTemplates({});
        EXPECT_EQ(std::memcmp(s.dialogTemplates, templates.data(), templates.size()), 0);
        EXPECT_STREQ(EntryString(s.fileList, 0), "hello.exe");
        EXPECT_STREQ(StringListText(s.extraDataBlock, ProductUninstallName), "Hello");
        // Rows 10 and 11 of the table are the registry and INI entries. A row put in before them
        // shifts these numbers.
        EXPECT_EQ(s.registryEntriesLength, blocks[10].data.size());
        EXPECT_EQ(s.iniEntriesLength, blocks[11].data.size());
        EXPECT_EQ(s.compressionMethod, method);
        ReleaseLoadedData();
        FreeBuffer(&g_state.fileList);
    }
}

// Gives every block of the damaged setup its new checksum, and the table too: the damage is
// then found only by the checks after the checksums.
static void Reseal(Bytes& f, uint32_t at) {
    uint32_t headerSize = ReadU16(f.data() + at + 6), count = ReadU16(f.data() + at + 34);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* h = f.data() + at + headerSize + BlockHeaderSize * i;
        // The checksum covers the bytes as stored, packed or not. It lies in the table, so the
        // blocks must be done before the table's own sum is taken.
        WriteU32(h + 16, ChecksumBlock(f.data() + at + ReadU32(h + 8), ReadU32(h + 4), 0));
    }
    // The sum takes the first 36 header bytes and goes on from that value over the table. Its own
    // field at 36 lies between the two and is left out.
    uint32_t sum = ChecksumBlock(f.data() + at, 36, 0);
    WriteU32(f.data() + at + 36, ChecksumBlock(f.data() + at + headerSize, count * BlockHeaderSize, sum));
}

// Each refusal names the check that failed, by the code that varnel verify gives it too.
TEST_F(Loader, DamagedDataIsRefusedNamingTheCheck) {
    struct Case {
        const char* name;
        void (*damage)(Bytes&, uint32_t);
        const char* check;
    } cases[] = {
        {"header byte", [](Bytes& f, uint32_t at) { f[at + 8] ^= 1; }, "check 1.07"},
        {"block table byte", [](Bytes& f, uint32_t at) { f[at + 45] ^= 0x10; }, "check 1.07"},
        {"cut inside the blocks", [](Bytes& f, uint32_t at) { f.resize(at + 300); }, "check 1.09"},
        {"cut inside the header", [](Bytes& f, uint32_t at) { f.resize(at + 20); }, "check 1.01"},
        {"cut at the install data", [](Bytes& f, uint32_t at) { f.resize(at); }, "check 1.01"},
        {"block's stored bytes",
         [](Bytes& f, uint32_t at) { f[BlockPosition(f, at, BlockStringList0 + 6) + 5] ^= 1; }, "check 1.21"},
        {"compressed block stating another length",
         [](Bytes& f, uint32_t at) {
             // The first four bytes of a packed block state its unpacked length. Raising that by
             // one makes it differ from the table's length, which stays as it was.
             uint32_t p = BlockPosition(f, at, BlockStringList0 + 6);
             WriteU32(f.data() + p, ReadU32(f.data() + p) + 1);
             Reseal(f, at);
         },
         "check 1.29"},
        {"deflate stream damaged",
         [](Bytes& f, uint32_t at) {
             uint32_t p = BlockPosition(f, at, BlockDialogTemplates);
             // Starts at 4 to keep the stated length intact. It still agrees with the table, so
             // the fault shows only when the stream is unpacked.
             for (int i = 4; i < 20; ++i) f[p + i] ^= 0x5A;
             Reseal(f, at);
         },
         "check 1.30"},
        {"file data count beyond the file",
         [](Bytes& f, uint32_t at) {
             // This offset counts from the start of the file, unlike those in the block table. The
             // count written there is the size of the whole file, more than can follow it. No new
             // checksums are needed, as the header and the blocks stay unchanged.
             uint32_t data = ReadU32(f.data() + at + 12);
             WriteU32(f.data() + data, static_cast<uint32_t>(f.size()));
         },
         "check 1.31"},
    };
    for (auto& c : cases) {
        ResetInstallState();
        Write(c.damage);
        // Emptied so that the reason left by the previous case cannot pass for this one's.
        why[0] = 0;
        EXPECT_FALSE(Load()) << c.name;
        EXPECT_NE(std::string(why).find(c.check), std::string::npos) << c.name << ": " << why;
        ReleaseLoadedData();
        FreeBuffer(&g_state.fileList);
    }
}

// The writer gives these blocks correct checksums, so only a look at their contents can refuse
// them. The first case counts 5 texts (05 00) but holds just "a".
TEST_F(Loader, BlocksThatDoNotHoldWhatTheyShouldAreRefused) {
    struct Case {
        const char* name;
        uint16_t id;
        Bytes data;
    } cases[] = {
        {"text list count beyond its texts", BlockStringList0 + 2, {5, 0, 'a', 0}},
        {"registry key without its NUL", BlockDirRegValue, {'a', 'b'}},
        {"picture that is no BMP", BlockFramePicture, Bytes(100, 'x')},
        {"background colour cut off", BlockBackground1, {1, 2}},
        {"template offsets outside the block", BlockDialogTemplates, Bytes(64, 0xEE)},
    };
    for (auto& c : cases) {
        SetUp();
        for (auto it = fields.blocks.begin(); it != fields.blocks.end();)
            it = it->id == c.id ? fields.blocks.erase(it) : it + 1;
        fields.blocks.push_back({c.id, c.data});
        Write();
        EXPECT_FALSE(Load()) << c.name;
        // The message must give the block's number, which tells which of the many blocks was at
        // fault.
        EXPECT_NE(std::string(why).find("block " + std::to_string(c.id)), std::string::npos) << c.name << ": " << why;
        ReleaseLoadedData();
        FreeBuffer(&g_state.fileList);
    }
}

TEST_F(Loader, AFlippedByteInAnyBlockIsRefusedNamingTheBlock) {
    for (const StoredBlock& block : fields.blocks) {
        // Static, because the lambda below must turn into a plain function pointer and so cannot
        // capture a local. It is set anew for each block before Write runs.
        static uint16_t id;
        id = block.id;
        Write([](Bytes& f, uint32_t at) {
            // The middle byte of the block's stored bytes.
            uint16_t count = ReadU16(f.data() + at + 34);
            for (uint16_t i = 0; i < count; ++i) {
                const uint8_t* h = f.data() + at + 40 + BlockHeaderSize * i;
                // One bit changes in the middle: with 9 stored bytes it is byte 4. The checksum in
                // the table stays, so it no longer matches.
                if (ReadU16(h) == id) f[at + ReadU32(h + 8) + ReadU32(h + 4) / 2] ^= 0x01;
            }
        });
        ResetInstallState();
        EXPECT_FALSE(Load()) << id;
        // The check and its code are varnel verify's.
        EXPECT_NE(std::string(why).find("block " + std::to_string(id) + " is damaged (checksum"), std::string::npos)
            << id << ": " << why;
        EXPECT_NE(std::string(why).find("(check 1.21)"), std::string::npos) << id << ": " << why;
        ReleaseLoadedData();
        FreeBuffer(&g_state.fileList);
    }
}

// The names are checked while loading. Counting backslashes at the front would not be enough:
// "sub\..\..\x" goes one folder down and two up, and so ends one above its start.
TEST_F(Loader, NamesThatWouldLeaveTheirFoldersAreRefused) {
    struct Case {
        int string;
        const char* text;
    } cases[] = {
        {StringRelativeName, "..\\..\\..\\windows\\win.ini"},
        {StringRelativeName, "\\x"},
        {StringRelativeName, "/../x"},
        {StringRelativeName, "sub\\..\\..\\x"},
        {StringRelativeName, "x."},
        {StringRelativeName, "C:\\x"},
        {StringRelativeName, "x.txt:stream"},
        {StringRelativeName, "LPT1"},
        {StringShortcutName, "..\\..\\Startup\\evil"},
        {StringGroupName, "..\\..\\..\\Desktop"},
        {StringDesktopShortcutName, "..\\evil"},
    };
    for (auto& c : cases) {
        SetUp();
        Bytes list;
        FileEntryFields f;
        f.strings[0] = "hello.exe";
        f.strings[1] = f.strings[2] = "Hello";
        // Comes last, since the case may replace a name filled in just above. The other names stay
        // sound, so the refusal can only be about this one.
        f.strings[c.string] = c.text;
        AppendFileEntry(list, f, fields.checksumKey);
        ReplaceBlock(fields, BlockFileList, list);
        Write();
        EXPECT_FALSE(Load()) << c.text;
        EXPECT_NE(std::string(why).find("name " + std::to_string(c.string)), std::string::npos) << c.text << ": " << why;
        ReleaseLoadedData();
        FreeBuffer(&g_state.fileList);
    }
}

TEST_F(Loader, TextsTheEngineFormatsMustHoldJustItsConversions) {
    struct Case {
        int list, number;
        const char* text;
    } cases[] = {
        {6, 28, "Insert disk %s"},      // the disk prompt passes a number
        {6, 22, "%s is in use by %s"},  // the in-use question passes one text
        {6, 29, "%s %n"},                // the version question
        {6, 8, "%s%s%s%s"},              // a message that is formatted when it holds %s
        {2, 7, "%u MB"},                 // the directory page passes the size as a text
        {3, 2, "%d"},                    // the ready page passes the folder
        {5, 4, "%s: %s"},                // the finish page's error report
        {8, 6, "%x"},                    // the uninstaller's shared-file question
    };
    for (auto& c : cases) {
        SetUp();
        std::vector<std::string> texts;
        for (int n = 0; n < c.number; ++n) {
            TextFormat rule = FormatOf(c.list, n);
            texts.push_back(rule == TextFormat::OneString ? "%s" : rule == TextFormat::OneInteger ? "%u" : "");
        }
        texts.push_back(c.text);
        ReplaceBlock(fields, static_cast<uint16_t>(BlockStringList0 + c.list), MakeStringList(texts));
        Write();
        EXPECT_FALSE(Load()) << c.text;
        std::string expected = "text " + std::to_string(c.list) + "." + std::to_string(c.number);
        EXPECT_NE(std::string(why).find(expected), std::string::npos) << c.text << ": " << why;
        ReleaseLoadedData();
        FreeBuffer(&g_state.fileList);
    }
}

TEST_F(Loader, MissingFileAndMissingDataAreRefused) {
    Write();
    struct {
        const char* path;
        uint32_t dataOffset;
        const char* check;
    } cases[] = {{"C:\\no\\such\\setup.exe", 2048, "check 8.01"},
                 {path.c_str(), 0, "check 1.27"},  // the bare engine
                 {path.c_str(), 1u << 30, "check 1.28"}};
    // Calls the loader directly, because Load() uses the fixture's own path and offset. Offset 0
    // points at the engine's first bytes, and 1 << 30 lies far beyond the end of the small file.
    for (auto& c : cases) {
        EXPECT_FALSE(LoadInstallData(c.path, c.dataOffset, why, sizeof why)) << c.check;
        EXPECT_NE(std::string(why).find(c.check), std::string::npos) << why;
    }
}

// Where the setup has its wide name (on NT) it is opened by that alone: its name in the code
// page may reach no file (a folder the code page cannot name), and a wide name that reaches none
// is the damaged-file report's check 8.01.
TEST_F(Loader, TheSetupIsOpenedByItsWideName) {
    Write();
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, g_state.dataFileWide, PathUnits + 1);
    ASSERT_TRUE(LoadInstallData("C:\\?????\\setup.exe", dataOffset, why, sizeof why)) << why;
    EXPECT_STREQ(g_state.dataFilePath, "C:\\?????\\setup.exe");
    ReleaseLoadedData();
    FreeBuffer(&g_state.fileList);
    lstrcpyW(g_state.dataFileWide, L"C:\\no\\such\\setup.exe");
    EXPECT_FALSE(LoadInstallData(path.c_str(), dataOffset, why, sizeof why));
    EXPECT_NE(std::string(why).find("check 8.01"), std::string::npos) << why;
}

}  // namespace
