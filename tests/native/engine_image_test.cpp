// The engine stub as the builder receives it: the records it fills in must be found, once each,
// and it imports nothing but KERNEL32 and msvcrt (every other DLL it reaches is delay-loaded
// from the system folder, so none can be planted beside it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/signature.h"

using namespace varnel;

namespace {

std::vector<uint8_t> ReadImage(const std::string& name) {
    std::ifstream in(VARNEL_BIN_DIR "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names of the DLLs in a 32-bit PE image's import directory, in lower case; empty on any
// inconsistency (the test then fails on the first expectation).
std::vector<std::string> ImportedDlls(const std::vector<uint8_t>& image) {
    std::vector<std::string> names;
    auto u16 = [&](size_t at) -> uint32_t { return at + 2 <= image.size() ? ReadU16(image.data() + at) : 0; };
    auto u32 = [&](size_t at) -> uint32_t { return at + 4 <= image.size() ? ReadU32(image.data() + at) : 0; };
    size_t pe = u32(0x3C);
    if (u32(pe) != 0x00004550 || u16(pe + 24) != 0x10B) return names;  // "PE\0\0", PE32
    size_t sections = pe + 24 + u16(pe + 20);
    unsigned sectionCount = u16(pe + 6);
    auto fileOffset = [&](uint32_t rva) -> size_t {
        for (unsigned i = 0; i < sectionCount; ++i) {
            size_t h = sections + 40 * i;
            uint32_t va = u32(h + 12), size = std::max(u32(h + 8), u32(h + 16));
            if (rva >= va && rva < va + size) return rva - va + u32(h + 20);
        }
        return 0;
    };
    uint32_t importRva = u32(pe + 24 + 104);  // data directory 1
    size_t d = fileOffset(importRva);
    for (; d && d + 20 <= image.size() && u32(d + 12); d += 20) {
        size_t n = fileOffset(u32(d + 12));
        std::string name;
        while (n && n < image.size() && image[n]) name += static_cast<char>(std::tolower(image[n++]));
        names.push_back(name);
    }
    return names;
}

}  // namespace

TEST(EngineImage, ImportsOnlyKernel32AndMsvcrt) {
    for (const char* name : {"varnel-engine.exe"}) {
        std::vector<std::string> dlls = ImportedDlls(ReadImage(name));
        std::sort(dlls.begin(), dlls.end());
        EXPECT_EQ(dlls, (std::vector<std::string>{"kernel32.dll", "msvcrt.dll"})) << name;
    }
}

TEST(EngineImage, CarriesEachRecordExactlyOnce) {
    std::ifstream in(VARNEL_BIN_DIR "/varnel-engine.exe", std::ios::binary);
    ASSERT_TRUE(in) << "build the Windows target first: " VARNEL_BIN_DIR "/varnel-engine.exe";
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(CountSignatures(image.data(), image.size(), DataLocationId), 1u);
    EXPECT_EQ(CountSignatures(image.data(), image.size(), StubMarkerId), 1u);
    const uint8_t* location = FindSignature(image.data(), image.size(), DataLocationId);
    ASSERT_NE(location, nullptr);
    // The auxiliary record follows the data location record directly.
    EXPECT_EQ(FindSignature(image.data(), image.size(), AuxiliaryId), location + sizeof(DataLocationRecord));
    EXPECT_EQ(location[DataLocationModeWordOffset], 0xFF);
    EXPECT_EQ(location[DataLocationModeWordOffset + 1], 0xFF);
}
