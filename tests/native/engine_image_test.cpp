// The engine stub as the builder receives it: the records it fills in must be found, once each,
// and it imports nothing but KERNEL32 and msvcrt (every other DLL it reaches is delay-loaded
// from the system folder, so none can be planted beside it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/pe_image.h"
#include "format/pe_resources.h"
#include "format/signature.h"
#include "tests/support/whole_file.h"

using namespace varnel;

namespace {

// The images the builder chooses from: a setup and an uninstall image per compression method.
const char* const AllImages[] = {"varnel-engine.exe", "varnel-engine-lzma.exe", "varnel-uninstall.exe",
                                 "varnel-uninstall-lzma.exe"};

std::vector<uint8_t> ReadImage(const std::string& name) { return vtest::ReadWholeFile(VARNEL_BIN_DIR "/" + name); }

// The names of the DLLs in a 32-bit PE image's import directory, in lower case; empty on any
// inconsistency (the test then fails on the first expectation).
std::vector<std::string> ImportedDlls(const std::vector<uint8_t>& image) {
    std::vector<std::string> names;
    PeImage pe;
    if (ReadPeImage(image.data(), image.size(), &pe) != PeRead || pe.magic != PeMagic32) return names;
    PeImport import;
    for (uint32_t i = 0; ReadPeImport(pe, i, &import) == PeImportFound; ++i) {
        uint32_t at, length;
        if (!PeText(pe, import.name, &at, &length)) return {};
        std::string name(image.begin() + at, image.begin() + at + length);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(name);
    }
    return names;
}

// The image's size without its resource section (which the builder replaces with the
// product's icon, version and manifest); 0 when the image is no PE file.
size_t SizeWithoutResources(const std::vector<uint8_t>& image) {
    PeImage pe;
    if (ReadPeImage(image.data(), image.size(), &pe) != PeRead) return 0;
    size_t size = image.size();
    for (uint32_t i = 0; i < pe.sectionCount; ++i) {
        PeSection s = pe.Section(i);
        if (std::equal(image.begin() + s.header, image.begin() + s.header + 6, ".rsrc")) size -= s.rawSize;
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
    } images[] = {{"varnel-engine.exe", 98 * 1024}, {"varnel-engine-lzma.exe", 102 * 1024}};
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

// What cmake/trim-image.sh leaves after the link: the last section ends the file with no
// alignment block of zeros left in its raw data, the import lookup tables are gone (the loader
// reads the names from the address tables), and the checksum is that of the trimmed file.
TEST(EngineImage, IsTrimmedAfterTheLink) {
    for (const char* name : AllImages) {
        std::vector<uint8_t> image = ReadImage(name);
        PeImage pe;
        ASSERT_EQ(ReadPeImage(image.data(), image.size(), &pe), PeRead) << name;
        ASSERT_GT(pe.sectionCount, 0u) << name;
        PeSection last = pe.Section(pe.sectionCount - 1);
        ASSERT_TRUE(pe.InFile(last)) << name;
        EXPECT_EQ(last.rawPointer + last.rawSize, image.size()) << name;
        uint32_t alignment = pe.Optional(PeFileAlignment);
        ASSERT_GE(last.rawSize, alignment) << name;
        EXPECT_TRUE(std::any_of(image.end() - alignment, image.end(), [](uint8_t b) { return b != 0; })) << name;
        PeImport import;
        uint32_t i = 0;
        for (; ReadPeImport(pe, i, &import) == PeImportFound; ++i) EXPECT_EQ(import.lookupTable, 0u) << name;
        EXPECT_EQ(ReadPeImport(pe, i, &import), PeImportEnd) << name;
        EXPECT_EQ(StoredPeChecksum(image), ComputePeChecksum(image)) << name;
    }
}
