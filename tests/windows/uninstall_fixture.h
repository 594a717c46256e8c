// An "installed product" in the Wine prefix, as an installation would leave it, with the
// uninstall program and its log beside it (or, as earlier builds left it, in the program). Everything is created for real (files, registry
// values, an INI entry, a font added to the system, a self-registered module, shortcut files)
// under names unique to the test, and removed again by the destructor.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/install_data.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"

namespace uninstall_test {

using vtest::Bytes;
using vtest::DeleteKeyTree;
using vtest::Exists;
using vtest::KeyExists;
using vtest::ReadBytes;
using vtest::ReadDword;
using vtest::ReadString;
using vtest::ReadText;
using vtest::SetDword;
using vtest::SetString;
using vtest::TempFolder;
using vtest::WriteBytes;

std::string ShellPath(int csidl);  // a shell folder, without a trailing backslash
std::string WindowsFolder();
// True when the system's delayed file operations name `path` (case-insensitive).
bool PendingAtRestart(const std::string& path);
// Whether a copy of the uninstall program (_inst<n>.exe) waits for deletion at the restart.
bool PendingUninstallCopy();
// The uninstaller's private folders (VarnelUninstall<n>) in the temporary folder, by name.
std::vector<std::string> UninstallCopyFolders();

extern const char SharedDllsKey[];
extern const char FontsKey[];  // the key of the running platform (NT)
extern const char HelloMarkerKey[];

// An entry of the log; `inData` false: the uninstall data does not name it (an edited log).
struct LogFile {
    std::string folder, name;
    uint8_t flags;
    bool inData = true;
};
struct LogShortcut {
    std::string folder, link;
    bool inData = true;
};

class Product {
public:
    Product();
    ~Product();

    std::string root;        // a private folder under the temporary folder
    std::string installDir;  // root\App
    std::string program;     // installDir\UNINST.EXE
    std::string log;         // installDir\UNINST.DAT
    std::string programName = "UNINST.EXE";
    std::string uninstallKey;  // below HKLM
    std::string dirRegKey;     // below HKCU
    uint32_t dirRegRoot = 1;   // the install data's root index of dirRegKey (HKCU)
    std::string iniFile;       // full path
    std::string windowsDir;    // a folder of ours below the Windows directory (shared files)
    std::string groupFolder;   // Programs\<unique>
    std::vector<std::string> cleanup;  // further files to delete in the end

    std::vector<LogFile> files;
    std::vector<LogShortcut> shortcuts;
    std::vector<std::string> createdFolders;  // the CreatedFolderRecord, when not empty
    bool withUninstallKey = true;
    bool withDirValue = true;
    bool withIni = true;
    bool sealed = true;  // the chain ends with its checksum record, as the engine writes it
    bool logBeside = true;  // false: the log appended to the program, as earlier builds did
    // The registry and INI entries of the uninstall data (blocks 23 and 24) and the payloads
    // (count and entries) of the log's RegistryLogRecord and IniLogRecord; empty: none.
    Bytes registryBlock, iniBlock, registryLog, iniLog;
    uint16_t dataVersion = varnel::InstallDataVersion;  // an earlier one: the data names no files

    // A file in the installation directory (relative name), logged by the folder rule.
    std::string AddInstalled(const std::string& relative, uint8_t flags = 0, const std::string& content = "data");
    // A file with a full path, logged with its folder.
    std::string AddAbsolute(const std::string& path, uint8_t flags, const std::string& content = "data");
    // The registrations of an installation: uninstall key, directory value, INI entry.
    void Register();
    // The uninstall program: `image` with uninstall data and its UninstallDataRecord and slot;
    // the log, the chain of the logged entries, beside it (logBeside) or in its place. `chainEdit`
    // may damage the log's chain bytes (after their checksum) before they are written.
    void WriteProgram(const Bytes& image, void (*chainEdit)(Bytes& chain) = nullptr);
    Bytes Chain() const;
    // The uninstall data's file list: a record for each logged file and shortcut outside the
    // installation directory that `inData` keeps, as the builder writes it for the setup's files.
    Bytes DataFileList(uint32_t* count) const;
};

// An engine-like image: zero bytes holding one DataLocationRecord.
Bytes FakeEngineImage();

}  // namespace uninstall_test
