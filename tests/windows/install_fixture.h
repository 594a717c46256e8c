// Shared pieces of the installation tests: scratch folders, the hooks' scripted decisions, and
// an install whose file list and data stream are written to a real data file.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "data/install_state.h"
#include "format/install_data_writer.h"

namespace vtest {

using varnel::Bytes;

// A fresh folder under the prefix's temp directory, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

void RemoveTree(const std::string& path);
void WriteBytes(const std::string& path, const std::string& contents);
std::string ReadBytes(const std::string& path);  // "" when absent
bool Exists(const std::string& path);
uint32_t Checksum(const std::string& contents);

// A Windows path of a file of the build tree (Unix path under Wine's Z: drive).
std::string HostPath(const char* unixPath);

// Message boxes answered from a script; every question is recorded.
struct Question {
    std::string text;
    UINT style;
};
extern std::vector<Question> g_questions;
extern std::vector<int> g_answers;  // taken from the front; IDCANCEL when empty

// VerFindFileA as the tests want it: the real library's answer, or a given destination and
// current directory, with the in-use bit that Wine never sets.
struct VersionLibraryAnswer {
    bool useReal = true;
    std::string destinationDir, currentDir;
    bool inUse = false;
};
extern VersionLibraryAnswer g_versionLibrary;

// The drive as the tests want it: GetDiskFreeSpaceA answers with these.
struct DriveAnswer {
    DWORD sectorsPerCluster = 8, bytesPerSector = 512, freeClusters = 1000, totalClusters = 100000;
    bool fails = false;
};
extern DriveAnswer g_drive;

void InstallTestHooks();

// One file of a test install: its record and, for extracted files, its contents.
struct TestFile {
    varnel::FileEntryFields fields;
    std::string contents;
};

enum : uint32_t { TestChecksumKey = 0x5A3C96E1 };

// List 6 texts the tests use; their "%s" is the file name.
void SetMessageTexts(const std::vector<std::pair<int, std::string>>& texts);

// Builds the file list and the data stream of `files` (checksums and sizes filled in from the
// contents unless `keepFields`), writes the data file under `dir` and sets the install state as
// start-up and BeginExtraction leave it, with installDir = `installDir`.
class TestInstall {
public:
    TestInstall(const ScratchDir& dir, std::vector<TestFile> files, const std::string& installDir,
                bool keepFields = false);
    ~TestInstall();
    varnel::FileEntry* entry(int index);
    bool Begin();  // BeginExtraction
    int RunAll();  // InstallNextFile until it returns 0; the number of steps that returned 1

private:
    Bytes list_;
    std::vector<TestFile> files_;
};

// Resets the install state and the hooks, and keeps list 6 in place.
void ResetEngine();

// Registry values (32-bit view, as the engine sees them).
bool ReadDword(HKEY root, const char* key, const char* name, DWORD* value);
bool ReadText(HKEY root, const char* key, const char* name, std::string* value);
void DeleteValue(HKEY root, const char* key, const char* name);

}  // namespace vtest
