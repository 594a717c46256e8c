// The resource writer over the real engine image and a small one: what is written reads back,
// a second replacement takes the place of the first, the checksum is the linker's, and images
// it cannot safely change are refused.
#include <gtest/gtest.h>

#include <optional>

#include "format/byte_order.h"
#include "format/pe_image.h"
#include "format/pe_resources.h"
#include "format/signature.h"
#include "tests/native/pe_image.h"
#include "tests/support/whole_file.h"

using namespace varnel;

namespace {

// EXPECT_TRUE, not ASSERT_TRUE, because a fatal assertion may stand only in a function returning
// void. A missing engine therefore records a failure and yields empty bytes, so a caller has to
// stop with ASSERT_FALSE(engine.empty()) before it reads them.
Bytes Engine() {
    std::optional<Bytes> image = vtest::TryReadWholeFile(VARNEL_BIN_DIR "/varnel-engine.exe");
    EXPECT_TRUE(image) << "build the Windows target first: " VARNEL_BIN_DIR "/varnel-engine.exe";
    return image.value_or(Bytes());
}

PeResource Resource(uint16_t type, ResourceId name, uint16_t language, size_t size, uint8_t fill) {
    PeResource r;
    r.type.number = type;
    r.name = std::move(name);
    r.language = language;
    r.data.assign(size, fill);
    return r;
}

ResourceId Number(uint16_t n) { return ResourceId{n, {}}; }
ResourceId Text(const char16_t* t) { return ResourceId{0, t}; }

PeImage Headers(const Bytes& image) {
    PeImage pe;
    EXPECT_EQ(ReadPeImage(image.data(), image.size(), &pe), PeRead);
    return pe;
}

uint32_t Field(const Bytes& image, PeOptionalField field) { return Headers(image).Optional(field); }

}  // namespace

TEST(PeResources, EngineChecksumIsTheLinkers) {
    Bytes engine = Engine();
    ASSERT_FALSE(engine.empty());
    // A stored sum of 0 would mean that none was written; ruling it out first keeps two zeros from
    // passing as a match below.
    EXPECT_NE(StoredPeChecksum(engine), 0u);
    EXPECT_EQ(ComputePeChecksum(engine), StoredPeChecksum(engine));
}

TEST(PeResources, WrittenTreeReadsBackAndReplacesItself) {
    Bytes engine = Engine();
    ASSERT_FALSE(engine.empty());
    // Named and numbered entries, several names and languages per type, odd sizes.
    std::vector<PeResource> first = {
        Resource(ResourceManifest, Number(1), 0x0409, 901, 'm'),
        Resource(ResourceIcon, Number(2), 0x0409, 13, 2),
        Resource(ResourceIcon, Number(1), 0x0409, 40, 1),
        Resource(ResourceVersion, Number(1), 0x0407, 7, 'd'),
        Resource(ResourceVersion, Number(1), 0x0409, 9, 'e'),
        Resource(ResourceGroupIcon, Text(u"MAINICON"), 0, 20, 'g'),
        Resource(ResourceGroupIcon, Text(u"ALT"), 0, 20, 'a'),
    };
    Bytes once = ReplacePeResources(engine, first);
    std::vector<PeResource> back = ReadPeResources(once);
    // Tree order: types by number, named entries before numbered ones, languages ascending.
    std::vector<PeResource> expected = {first[2], first[1], first[6], first[5], first[3], first[4], first[0]};
    // The input is unsorted: the manifest goes in first and comes out last, MAINICON goes in
    // before ALT and comes out after it. Comparing whole vectors also finds an entry lost, added
    // or given another's data.
    EXPECT_EQ(back, expected);
    EXPECT_EQ(ComputePeChecksum(once), StoredPeChecksum(once));
    // The engine's own sections are untouched: its records stay where the builder finds them.
    const uint8_t* record = FindSignature(engine.data(), engine.size(), DataLocationId);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FindSignature(once.data(), once.size(), DataLocationId) - once.data(), record - engine.data());
    EXPECT_EQ(Field(once, PeImageSize) % Field(once, PeSectionAlignment), 0u);  // stays section-aligned

    std::vector<PeResource> second = {Resource(ResourceManifest, Number(1), 0x0409, 100, 'x')};
    Bytes twice = ReplacePeResources(once, second);
    EXPECT_EQ(ReadPeResources(twice), second);
    EXPECT_EQ(twice.size(), ReplacePeResources(engine, second).size()) << "the old resource section was kept";
    EXPECT_EQ(Headers(twice).sectionCount, Headers(engine).sectionCount + 1);
}

TEST(PeResources, RefusesImagesItCannotChange) {
    Bytes image = testing_support::MinimalPeImage(Bytes(100, 0xAB));
    std::vector<PeResource> one = {Resource(ResourceManifest, Number(1), 0, 10, 'm')};
    // The unspoilt image must be accepted first; otherwise the throws below could come from the
    // image itself and not from the spoilt field.
    ASSERT_EQ(ReadPeResources(ReplacePeResources(image, one)), one);
    uint32_t optional = Headers(image).optional;
    struct Case {
        const char* what;
        // The offsets count from the optional header at o. The directories start at 96 with 8
        // bytes each, so 96 + 8 * 4 + 4 is the size of the fifth, the certificate table. The
        // section header starts at 224: its raw size is at 16, its file pointer at 20. A pointer
        // of o + 224 + 40 puts the section's data right behind its own 40-byte header, where the
        // next header would go.
        void (*spoil)(Bytes&, uint32_t optional);
    } cases[] = {
        {"signed", [](Bytes& b, uint32_t o) { WriteU32(&b[o + 96 + 8 * 4 + 4], 16); }},
        {"bytes after the last section", [](Bytes& b, uint32_t) { b.push_back(0); }},
        {"no room for a section header", [](Bytes& b, uint32_t o) { WriteU32(&b[o + 224 + 20], o + 224 + 40); }},
        {"not PE", [](Bytes& b, uint32_t) { b[0] = 'X'; }},
        {"section outside the file", [](Bytes& b, uint32_t o) { WriteU32(&b[o + 224 + 16], 0x10000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes spoilt = image;
        c.spoil(spoilt, optional);
        EXPECT_THROW(ReplacePeResources(spoilt, one), std::runtime_error);
    }
    EXPECT_THROW(ReplacePeResources(image, {one[0], one[0]}), std::runtime_error);  // twice the same
}

TEST(PeResources, ReaderRefusesTreesThatLeaveTheirSection) {
    std::vector<PeResource> one = {Resource(ResourceManifest, Number(1), 0, 10, 'm')};
    Bytes good = ReplacePeResources(testing_support::MinimalPeImage(Bytes(100, 0)), one);
    PeImage pe = Headers(good);
    uint32_t rva = pe.DirectoryRva(PeDirectoryResource);
    PeSection rsrc = pe.Section(1);
    uint32_t tree = rsrc.rawPointer;
    // The tree must begin where its section begins; only then is the section's raw pointer also
    // the file offset of the root directory, on which the patch offsets rest.
    ASSERT_EQ(rsrc.virtualAddress, rva);
    // Root entry's subdirectory offset, the data entry's RVA and size, a named type's text.
    struct Case {
        const char* what;
        // Each level holds one entry: a 16-byte directory and an 8-byte entry make 24 bytes, so
        // after type, name and language the data entry is at 3 * 24 = 72. In the root entry, tree
        // + 16 is the type and tree + 20 the offset, whose high bit marks a subdirectory. The last
        // case writes 24 without that bit, so the second directory is offered as data.
        uint32_t at, value;
    } cases[] = {
        {"subdirectory outside", tree + 16 + 4, 0x80000000u | 0x7FFF0},
        {"data outside", tree + 3 * 24, rva + 0x100000},
        {"data too long", tree + 3 * 24 + 4, 0x100000},
        {"name outside", tree + 16, 0x80007FF0},
        {"data where a directory belongs", tree + 16 + 4, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        WriteU32(&bad[c.at], c.value);
        EXPECT_THROW(ReadPeResources(bad), std::runtime_error);
    }
}
