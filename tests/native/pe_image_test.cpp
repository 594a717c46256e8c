// The bounded PE reader over small images made here: RVAs map to the section's raw data and no
// further, damaged headers are told apart, and nothing is read outside the bytes (each image is
// read from a copy of its exact size, so the sanitizer catches a read past it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/pe_image.h"
#include "tests/native/pe_image.h"

using namespace varnel;
using varnel::testing_support::MinimalPeImage;

namespace {

using Bytes = std::vector<uint8_t>;

// Offsets in MinimalPeImage: PE header at 0x40, optional header at 0x58 (224 bytes), section
// table at 0x138; its one section at RVA 0x1000, raw data at 0x200 (0x200 bytes).
constexpr uint32_t Optional = 0x58, Directories = Optional + 96, SectionRva = 0x1000, SectionRaw = 0x200;

PeReadResult Read(const Bytes& bytes, PeImage* image) { return ReadPeImage(bytes.data(), bytes.size(), image); }

// An image whose section holds import descriptors for `dlls` and their names.
Bytes ImportingImage(const std::vector<std::string>& dlls) {
    Bytes content(20 * (dlls.size() + 1), 0);
    for (size_t i = 0; i < dlls.size(); ++i) {
        WriteU32(&content[20 * i], 0x1111);
        WriteU32(&content[20 * i + 12], SectionRva + static_cast<uint32_t>(content.size()));
        WriteU32(&content[20 * i + 16], 0x2222);
        content.insert(content.end(), dlls[i].begin(), dlls[i].end());
        content.push_back(0);
    }
    content.resize(0x200, 0);
    Bytes image = MinimalPeImage(content);
    WriteU32(&image[Directories + 8 * PeDirectoryImport], SectionRva);
    return image;
}

}  // namespace

TEST(PeImage, ReadsTheHeadersAndMapsRvasWithinTheRawData) {
    Bytes bytes = MinimalPeImage(Bytes(0x180, 1));
    PeImage image;
    ASSERT_EQ(Read(bytes, &image), PeRead);
    EXPECT_EQ(image.machine, PeMachineI386);
    EXPECT_EQ(image.magic, PeMagic32);
    EXPECT_EQ(image.sectionCount, 1u);
    EXPECT_EQ(image.directoryCount, 16u);
    EXPECT_EQ(image.Optional(PeFileAlignment), 0x200u);
    PeSection s = image.Section(0);
    EXPECT_EQ(s.virtualAddress, SectionRva);
    EXPECT_TRUE(image.InFile(s));

    const struct {
        uint32_t rva, length;
        bool found;
        uint32_t offset;
    } cases[] = {
        {SectionRva, 4, true, SectionRaw},
        {SectionRva + 0x17C, 4, true, SectionRaw + 0x17C},
        {SectionRva + 0x17C, 0x84, true, SectionRaw + 0x17C},  // to the end of the raw data
        {SectionRva + 0x17C, 0x85, false, 0},                   // one past it
        {SectionRva - 1, 1, false, 0},
        {SectionRva + 0x180, 1, false, 0},  // past the virtual size
        {0, 1, false, 0},
        {0xFFFFFFFFu, 2, false, 0},
    };
    for (const auto& c : cases) {
        uint32_t offset = 0;
        EXPECT_EQ(image.FileOffset(c.rva, c.length, &offset), c.found) << std::hex << c.rva << "+" << c.length;
        if (c.found) {
            EXPECT_EQ(offset, c.offset) << std::hex << c.rva;
        }
    }
    // The zero fill beyond the raw data is no part of the file.
    WriteU32(&bytes[0x138 + 8], 0x3000);
    ASSERT_EQ(Read(bytes, &image), PeRead);
    uint32_t offset, length;
    EXPECT_FALSE(image.RawSpan(SectionRva + 0x200, &offset, &length));
    ASSERT_TRUE(image.RawSpan(SectionRva + 0x100, &offset, &length));
    EXPECT_EQ(offset, SectionRaw + 0x100);
    EXPECT_EQ(length, 0x100u);
}

TEST(PeImage, TellsDamagedHeadersApart) {
    const Bytes good = MinimalPeImage({});
    const struct {
        const char* what;
        uint32_t at, value, width;
        PeReadResult result;
    } cases[] = {
        {"no MZ", 0, 'X', 1, PeNoMzHeader},
        {"PE header offset past the end", 0x3C, 0x10000, 4, PeNoPeHeader},
        {"PE header with no room for the file header", 0x3C, 0x400 - 23, 4, PeNoPeHeader},
        {"no PE signature", 0x40, 0x4551, 4, PeNoPeHeader},
        {"optional header past the end", Optional - 4, 0xFFFF, 2, PeOptionalHeaderCutOff},
        {"optional header too small for its directories", Optional - 4, 95, 2, PeOptionalHeaderCutOff},
        {"unknown magic", Optional, 0x107, 2, PeUnknownMagic},
        {"section table past the end", 0x46, 0x20, 2, PeSectionTableCutOff},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        if (c.width == 1) bad[c.at] = static_cast<uint8_t>(c.value);
        if (c.width == 2) WriteU16(&bad[c.at], static_cast<uint16_t>(c.value));
        if (c.width == 4) WriteU32(&bad[c.at], c.value);
        PeImage image;
        EXPECT_EQ(Read(bad, &image), c.result) << c.what;
    }
    // Cut off anywhere in the headers: never read, never read past the end.
    for (size_t size = 0; size < 0x138 + 40; ++size) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        PeImage image;
        EXPECT_NE(Read(cut, &image), PeRead) << size;
    }
}

TEST(PeImage, CountsOnlyTheDirectoriesTheOptionalHeaderHolds) {
    Bytes bytes = MinimalPeImage({});
    WriteU32(&bytes[Directories + 8 * PeDirectoryResource], SectionRva);
    WriteU32(&bytes[Directories + 8 * PeDirectoryResource + 4], 0x10);
    PeImage image;
    ASSERT_EQ(Read(bytes, &image), PeRead);
    EXPECT_EQ(image.DirectoryRva(PeDirectoryResource), SectionRva);
    WriteU32(&bytes[Directories - 4], 2);  // the header says two
    ASSERT_EQ(Read(bytes, &image), PeRead);
    EXPECT_EQ(image.DirectoryRva(PeDirectoryResource), 0u);
    EXPECT_EQ(image.DirectorySize(PeDirectoryResource), 0u);
    PeResourceTree tree;
    EXPECT_EQ(ReadPeResourceTree(image, &tree), PeTreeNone);
}

TEST(PeImage, BoundsTheResourceTreeByItsSection) {
    // The tree at the section's last 0x20 bytes: a directory with one entry fits, three do not.
    Bytes bytes = MinimalPeImage(Bytes(0x200, 0));
    WriteU32(&bytes[Directories + 8 * PeDirectoryResource], SectionRva + 0x1E0);
    WriteU16(&bytes[SectionRaw + 0x1E0 + 14], 1);
    WriteU32(&bytes[SectionRaw + 0x1E0 + 16], 0x80000000u | 0x18);  // a name at 0x18: 2 units
    WriteU16(&bytes[SectionRaw + 0x1E0 + 0x18], 4);
    PeImage image;
    ASSERT_EQ(Read(bytes, &image), PeRead);
    PeResourceTree tree;
    ASSERT_EQ(ReadPeResourceTree(image, &tree), PeTreeFound);
    EXPECT_EQ(tree.limit, 0x20u);
    uint32_t count = 0, length = 0, units = 0;
    ASSERT_TRUE(PeResourceEntryCount(tree, 0, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(PeResourceEntryAt(tree, 0, 0).name, 0x80000018u);
    EXPECT_FALSE(PeResourceText(tree, 0x18, &length, &units));  // 4 units do not fit in 6 bytes
    WriteU16(&bytes[SectionRaw + 0x1E0 + 0x18], 3);
    ASSERT_TRUE(PeResourceText(tree, 0x18, &length, &units));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(units, 0x1Au);
    EXPECT_FALSE(PeResourceEntryCount(tree, 0x18, &count));  // a directory header past the end
    uint32_t offset = 0, size = 0;
    EXPECT_FALSE(PeResourceData(image, tree, 0x18, &offset, &size));  // a data entry past the end
    WriteU16(&bytes[SectionRaw + 0x1E0 + 14], 3);
    EXPECT_FALSE(PeResourceEntryCount(tree, 0, &count));
    // A data entry whose data lies in the section, and one whose data reaches past it.
    WriteU32(&bytes[SectionRaw + 0x1E0], SectionRva + 0x10);
    WriteU32(&bytes[SectionRaw + 0x1E0 + 4], 0x1D0);
    ASSERT_TRUE(PeResourceData(image, tree, 0, &offset, &size));
    EXPECT_EQ(offset, SectionRaw + 0x10);
    EXPECT_EQ(size, 0x1D0u);
    WriteU32(&bytes[SectionRaw + 0x1E0 + 4], 0x1F1);
    EXPECT_FALSE(PeResourceData(image, tree, 0, &offset, &size));
    // A resource directory outside every section.
    WriteU32(&bytes[Directories + 8 * PeDirectoryResource], 0x9000);
    ASSERT_EQ(Read(bytes, &image), PeRead);
    EXPECT_EQ(ReadPeResourceTree(image, &tree), PeTreeOutside);
}

TEST(PeImage, ListsImportsUpToTheClosingDescriptor) {
    Bytes bytes = ImportingImage({"KERNEL32.dll", "msvcrt.dll"});
    Bytes exact(bytes);
    PeImage image;
    ASSERT_EQ(Read(exact, &image), PeRead);
    std::vector<std::string> names;
    PeImport import;
    uint32_t index = 0;
    for (; ReadPeImport(image, index, &import) == PeImportFound; ++index) {
        EXPECT_EQ(import.descriptor, SectionRaw + 20 * index);
        EXPECT_EQ(import.lookupTable, 0x1111u);
        EXPECT_EQ(import.addressTable, 0x2222u);
        uint32_t at, length;
        ASSERT_TRUE(PeText(image, import.name, &at, &length));
        names.emplace_back(reinterpret_cast<const char*>(&exact[at]), length);
    }
    EXPECT_EQ(ReadPeImport(image, index, &import), PeImportEnd);
    EXPECT_EQ(names, (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}));

    // A descriptor table that runs off its section, and a name that no NUL ends in it.
    WriteU32(&exact[Directories + 8 * PeDirectoryImport], SectionRva + 0x1F0);
    EXPECT_EQ(ReadPeImport(image, 0, &import), PeImportOutside);
    std::fill(exact.begin() + SectionRaw + 0x100, exact.end(), 'x');
    uint32_t at, length;
    EXPECT_FALSE(PeText(image, SectionRva + 0x100, &at, &length));
    EXPECT_EQ(ReadPeImport(image, 0xFFFFFFFFu, &import), PeImportOutside);
}

// The certificate table is found by file offset; the data appended to the image ends where it
// begins, or in the zero bytes that align it, and at the end of an unsigned file.
TEST(PeImage, AppendedDataEndsAtTheCertificateTable) {
    Bytes image = MinimalPeImage(Bytes(0x200, 1));  // 0x400 bytes of image
    const uint32_t certificate = Directories + 8 * PeDirectoryCertificate;
    const struct {
        const char* what;
        uint32_t offset, size, fileLength;
        AppendedDataEnd end;
    } cases[] = {
        {"unsigned", 0, 0, 0x500, {0x500, false}},
        {"signed", 0x4F8, 0x100, 0x5F8, {0x4F8, true}},
        {"a table without size is none", 0x4F8, 0, 0x5F8, {0x5F8, false}},
        {"a table past the end of the file is none", 0x4F8, 0x101, 0x5F8, {0x5F8, false}},
        {"a table at offset 0 is none", 0, 0x100, 0x5F8, {0x5F8, false}},
    };
    for (const auto& c : cases) {
        Bytes bytes = image;
        bytes.resize(c.fileLength, 0);
        WriteU32(&bytes[certificate], c.offset);
        WriteU32(&bytes[certificate + 4], c.size);
        const AppendedDataEnd end = FindAppendedDataEnd(bytes.data(), bytes.size(), c.fileLength);
        EXPECT_EQ(end.end, c.end.end) << c.what;
        EXPECT_EQ(end.beforeCertificate, c.end.beforeCertificate) << c.what;
    }
    // Headers cut short of the section table read as an unsigned file.
    Bytes bytes = image;
    WriteU32(&bytes[certificate], 0x3F8);
    WriteU32(&bytes[certificate + 4], 8);
    EXPECT_FALSE(FindAppendedDataEnd(bytes.data(), 0x140, 0x400).beforeCertificate);

    const struct {
        uint64_t dataEnd;
        AppendedDataEnd limit;
        bool ends;
    } ends[] = {
        {0x500, {0x500, false}, true},  {0x4FF, {0x500, false}, false}, {0x4F9, {0x500, true}, true},
        {0x4F8, {0x500, true}, false},  {0x501, {0x500, true}, false},  {0x500, {0x500, true}, true},
        {0x4FD, {0x4FE, true}, false},  // a table is aligned: no padding leads to 0x4FE
    };
    for (const auto& e : ends)
        EXPECT_EQ(EndsAppendedData(e.dataEnd, e.limit), e.ends) << std::hex << e.dataEnd << " " << e.limit.end;
}
