/*
 * Replaces the message box, the version library's search and the free-space query with scripted
 * versions, and builds small installs that the engine reads from a real file. A test calls
 * ResetEngine first, then constructs a TestInstall, which packs the files and points g_state at
 * its list, and then calls Begin before stepping with InstallNextFile or RunAll. The scripts and
 * the install state are globals, so only one TestInstall can be alive at a time. The remaining
 * helpers prepare and inspect files and registry values, mostly without reporting failures.
 */
#include "install_fixture.h"

#include <winver.h>

#include <cstdio>

#include "data/file_io.h"
#include "data/hooks.h"
#include "engine/install_file.h"
#include "format/checksum.h"

namespace vtest {

using namespace varnel;

std::vector<Question> g_questions;
std::vector<int> g_answers;
VersionLibraryAnswer g_versionLibrary;
DriveAnswer g_drive;

// The question is recorded before an answer is looked for, so one that the script did not foresee
// can still be examined, and no real box ever waits for a click.
static int WINAPI ScriptedMessageBox(HWND, LPCSTR text, LPCSTR, UINT style) {
    g_questions.push_back({text, style});
    if (g_answers.empty()) return IDCANCEL;
    int answer = g_answers.front();
    g_answers.erase(g_answers.begin());
    return answer;
}

// The lengths are read as buffer sizes, and longer folders are cut to fit with their NUL. They are
// not updated to the copied lengths.
static DWORD WINAPI ScriptedVerFindFile(DWORD flags, LPSTR fileName, LPSTR windowsDir, LPSTR appDir,
                                        LPSTR currentDir, PUINT currentLength, LPSTR destDir, PUINT destLength) {
    DWORD result = 0;
    if (g_versionLibrary.useReal) {
        result = VerFindFileA(flags, fileName, windowsDir, appDir, currentDir, currentLength, destDir, destLength);
    } else {
        lstrcpynA(currentDir, g_versionLibrary.currentDir.c_str(), *currentLength);
        lstrcpynA(destDir, g_versionLibrary.destinationDir.c_str(), *destLength);
    }
    // Added to the real library's answer as well, so a test can combine real folders with a file
    // in use.
    if (g_versionLibrary.inUse) result |= VFF_FILEINUSE;
    return result;
}

static BOOL WINAPI ScriptedDiskFreeSpace(LPCSTR, LPDWORD sectors, LPDWORD bytes, LPDWORD freeClusters,
                                         LPDWORD totalClusters) {
    if (g_drive.fails) return FALSE;
    *sectors = g_drive.sectorsPerCluster;
    *bytes = g_drive.bytesPerSector;
    *freeClusters = g_drive.freeClusters;
    *totalClusters = g_drive.totalClusters;
    return TRUE;
}

void InstallTestHooks() {
    g_hooks.messageBox = ScriptedMessageBox;
    g_hooks.verFindFile = ScriptedVerFindFile;
    g_hooks.getDiskFreeSpace = ScriptedDiskFreeSpace;
}

// Static because g_state keeps only a bare pointer to these bytes.
static Bytes g_list6;

// Replaces the whole list: numbers not given become empty texts, including those ResetEngine set.
// A number must be below 40, the size of the list. The pointer is stored again each time because
// the new bytes may lie elsewhere.
void SetMessageTexts(const std::vector<std::pair<int, std::string>>& texts) {
    std::vector<std::string> all(40);
    all[0] = "Varnel test";
    for (auto& [number, text] : texts) all[number] = text;
    g_list6 = MakeStringList(all);
    g_state.stringLists[6] = g_list6.data();
}

// The order matters: restoring the platform hooks after installing the test ones would undo them,
// and the texts go in last because they are stored in the state being reset.
void ResetEngine() {
    ResetInstallState();
    RestorePlatformHooks();
    InstallTestHooks();
    g_questions.clear();
    g_answers.clear();
    g_versionLibrary = VersionLibraryAnswer{};
    g_drive = DriveAnswer{};
    SetMessageTexts({{22, "In use: %s"}, {29, "Newer: %s"}, {30, "Language: %s"}});
}

ScratchDir::ScratchDir() {
    static int serial;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char name[MAX_PATH];
    wsprintfA(name, "%svarnel-%lu-%d", temp, GetCurrentProcessId(), ++serial);
    path_ = name;
    // Process ids are reused, so a run that was cut short may have left a folder of the same name.
    RemoveTree(path_);
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

// Works depth first, since RemoveDirectoryA takes only empty folders. A path that does not exist
// is passed over silently.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            // Following ".." would climb out of the tree and delete its surroundings. The continue
            // still reaches FindNextFileA in the loop condition.
            if (name == "." || name == "..") continue;
            std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                // DeleteFileA refuses read-only files.
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

void WriteBytes(const std::string& path, const std::string& contents) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD n = 0;
    if (!contents.empty()) WriteFile(h, contents.data(), static_cast<DWORD>(contents.size()), &n, nullptr);
    CloseHandle(h);
}

// Also returns "" for an empty file or one locked against reading; Exists tells a missing file
// apart.
std::string ReadBytes(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    std::string data(GetFileSize(h, nullptr), '\0');
    DWORD n = 0;
    if (!data.empty()) ReadFile(h, &data[0], static_cast<DWORD>(data.size()), &n, nullptr);
    CloseHandle(h);
    return data;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

uint32_t Checksum(const std::string& contents) {
    return ChecksumBlock(contents.data(), static_cast<uint32_t>(contents.size()), 0);
}

// For example, "/tmp/a.exe" becomes "Z:\tmp\a.exe".
std::string HostPath(const char* unixPath) {
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

TestInstall::TestInstall(const ScratchDir& dir, std::vector<TestFile> files, const std::string& installDir,
                         bool keepFields)
    : files_(std::move(files)) {
    Bytes stream;
    for (TestFile& f : files_) {
        // External entries have no data in the stream, so their fields stay as the test set them.
        if (!keepFields && f.fields.installMode != InstallExternal) {
            f.fields.checksum = Checksum(f.contents);
            f.fields.fileSize = static_cast<uint32_t>(f.contents.size());
        }
        if (f.fields.installMode != InstallExternal) {
            Bytes packed = f.contents.empty() ? Bytes{}
                                              : DeflateRaw(reinterpret_cast<const uint8_t*>(f.contents.data()),
                                                           f.contents.size());
            // With keepFields a nonzero packed size is left as given, while 0 is still replaced by
            // the real one.
            if (!keepFields || f.fields.packedSize == 0) f.fields.packedSize = static_cast<uint32_t>(packed.size());
            stream.insert(stream.end(), packed.begin(), packed.end());
        }
        AppendFileEntry(list_, f.fields, TestChecksumKey);
    }
    // The data file: a few bytes standing for the install data, then the file-data area.
    std::string data = "VRND-test-header";
    // The header text is 16 bytes long, so the offset is 16: the four length bytes lie at 16 to 19
    // and the packed data starts at 20.
    const uint32_t dataOffset = static_cast<uint32_t>(data.size());
    const uint32_t length = static_cast<uint32_t>(stream.size());
    data.append(reinterpret_cast<const char*>(&length), 4);
    data.append(stream.begin(), stream.end());
    const std::string dataPath = dir / "SETUP.EXE";
    WriteBytes(dataPath, data);

    // Taken only once the list is complete, since appending can move its bytes. The pointer is
    // valid as long as this object lives.
    g_state.fileList = reinterpret_cast<FileEntry*>(list_.data());
    g_state.fileCount = static_cast<uint32_t>(files_.size());
    g_state.checksumKey = TestChecksumKey;
    g_state.fileDataOffset = dataOffset;
    lstrcpynA(g_state.dataFilePath, dataPath.c_str(), MAX_PATH);
    lstrcpynA(g_state.installDir, installDir.c_str(), MAX_PATH);
    g_state.modeWord = 0xFFFF;
}

TestInstall::~TestInstall() {
    // The file has to be closed before the scratch folder goes, because Windows does not delete a
    // file held open without delete sharing.
    if (g_state.dataFile != INVALID_HANDLE_VALUE) FileClose(g_state.dataFile);
    g_state.dataFile = INVALID_HANDLE_VALUE;
    g_state.fileList = nullptr;
    g_state.fileCount = 0;
}

// Walks from record to record, so the index must be below the file count; nothing checks it.
FileEntry* TestInstall::entry(int index) {
    FileEntry* e = g_state.fileList;
    for (int i = 0; i < index; ++i) e = NextEntry(e);
    return e;
}

bool TestInstall::Begin() { return BeginExtraction() == 1; }

// Ends at a failure as well as at the end of the list: if the third of four files fails, the
// result is 2.
int TestInstall::RunAll() {
    int steps = 0;
    while (InstallNextFile()) ++steps;
    return steps;
}

static bool OpenKey(HKEY root, const char* key, REGSAM access, HKEY* out) {
    return RegOpenKeyExA(root, key, 0, access, out) == ERROR_SUCCESS;
}

// A missing key, a missing value and a value of another type all give false.
bool ReadDword(HKEY root, const char* key, const char* name, DWORD* value) {
    HKEY k;
    if (!OpenKey(root, key, KEY_READ, &k)) return false;
    DWORD type = 0, size = sizeof *value;
    LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS && type == REG_DWORD;
}

bool ReadText(HKEY root, const char* key, const char* name, std::string* value) {
    HKEY k;
    if (!OpenKey(root, key, KEY_READ, &k)) return false;
    char buffer[1024];
    DWORD type = 0, size = sizeof buffer;
    LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(k);
    // The check for size 0 must come before the last byte is looked at. "abc" is stored as 4 bytes
    // and gives 3 characters; text over 1024 bytes fails the query.
    if (r != ERROR_SUCCESS || type != REG_SZ || size == 0) return false;
    // The data length counts the NUL.
    if (buffer[size - 1] != 0) return false;
    *value = std::string(buffer, size - 1);
    return true;
}

// Leaves the key itself in place and ignores a missing key or value.
void DeleteValue(HKEY root, const char* key, const char* name) {
    HKEY k;
    if (!OpenKey(root, key, KEY_SET_VALUE, &k)) return;
    RegDeleteValueA(k, name);
    RegCloseKey(k);
}

}  // namespace vtest
