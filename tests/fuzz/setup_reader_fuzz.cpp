// Fuzz entry for varnel's setup reader (inspect, verify, extract): any bytes after a real engine
// stub's records as a setup file. Open, the packed stream and every entry's unpacking may only
// refuse with std::runtime_error naming the fault; a std::bad_alloc or length_error means that an
// allocation followed a length from the file (the fuzzer's malloc limit also catches huge ones).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "builder/setup_reader.h"
#include "format/byte_order.h"
#include "format/signature.h"
#include "format/string_list.h"

namespace fs = std::filesystem;
using namespace varnel;
using namespace varnel::builder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path file = fs::temp_directory_path() / ("varnel-setup-fuzz-" + std::to_string(getpid()) + ".exe");
    // The input is the install data and what follows; a 64-byte stub in front carries the data
    // location record pointing at it.
    uint8_t stub[64] = {};
    WriteU16(stub, SignatureMagic);
    WriteU32(stub + 2, DataLocationId);
    WriteU32(stub + DataLocationDataOffsetOffset, sizeof stub);
    WriteU16(stub + DataLocationModeWordOffset, 0xFFFF);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(stub), sizeof stub);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        SetupFile setup = SetupFile::Open(file);
        for (int list = 0; list < StringListCount; ++list) setup.Text(list, 0);
        PackedStream stream = ReadPackedStream(setup);
        EntryUnpacker unpacker(setup, stream);
        for (const EntryView& e : setup.entries) {
            if (e.installMode == InstallExternal) continue;
            try {
                unpacker.UnpackTo(e, {});
            } catch (const std::runtime_error&) {
            }
        }
    } catch (const std::runtime_error& e) {
        if (!*e.what()) std::abort();
    }
    return 0;
}
