// The version resource reader over a small PE file made here: what it finds, and that damaged
// or cut-off files are reported without a read outside the bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/version_resource.h"
#include "tests/native/pe_image.h"

using namespace varnel;

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as PE files store numbers; U32 builds on this by writing its low half first.
void U16(Bytes& b, uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); }
void U32(Bytes& b, uint32_t v) { U16(b, static_cast<uint16_t>(v)); U16(b, static_cast<uint16_t>(v >> 16)); }
void Pad(Bytes& b) { while (b.size() % 4) b.push_back(0); }

// One node of a version block: length, value length, type, key, value, children.
Bytes Node(const char* key, const Bytes& value, uint16_t type, const std::vector<Bytes>& children, uint16_t valueLength) {
    Bytes n;
    // Holds the place of the node's length, which is known only at the end and is filled in there.
    U16(n, 0);
    // Passed in because its unit depends on the type: text counts 16-bit units, so "1.2" with its
    // NUL is 4 although it takes 8 bytes, while binary values count bytes.
    U16(n, valueLength);
    U16(n, type);
    for (const char* k = key; *k; ++k) U16(n, static_cast<uint8_t>(*k));
    U16(n, 0);
    Pad(n);
    n.insert(n.end(), value.begin(), value.end());
    for (const Bytes& c : children) {
        // Padding goes in front of each child and so belongs to the parent; a child's own length
        // leaves it out. Children thus start on multiples of 4, which keeps the padding inside
        // them right for the whole block.
        Pad(n);
        n.insert(n.end(), c.begin(), c.end());
    }
    WriteU16(n.data(), static_cast<uint16_t>(n.size()));
    return n;
}

Bytes VersionInfo(uint32_t ms, uint32_t ls, uint16_t language) {
    Bytes fixed;
    U32(fixed, 0xFEEF04BD);
    U32(fixed, 0x10000);
    U32(fixed, ms);
    U32(fixed, ls);
    U32(fixed, ms);
    U32(fixed, ls);
    // Six numbers above and seven zeros here make 13 * 4 = 52 bytes, the value length given to the
    // root node.
    for (int i = 0; i < 7; ++i) U32(fixed, 0);
    Bytes text;
    for (char c : std::string("1.2")) U16(text, static_cast<uint8_t>(c));
    U16(text, 0);
    Bytes strings = Node("StringFileInfo", {}, 1, {Node("040904b0", {}, 1, {Node("FileVersion", text, 1, {}, 4)}, 0)}, 0);
    Bytes translation;
    U16(translation, language);
    U16(translation, 1200);
    Bytes vars = Node("VarFileInfo", {}, 1, {Node("Translation", translation, 0, {}, 4)}, 0);
    return Node("VS_VERSION_INFO", fixed, 0, {strings, vars}, 52);
}

// A PE32 file with one section holding a resource tree: version (16) / id 1 / `lang`.
Bytes PeFile(const Bytes& versionInfo, uint16_t resourceType = 16) {
    Bytes rsrc;
    auto dir = [&](uint32_t id, uint32_t target) {
        for (int i = 0; i < 3; ++i) U32(rsrc, 0);
        U16(rsrc, 0);
        U16(rsrc, 1);
        U32(rsrc, id);
        U32(rsrc, target);
    };
    dir(resourceType, 0x80000000u | 0x18);
    dir(1, 0x80000000u | 0x30);
    dir(0x0409, 0x48);
    U32(rsrc, 0x1000 + 0x58);
    U32(rsrc, static_cast<uint32_t>(versionInfo.size()));
    U32(rsrc, 0);
    U32(rsrc, 0);
    rsrc.insert(rsrc.end(), versionInfo.begin(), versionInfo.end());

    // The resource section as the image's one section, cut to the tree's exact size so that every
    // cut-off below reaches into it.
    Bytes f = testing_support::MinimalPeImage(rsrc);
    const uint32_t optional = 0x58, section = optional + 224;
    WriteU32(f.data() + optional + 96 + 16, 0x1000);
    WriteU32(f.data() + optional + 96 + 20, static_cast<uint32_t>(rsrc.size()));
    WriteU32(f.data() + section + 16, static_cast<uint32_t>(rsrc.size()));
    f.resize(0x200 + rsrc.size());
    return f;
}

VersionReadResult Read(const Bytes& file, VersionResource* out) {
    Bytes copy(file);  // exact size: the sanitizer catches any read past it
    char why[200];
    return ReadVersionResource(copy.data(), copy.size(), out, why, sizeof why);
}

}  // namespace

TEST(VersionResource, FindsFileVersionAndFirstTranslation) {
    VersionResource v;
    // The translation is 0x0407, while the resource directory says 0x0409 and the string table
    // 040904b0, so the expected language can only come from the Translation value.
    ASSERT_EQ(Read(PeFile(VersionInfo(0x00010002, 0x00030004, 0x0407)), &v), VersionFound);
    EXPECT_TRUE(v.hasFixedInfo);
    EXPECT_EQ(v.fileVersionMS, 0x00010002u);
    EXPECT_EQ(v.fileVersionLS, 0x00030004u);
    EXPECT_TRUE(v.hasTranslation);
    EXPECT_EQ(v.language, 0x0407);
    EXPECT_EQ(v.codePage, 1200);
}

TEST(VersionResource, TellsNoPeFromNoVersionResource) {
    VersionResource v;
    EXPECT_EQ(Read(Bytes(100, 'x'), &v), VersionNotPE);
    // The tree is sound but holds type 3 instead of 16, so the result has to be a missing resource
    // and not a damaged file.
    EXPECT_EQ(Read(PeFile(VersionInfo(1, 2, 3), /*resourceType=*/3), &v), VersionNoResource);
}

TEST(VersionResource, DamagedVersionBlocksAreReported) {
    VersionResource v;
    Bytes info = VersionInfo(1, 2, 3);
    Bytes wrongKey = info;
    // The key starts at 6, after three 16-bit fields.
    wrongKey[6] = 'X';  // "XS_VERSION_INFO"
    EXPECT_EQ(Read(PeFile(wrongKey), &v), VersionDamaged);
    Bytes tooLong = info;
    // The block claims 40 bytes more than its data entry grants it.
    WriteU16(tooLong.data(), static_cast<uint16_t>(info.size() + 40));
    EXPECT_EQ(Read(PeFile(tooLong), &v), VersionDamaged);
    // A data entry whose size reaches past the section.
    Bytes pe = PeFile(info);
    // 0x200 is the section in the file, 0x48 the data entry in it, and 4 its size field.
    WriteU32(pe.data() + 0x200 + 0x48 + 4, 0x100000);
    EXPECT_EQ(Read(pe, &v), VersionDamaged);
}

TEST(VersionResource, EveryCutOffFileIsReadSafely) {
    Bytes pe = PeFile(VersionInfo(0x00050006, 7, 0x0409));
    // The version block ends the file, so even a cut of one byte takes something from it. Which
    // failure is reported depends on the cut and is left open.
    for (size_t n = 0; n < pe.size(); ++n) {
        VersionResource v;
        Bytes cut(pe.begin(), pe.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_NE(Read(cut, &v), VersionFound) << "cut to " << n;
    }
}
