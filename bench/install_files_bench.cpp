// Per-file cost of the installation step under Wine: 1,000 files of 1 KB installed with
// InstallNextFile (resolve, unpack to .$$A, verify, delete-and-rename into place), against
// creating and writing the same files directly with CreateFileA/WriteFile, in one run.
#include <windows.h>

#include <cstdio>
#include <string>

#include "format/checksum.h"
#include "format/install_data_writer.h"
#include "install/data_stream.h"
#include "install/install_file.h"
#include "win/file_io.h"
#include "win/install_state.h"

using namespace varnel;

// Builds a file list and a stream of packed contents once, saves the stream as a data file and
// points g_state at both for every round. A round installs until InstallNextFile returns false,
// then writes the same contents directly into a second folder. The times of all rounds are added
// up, and both folders are emptied in between so that each round creates its files anew.
static double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

static void RemoveFiles(const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) DeleteFileA((dir + "\\f" + std::to_string(i) + ".dat").c_str());
    RemoveDirectoryA(dir.c_str());
}

int main() {
    const int count = 1000;
    const uint32_t size = 1024, key = 0x13572468;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "varnel-install-bench";
    const std::string engineDir = root + "\\engine", directDir = root + "\\direct";
    CreateDirectoryA(root.c_str(), nullptr);

    // Contents differ per file, so that every file is really unpacked and summed.
    std::vector<std::string> contents(count);
    Bytes list, stream;
    for (int i = 0; i < count; ++i) {
        std::string& c = contents[i];
        c.resize(size);
        uint32_t x = 2166136261u + i;
        // The literal has 12 characters, so the remainder reaches each of them but not the
        // terminating zero.
        for (uint32_t j = 0; j < size; ++j) c[j] = static_cast<char>("abcdefghij \n"[(x = x * 16777619u + j) % 12]);
        Bytes packed = DeflateRaw(reinterpret_cast<const uint8_t*>(c.data()), size);
        FileEntryFields f;
        f.checksum = ChecksumBlock(c.data(), size, 0);
        f.fileSize = size;
        f.packedSize = static_cast<uint32_t>(packed.size());
        f.strings[StringRelativeName] = "f" + std::to_string(i) + ".dat";
        AppendFileEntry(list, f, key);
        // The packed bytes must follow each other in the order of the list entries, as no entry is
        // given an offset here.
        stream.insert(stream.end(), packed.begin(), packed.end());
    }
    const std::string dataPath = root + "\\SETUP.DAT";
    HANDLE h = FileCreate(dataPath.c_str());
    const uint32_t streamLength = static_cast<uint32_t>(stream.size());
    // The stream is preceded by its length as a u32, the same layout that WriteOutputs in
    // builder/build.cpp gives a volume.
    FileWrite(h, &streamLength, 4);
    FileWrite(h, stream.data(), streamLength);
    FileClose(h);

    const int rounds = 3;
    double engineTime = 0, directTime = 0;
    for (int round = 0; round < rounds; ++round) {
        ResetInstallState();
        // This points into list's own buffer, so list must stay alive and unchanged through all
        // rounds.
        g_state.fileList = reinterpret_cast<FileEntry*>(list.data());
        g_state.fileCount = count;
        // Must be the key that AppendFileEntry was given for the entries.
        g_state.checksumKey = key;
        // No program image precedes the data in this file, so it starts at the first byte.
        g_state.fileDataOffset = 0;
        lstrcpynA(g_state.dataFilePath, dataPath.c_str(), MAX_PATH);
        lstrcpynA(g_state.installDir, engineDir.c_str(), MAX_PATH);
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        if (!BeginExtraction()) return std::printf("cannot open %s\n", dataPath.c_str()), 1;
        int done = 0;
        while (InstallNextFile()) ++done;
        FileClose(g_state.dataFile);
        QueryPerformanceCounter(&b);
        // The count catches a loop that ended too soon, and installError a failure that was
        // recorded on the way.
        if (done != count || g_state.installError) return std::printf("installed %d, error %u\n", done, g_state.installError), 1;
        engineTime += Seconds(a, b);

        QueryPerformanceCounter(&a);
        // Created inside the timed part, because nothing here creates engineDir and so the
        // engine's time includes that work too.
        CreateDirectoryA(directDir.c_str(), nullptr);
        for (int i = 0; i < count; ++i) {
            HANDLE f = CreateFileA((directDir + "\\f" + std::to_string(i) + ".dat").c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD n;
            WriteFile(f, contents[i].data(), size, &n, nullptr);
            CloseHandle(f);
        }
        QueryPerformanceCounter(&b);
        directTime += Seconds(a, b);
        RemoveFiles(engineDir, count);
        RemoveFiles(directDir, count);
    }
    DeleteFileA(dataPath.c_str());
    RemoveDirectoryA(root.c_str());
    // Seconds over all rounds become microseconds per file: 0.6 s for 3 rounds of 1,000 files is
    // 200 us.
    std::printf("InstallNextFile: %d files of %u bytes: %.1f us per file\n", count, size, 1e6 * engineTime / (rounds * count));
    std::printf("CreateFileA+WriteFile:                %.1f us per file\n", 1e6 * directTime / (rounds * count));
    std::printf("ratio %.2fx (target at most 3x)\n", engineTime / directTime);
    return 0;
}
