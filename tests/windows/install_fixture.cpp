/*
 * Builds small installs for the tests and runs the real extraction on them. ResetEngine clears the
 * global state and puts the scripted hooks in place; a TestInstall then packs its files, writes
 * them to a data file and points g_state at its own list. Begin and the steps read everything from
 * there. So the reset comes before the install is built, the object must outlive the steps, and
 * only one can be in use at a time.
 */
#include "install/data_stream.h"
#include "install_fixture.h"

#include <winver.h>

#include <cstdio>

#include "format/checksum.h"
#include "format/install_data.h"
#include "format/lzma_packer.h"
#include "install/install_file.h"
#include "win/file_io.h"
#include "win/hooks.h"
#include "wizard/wizard_state.h"

namespace vtest {

using namespace varnel;

// Read at each call of the hook, so a test may change the answer between two steps.
VersionLibraryAnswer g_versionLibrary;

static DWORD WINAPI ScriptedVerFindFile(DWORD flags, LPSTR fileName, LPSTR windowsDir, LPSTR appDir,
                                        LPSTR currentDir, PUINT currentLength, LPSTR destDir, PUINT destLength) {
    DWORD result = 0;
    if (g_versionLibrary.useReal) {
        result = VerFindFileA(flags, fileName, windowsDir, appDir, currentDir, currentLength, destDir, destLength);
    } else {
        lstrcpynA(currentDir, g_versionLibrary.currentDir.c_str(), *currentLength);
        lstrcpynA(destDir, g_versionLibrary.destinationDir.c_str(), *destLength);
    }
    // Added to the real library's answer as well, so a test can report a file in use without
    // scripting the folders.
    if (g_versionLibrary.inUse) result |= VFF_FILEINUSE;
    return result;
}

void InstallTestHooks() {
    // Comes first, so that the hooks set below are the ones that stay.
    UseTestHooks();
    g_hooks.verFindFile = ScriptedVerFindFile;
    g_hooks.getDiskFreeSpace = ScriptedDiskFreeSpace;
    g_versionLibrary = VersionLibraryAnswer{};
}

// g_state keeps a pointer into these bytes, so they must outlive the call that builds them.
static Bytes g_list6;

void SetMessageTexts(const std::vector<std::pair<int, std::string>>& texts) {
    // Numbers index these 40 slots directly and must lie between 0 and 39. Texts not given stay
    // empty; for a repeated number the last one wins.
    std::vector<std::string> all(40);
    all[0] = "Varnel test";
    for (auto& [number, text] : texts) all[number] = text;
    g_list6 = MakeStringList(all);
    g_state.stringLists[6] = g_list6.data();
}

void ResetEngine() {
    ResetInstallState();
    ResetWizardState();
    InstallTestHooks();
    SetMessageTexts({{22, "In use: %s"}, {29, "Newer: %s"}, {30, "Language: %s"}});
}

uint32_t Checksum(const std::string& contents) {
    return ChecksumBlock(contents.data(), static_cast<uint32_t>(contents.size()), 0);
}

TestInstall::TestInstall(const ScratchFolder& dir, std::vector<TestFile> files, const std::string& installDir,
                         bool keepFields, bool solid)
    : files_(std::move(files)) {
    Bytes stream, members;
    // Points into files_, which does not grow after this, so the pointer holds until the chunk's
    // size is stored.
    TestFile* first = nullptr;
    for (TestFile& f : files_) {
        if (!keepFields && f.fields.installMode != InstallExternal) {
            f.fields.checksum = Checksum(f.contents);
            f.fields.fileSize = static_cast<uint32_t>(f.contents.size());
        }
        if (solid && f.fields.installMode != InstallExternal && !(f.fields.flags & EntryUninstallLogFile)) {
            f.fields.method = CompressionLzma;
            if (!first) first = &f;
            members.insert(members.end(), f.contents.begin(), f.contents.end());
        } else if (f.fields.installMode != InstallExternal) {
            Bytes packed = f.contents.empty() ? Bytes{}
                                              : DeflateRaw(reinterpret_cast<const uint8_t*>(f.contents.data()),
                                                           f.contents.size());
            // A packed size set by the test survives with keepFields; 0 counts as not set.
            if (!keepFields || f.fields.packedSize == 0) f.fields.packedSize = static_cast<uint32_t>(packed.size());
            stream.insert(stream.end(), packed.begin(), packed.end());
        }
    }
    // The chunk is its unpacked length in 4 bytes, then the packed data. The first member carries
    // the size of both; if all members are empty, no chunk is written.
    if (first && !members.empty()) {
        PutU32(stream, static_cast<uint32_t>(members.size()));
        Bytes packed = PackWith(CompressionLzma, members.data(), members.size());
        stream.insert(stream.end(), packed.begin(), packed.end());
        first->fields.packedSize = static_cast<uint32_t>(4 + packed.size());
    }
    // Entries are written only now, when every size is known.
    for (const TestFile& f : files_) AppendFileEntry(list_, f.fields, TestChecksumKey);
    // The data file: a few bytes standing for the install data, then the file-data area.
    std::string data = "VRND-test-header";
    // The header is 16 bytes long: the stream's length lies at 16 and the stream itself starts at
    // 20.
    const uint32_t dataOffset = static_cast<uint32_t>(data.size());
    const uint32_t length = static_cast<uint32_t>(stream.size());
    data.append(reinterpret_cast<const char*>(&length), 4);
    data.append(stream.begin(), stream.end());
    const std::string dataPath = dir / "SETUP.EXE";
    WriteBytes(dataPath, data);

    g_state.fileList = reinterpret_cast<FileEntry*>(list_.data());
    g_state.fileCount = static_cast<uint32_t>(files_.size());
    g_state.checksumKey = TestChecksumKey;
    g_state.fileDataOffset = dataOffset;
    lstrcpynA(g_state.dataFilePath, dataPath.c_str(), MAX_PATH);
    lstrcpynA(g_state.installDir, installDir.c_str(), MAX_PATH);
    g_state.modeWord = 0xFFFF;
    if (solid) {
        g_state.optionFlags |= OptionSolid;
        g_state.solidSize = static_cast<uint32_t>(members.size());
        g_state.compressionMethod = CompressionLzma;
    }
}

// Closes the data file so that the next install can rewrite it, and drops the pointer to list_,
// which ends with this object.
TestInstall::~TestInstall() {
    if (g_state.dataFile != INVALID_HANDLE_VALUE) FileClose(g_state.dataFile);
    g_state.dataFile = INVALID_HANDLE_VALUE;
    g_state.fileList = nullptr;
    g_state.fileCount = 0;
}

// Walks from entry to entry, so `index` must be below the file count.
FileEntry* TestInstall::entry(int index) {
    FileEntry* e = g_state.fileList;
    for (int i = 0; i < index; ++i) e = NextEntry(e);
    return e;
}

bool TestInstall::Begin() { return BeginExtraction() == 1; }

// A failure ends the loop just as the end of the list does, so compare the number or look at
// installError. A large file can add several steps.
int TestInstall::RunAll() {
    int steps = 0;
    while (InstallNextFile()) ++steps;
    return steps;
}

}  // namespace vtest
