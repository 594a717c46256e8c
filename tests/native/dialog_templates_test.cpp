// The template block check: a sound block passes, and every way a template can run past its
// block, or past the engine's 16 KiB working copy, is refused without reading outside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/dialog_templates.h"

using namespace varnel;

namespace {

using Bytes = std::vector<uint8_t>;

void U16(Bytes& b, uint16_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); }
void U32(Bytes& b, uint32_t v) { U16(b, static_cast<uint16_t>(v)); U16(b, static_cast<uint16_t>(v >> 16)); }
void Text(Bytes& b, const char* s) { for (; *s; ++s) U16(b, static_cast<uint8_t>(*s)); U16(b, 0); }

// A template with a font and `items` static items titled "ab".
Bytes Template(uint16_t items) {
    Bytes t;
    U32(t, 0x40000000u | DialogFontFlag);
    U32(t, 0);
    U16(t, items);
    for (int i = 0; i < 4; ++i) U16(t, 10);
    U16(t, 0);
    U16(t, 0);
    Text(t, "Title");
    U16(t, 8);
    Text(t, "MS Sans Serif");
    for (uint16_t i = 0; i < items; ++i) {
        while (t.size() % 4) t.push_back(0);
        U32(t, 0x50000000u);
        U32(t, 0);
        for (int k = 0; k < 4; ++k) U16(t, 5);
        U16(t, static_cast<uint16_t>(1000 + i));
        U16(t, 0xFFFF);
        U16(t, 0x82);
        Text(t, "ab");
        U16(t, 0);
    }
    return t;
}

Bytes Block(const std::vector<Bytes>& templates) {
    Bytes b(4 * TemplateCount, 0);
    for (int i = 0; i < TemplateCount; ++i) {
        while (b.size() % 4) b.push_back(0);
        WriteU32(b.data() + 4 * i, static_cast<uint32_t>(b.size()));
        const Bytes& t = templates[static_cast<size_t>(i) % templates.size()];
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

bool Valid(const Bytes& b, std::string* why = nullptr) {
    // An exact-size copy, so that a read past the end is caught by the address sanitizer.
    std::vector<uint8_t> copy(b);
    char text[200] = "";
    bool ok = ValidateDialogTemplates(copy.data(), copy.size(), text, sizeof text);
    if (why) *why = text;
    return ok;
}

}  // namespace

TEST(DialogTemplates, NumberingPutsTheFrameFirstAndThePagesInOrder) {
    EXPECT_EQ(TemplateFrame, 0);
    EXPECT_EQ(TemplateForPage(0), 1);
    EXPECT_EQ(TemplateForPage(6), 7);
    EXPECT_EQ(TemplateForPage(PageLicense), 8);  // page 7, shown second
    EXPECT_EQ(TemplateCount, 11);
}

TEST(DialogTemplates, SoundBlockPassesAndItemsAreCounted) {
    Bytes b = Block({Template(6), Template(0), Template(3)});
    std::string why;
    EXPECT_TRUE(Valid(b, &why)) << why;
    EXPECT_EQ(DialogTemplateItemCount(b.data(), b.size(), 0), 6);
    EXPECT_EQ(DialogTemplateItemCount(b.data(), b.size(), 1), 0);
    EXPECT_EQ(DialogTemplateItemCount(b.data(), b.size(), TemplateCount), -1);
}

TEST(DialogTemplates, EveryCutOffBlockIsRefused) {
    Bytes b = Block({Template(4)});
    for (size_t n = 0; n < b.size(); ++n) {
        Bytes cut(b.begin(), b.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(Valid(cut)) << "cut to " << n << " bytes";
    }
}

TEST(DialogTemplates, DamagedTablesAndTemplatesAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
    } cases[] = {
        {"offset inside the table", [](Bytes& b) { WriteU32(b.data() + 4, 8); }},
        {"offset past the end", [](Bytes& b) { WriteU32(b.data() + 4, static_cast<uint32_t>(b.size())); }},
        {"offset not a multiple of 4", [](Bytes& b) { WriteU32(b.data() + 4, ReadU32(b.data() + 4) + 2); }},
        {"item count beyond the items", [](Bytes& b) { WriteU16(b.data() + ReadU32(b.data() + 4 * 7) + 8, 200); }},
        {"extended template", [](Bytes& b) { WriteU16(b.data() + ReadU32(b.data()) + 2, 0xFFFF); }},
        {"creation data past the end", [](Bytes& b) { WriteU16(b.data() + b.size() - 2, 40); }},
    };
    for (const Case& c : cases) {
        Bytes b = Block({Template(2)});
        c.damage(b);
        EXPECT_FALSE(Valid(b)) << c.what;
    }
}

TEST(DialogTemplates, TemplateFartherThanTheWorkingCopyFromTheEndIsRefused) {
    // The engine copies from a template's offset to the end of the block into 16 KiB: a block
    // whose first template starts more than that before the end would overrun the copy.
    Bytes big = Template(1);
    big.resize(TemplateCopySize, 0);
    Bytes b = Block({big, Template(1)});
    std::string why;
    EXPECT_FALSE(Valid(b, &why));
    EXPECT_NE(why.find("16384"), std::string::npos) << why;
}
