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

// The images the builder chooses from: a setup and an uninstall image per compression method.
const char* const AllImages[] = {"varnel-engine.exe", "varnel-engine-lzma.exe", "varnel-uninstall.exe",
                                 "varnel-uninstall-lzma.exe"};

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

// The image's size without its resource section (which the builder replaces with the
// product's icon, version and manifest); 0 when the image is no PE file.
size_t SizeWithoutResources(const std::vector<uint8_t>& image) {
    auto u16 = [&](size_t at) -> uint32_t { return at + 2 <= image.size() ? ReadU16(image.data() + at) : 0; };
    auto u32 = [&](size_t at) -> uint32_t { return at + 4 <= image.size() ? ReadU32(image.data() + at) : 0; };
    size_t pe = u32(0x3C);
    if (u32(pe) != 0x00004550) return 0;
    size_t size = image.size(), sections = pe + 24 + u16(pe + 20);
    for (unsigned i = 0; i < u16(pe + 6); ++i) {
        size_t h = sections + 40 * i;
        if (h + 8 <= image.size() && std::equal(image.begin() + h, image.begin() + h + 6, ".rsrc")) size -= u32(h + 16);
    }
    return size;
}

}  // namespace

// The stub travels with every product. The budgets catch what would add kilobytes at a stroke
// (a library's unused half linked in, zero-filled buffers given file space, start-up code of the
// C runtime); the goal is 56 KiB for the deflate image and 60 KiB for the lzma one, 48 KiB
// beyond that.
TEST(EngineImage, SetupImagesStayWithinTheirBudgets) {
    const struct {
        const char* name;
        size_t budget;
    } images[] = {{"varnel-engine.exe", 96 * 1024}, {"varnel-engine-lzma.exe", 100 * 1024}};
    for (const auto& i : images) {
        size_t size = SizeWithoutResources(ReadImage(i.name));
        EXPECT_GT(size, 0u) << i.name;
        EXPECT_LE(size, i.budget) << i.name;
    }
}

TEST(EngineImage, ImportsOnlyKernel32AndMsvcrt) {
    for (const char* name : AllImages) {
        std::vector<std::string> dlls = ImportedDlls(ReadImage(name));
        std::sort(dlls.begin(), dlls.end());
        EXPECT_EQ(dlls, (std::vector<std::string>{"kernel32.dll", "msvcrt.dll"})) << name;
    }
}

TEST(EngineImage, CarriesEachRecordExactlyOnce) {
    for (const char* name : AllImages) {
        std::vector<uint8_t> image = ReadImage(name);
        ASSERT_FALSE(image.empty()) << "build the Windows target first: " VARNEL_BIN_DIR "/" << name;
        EXPECT_EQ(CountSignatures(image.data(), image.size(), DataLocationId), 1u) << name;
        EXPECT_EQ(CountSignatures(image.data(), image.size(), StubMarkerId), 1u) << name;
        const uint8_t* location = FindSignature(image.data(), image.size(), DataLocationId);
        ASSERT_NE(location, nullptr) << name;
        // The auxiliary record follows the data location record directly.
        EXPECT_EQ(FindSignature(image.data(), image.size(), AuxiliaryId), location + sizeof(DataLocationRecord)) << name;
        EXPECT_EQ(location[DataLocationModeWordOffset], 0xFF) << name;
        EXPECT_EQ(location[DataLocationModeWordOffset + 1], 0xFF) << name;
    }
}

// The readers' failures come with codes only in the images: no reader text nor the code suffix
// of the texts, but the code's own message.
TEST(EngineImage, ReadersSayCodesInsteadOfTexts) {
    auto holds = [](const std::vector<uint8_t>& image, const std::string& text) {
        return std::search(image.begin(), image.end(), text.begin(), text.end()) != image.end();
    };
    for (const char* name : AllImages) {
        std::vector<uint8_t> image = ReadImage(name);
        ASSERT_FALSE(image.empty()) << name;
        EXPECT_TRUE(holds(image, "check %u.%02u failed at offset %u")) << name;
        for (const char* text :
             {" (check %u.%02u)", "block table is cut off", "unknown record tag", "file list: record"})
            EXPECT_FALSE(holds(image, text)) << name << ": " << text;
    }
}
