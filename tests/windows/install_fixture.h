// Shared pieces of the installation tests: the version library's scripted answers, and an
// install whose file list and data stream are written to a real data file.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "format/install_data_writer.h"
#include "tests/support/files.h"
#include "tests/support/hooks.h"
#include "tests/support/registry.h"
#include "win/install_state.h"

namespace vtest {

uint32_t Checksum(const std::string& contents);

// VerFindFileA as the tests want it: the real library's answer, or a given destination and
// current directory, with the in-use bit that Wine never sets.
struct VersionLibraryAnswer {
    bool useReal = true;
    std::string destinationDir, currentDir;
    bool inUse = false;
};
extern VersionLibraryAnswer g_versionLibrary;

// The test hooks (tests/support/hooks.h) with the scripted drive and version library.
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
// start-up and BeginExtraction leave it, with installDir = `installDir`. Each file is packed
// with deflate, or, `solid`, all but the uninstall program and external files in one solid
// stream of one chunk.
class TestInstall {
public:
    TestInstall(const ScratchFolder& dir, std::vector<TestFile> files, const std::string& installDir,
                bool keepFields = false, bool solid = false);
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

}  // namespace vtest
