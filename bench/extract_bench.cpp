// Extraction speed under Wine: a 64 MB file unpacked from a setup file with DecompressToFile and
// verified with ChecksumFile, against a plain ReadFile/WriteFile copy of the same 64 MB, in one run.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/decompressor.h"
#include "format/install_data_writer.h"
#include "format/signature.h"
#include "install/data_stream.h"
#include "win/checksum_file.h"
#include "win/file_io.h"
#include "win/install_state.h"

using namespace varnel;

// Builds a one-file setup in memory, writes it and the same content unpacked to a folder under the
// temp path, then times a copy and an extraction that each go from file to file. The extraction
// takes its input from g_state, so the data file path and offset must be set before
// BeginExtraction, after which g_state.dataFile is read. The counter readings t0, t1, tm and t2
// bound the copy, the unpacking and the checksum in that order.
static double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

static bool WriteAll(const std::string& path, const Bytes& b) {
    HANDLE h = FileCreate(path.c_str());
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = FileWrite(h, b.data(), static_cast<uint32_t>(b.size())) == FileOk;
    FileClose(h);
    return ok;
}

int main() {
    const uint32_t size = 64u << 20;
    // Half text-like runs, half noise: packs to roughly 60 %, as real program files do.
    Bytes content(size);
    uint32_t x = 12345;
    for (uint32_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Blocks of 4096 bytes alternate: i = 0 to 4095 takes the 13-character text, i = 4096 to
        // 8191 the top byte of x, since the low bits of such a generator repeat quickly.
        content[i] = (i / 4096) % 2 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>("setup engine "[i % 13]);
    }
    Bytes packed = DeflateRaw(content.data(), content.size(), 6);
    Bytes image(4096, 0x90);
    DataLocationRecord rec = {SignatureMagic, DataLocationId, 0, {0}, ModeOrdinary, 0};
    std::memcpy(image.data() + 100, &rec, sizeof rec);
    InstallDataFields fields;
    std::vector<Bytes> setup = LayOutSetup(image, fields, packed);

    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    std::string dir = std::string(tmp) + "varnel-bench";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string setupPath = dir + "\\SETUP.EXE", plainPath = dir + "\\plain.bin", outPath = dir + "\\out.$$A",
                copyPath = dir + "\\copy.bin";
    if (!WriteAll(setupPath, setup[0]) || !WriteAll(plainPath, content)) {
        std::printf("cannot write the bench files in %s\n", dir.c_str());
        return 1;
    }

    LARGE_INTEGER t0, t1, t2;
    // Plain copy.
    QueryPerformanceCounter(&t0);
    {
        HANDLE in = FileOpen(plainPath.c_str(), OpenRead), out = FileCreate(copyPath.c_str());
        static uint8_t buffer[64 * 1024];
        for (uint32_t n; (n = FileRead(in, buffer, sizeof buffer)) != 0;) FileWrite(out, buffer, n);
        FileClose(in);
        FileClose(out);
    }
    QueryPerformanceCounter(&t1);
    // Extraction and verification, as the per-file installation does it.
    std::strcpy(g_state.dataFilePath, setupPath.c_str());
    // With a 4096-byte image, this reads the u32 at offset 4108 of the setup file.
    g_state.fileDataOffset = ReadU32(setup[0].data() + image.size() + 12);
    if (!BeginExtraction()) return 1;
    HANDLE out = FileCreate(outPath.c_str());
    bool ok;
    {
        Decompressor unpacker;
        ok = unpacker.DecompressToFile(out, g_state.dataFile, {static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(content.size()), CompressionDeflate, FilterNone});
    }
    // The unpacker is already destroyed here, so its cleanup and this close both count as
    // unpacking time.
    FileClose(out);
    LARGE_INTEGER tm;
    QueryPerformanceCounter(&tm);
    HANDLE check = FileOpen(outPath.c_str(), OpenRead);
    // Summing the reopened file checks what was written out, not what the unpacker held in memory.
    uint32_t sum = ChecksumFile(check);
    FileClose(check);
    QueryPerformanceCounter(&t2);
    FileClose(g_state.dataFile);

    // The expected sum is computed after t2, so it costs the measured time nothing.
    bool verified = ok && sum == ChecksumBlock(content.data(), size, 0);
    double copy = Seconds(t0, t1), extract = Seconds(t1, t2);
    std::printf("packed %u of %u bytes (%.0f %%)\n", static_cast<unsigned>(packed.size()), size,
                100.0 * double(packed.size()) / size);
    std::printf("plain copy          %8.1f MB/s\n", 64 / copy);
    std::printf("extract + checksum  %8.1f MB/s  (%s)\n", 64 / extract, verified ? "verified" : "FAILED");
    std::printf("  of which unpacking %.3f s, checksum %.3f s\n", Seconds(t1, tm), Seconds(tm, t2));
    // A copy of 0.1 s against an extraction of 0.2 s gives 0.50.
    std::printf("extraction / copy   %8.2f  (target: at least 0.50)\n", copy / extract);
    for (const std::string& p : {setupPath, plainPath, outPath, copyPath}) DeleteFileA(p.c_str());
    // Only an empty folder can be removed, so the four files go first.
    RemoveDirectoryA(dir.c_str());
    return verified ? 0 : 1;
}
