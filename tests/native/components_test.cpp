// Block 27, the components: what a reader accepts, what it refuses, and the texts narrowed in
// place leaving the entries' bytes where they are.
#include "format/components.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/file_entry.h"
#include "format/install_data_writer.h"
#include "format/narrow_texts.h"

using namespace varnel;

namespace {

// A file list of `count` records, the first of them the uninstall program.
Bytes FileList(uint32_t count) {
    Bytes list;
    for (uint32_t i = 0; i < count; ++i) {
        FileEntryFields f;
        f.flags = i == 0 ? EntryUninstallLogFile : 0;
        f.strings[0] = "f" + std::to_string(i);
        AppendFileEntry(list, f, 0);
    }
    return list;
}

const std::vector<ComponentFields> kThree = {{"core", "The program", "", ComponentDefault | ComponentFixed},
                                             {"docs", "Documentation", "The manual.", ComponentDefault},
                                             {"Extras-2", "Extra tools", "", 0}};

struct Read {
    bool ok;
    uint32_t count = 0;
    Component components[MaxComponents];
    char why[200] = "";
};

// Reads `block` against three files (the uninstall program first), two registry values and one
// INI entry.
Read ReadBlock(const Bytes& block) {
    static const Bytes files = FileList(3);
    Read r;
    r.ok = ReadComponents(block.data(), block.size(), files.data(), 3, 2, 1, r.components, &r.count, r.why, sizeof r.why);
    return r;
}

}  // namespace

TEST(Components, ReadsTheComponentsAndEachEntrysComponent) {
    const Bytes block = MakeComponentBlock(kThree, {0, 2, 3, 1, 0, 2});
    Read r = ReadBlock(block);
    ASSERT_TRUE(r.ok) << r.why;
    ASSERT_EQ(r.count, 3u);
    EXPECT_STREQ(r.components[0].name, "core");
    EXPECT_EQ(r.components[0].flags, uint32_t{ComponentDefault | ComponentFixed});
    EXPECT_STREQ(r.components[1].title, "Documentation");
    EXPECT_STREQ(r.components[1].description, "The manual.");
    EXPECT_STREQ(r.components[2].name, "Extras-2");
    EXPECT_EQ(r.components[2].flags, 0u);
    // The entries' bytes are the block's last.
    EXPECT_EQ(Bytes(block.end() - 6, block.end()), (Bytes{0, 2, 3, 1, 0, 2}));
}

TEST(Components, RefusesBrokenBlocks) {
    auto with = [](std::vector<ComponentFields> c, Bytes owners = {0, 1, 1, 1, 1, 1}) { return MakeComponentBlock(c, owners); };
    std::vector<ComponentFields> many(33, ComponentFields{"", "T", "", 0});
    for (size_t i = 0; i < many.size(); ++i) many[i].name = "c" + std::to_string(i);
    Bytes unknownFlag = with({{"core", "Core", "", 0x04}});
    Bytes cut = with({{"core", "Core", "", 0}}, {});
    cut.resize(cut.size() - 2);
    const struct {
        const char* what;
        Bytes block;
        const char* why;
    } cases[] = {
        {"no components", MakeComponentBlock({}, {0, 0, 0, 0, 0, 0}), "check 9.02"},
        {"33 components", with(many), "check 9.02"},
        {"an unknown flag", unknownFlag, "check 9.05"},
        {"a name with a blank", with({{"the docs", "Docs", "", 0}}), "check 9.06"},
        {"a name beginning with a digit", with({{"2docs", "Docs", "", 0}}), "check 9.06"},
        {"a name of 33 characters", with({{std::string(33, 'a'), "Docs", "", 0}}), "check 9.06"},
        {"two names alike but for case", with({{"docs", "Docs", "", 0}, {"DOCS", "More", "", 0}}), "check 9.07"},
        {"an empty title", with({{"docs", "", "", 0}}), "check 9.08"},
        {"a title of two lines", with({{"docs", "Docs\r\nmore", "", 0}}), "check 9.08"},
        {"a title of 128 characters", with({{"docs", std::string(128, 't'), "", 0}}), "check 9.08"},
        {"a description that is not UTF-8", with({{"docs", "Docs", "\xC3", 0}}), "check 9.08"},
        {"a byte too few", with({{"docs", "Docs", "", 0}}, {0, 1, 1, 1, 1}), "check 9.1"},
        {"a byte too many", with({{"docs", "Docs", "", 0}}, {0, 1, 1, 1, 1, 1, 1}), "check 9.10"},
        {"an entry of a component that is not there", with({{"docs", "Docs", "", 0}}, {0, 1, 2, 1, 1, 1}), "check 9.11"},
        {"the uninstall program in a component", with({{"docs", "Docs", "", 0}}, {1, 1, 1, 1, 1, 1}), "check 9.12"},
        {"a text cut off", cut, "check 9."},
    };
    for (const auto& c : cases) {
        Read r = ReadBlock(c.block);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(std::strstr(r.why, c.why), nullptr) << c.what << ": " << r.why;
    }
}

// A process of a legacy code page: the texts shrink in place, the entries' bytes stay the block's
// last, and the walk finds the narrowed texts.
TEST(Components, NarrowedTextsLeaveTheEntriesInPlace) {
    Bytes block = MakeComponentBlock({{"docs", "Dokumentation \xC3\xBC", "F\xC3\xBCr alle", ComponentDefault}}, {0, 1, 1, 0, 1, 0});
    const size_t size = block.size();
    char refused[8] = "";
    Narrowing n{[](uint16_t c, char* out) -> size_t { return c < 0x100 ? (out[0] = static_cast<char>(c), 1) : 0; }, refused,
                sizeof refused};
    uint32_t length = static_cast<uint32_t>(size);
    ASSERT_TRUE(NarrowRecords(n, block.data(), &length, "1xxx"));
    EXPECT_EQ(length, size - 6 - 2);
    Component c[MaxComponents];
    ASSERT_EQ(WalkComponents(block.data(), c), 1u);
    EXPECT_STREQ(c[0].title, "Dokumentation \xFC");
    EXPECT_STREQ(c[0].description, "F\xFCr alle");
    EXPECT_EQ(Bytes(block.end() - 6, block.end()), (Bytes{0, 1, 1, 0, 1, 0}));
}
