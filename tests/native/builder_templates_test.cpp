// The default dialog templates: a block the engine accepts, with every control each window needs.
#include <gtest/gtest.h>

#include <set>

#include "builder/dialog_templates.h"
#include "format/byte_order.h"
#include "format/dialog_templates.h"

using namespace varnel;

namespace {

// The control identifiers of template `number`, read the way the system reads a DLGTEMPLATE.
std::set<int> ControlIds(const std::vector<uint8_t>& block, int number, uint32_t* style = nullptr) {
    const uint8_t* b = block.data();
    uint32_t start = ReadU32(b + 4 * number);
    uint32_t pos = start;
    if (style) *style = ReadU32(b + pos);
    uint16_t items = ReadU16(b + pos + 8);
    pos += 18;
    auto skip = [&] {
        if (ReadU16(b + pos) == 0xFFFF) {
            pos += 4;
            return;
        }
        while (ReadU16(b + pos)) pos += 2;
        pos += 2;
    };
    skip();  // menu
    skip();  // class
    skip();  // title
    pos += 2;
    skip();  // typeface
    std::set<int> ids;
    for (int i = 0; i < items; ++i) {
        pos = start + ((pos - start + 3) & ~3u);
        ids.insert(ReadU16(b + pos + 16));
        pos += 18;
        skip();
        skip();
        pos += 2 + ReadU16(b + pos);
    }
    return ids;
}

}  // namespace

TEST(BuilderTemplates, DefaultBlockPassesTheEnginesCheck) {
    std::vector<uint8_t> block = builder::MakeDefaultTemplates({});
    char why[200] = "";
    EXPECT_TRUE(ValidateDialogTemplates(block.data(), block.size(), why, sizeof why)) << why;
}

TEST(BuilderTemplates, EachWindowHasTheControlsItsProcedureUses) {
    std::vector<uint8_t> block = builder::MakeDefaultTemplates({});
    const std::set<int> texts = {1000, 1001, 1002, 1003, 1022};  // 1022: the page's heading
    struct {
        int number;
        std::set<int> needed;
    } windows[] = {
        {TemplateFrame, {1, 2, 1006, 1007, 1011, 1012}},
        {TemplateForPage(0), texts},
        {TemplateForPage(1), texts},
        {TemplateForPage(2), {1000, 1001, 1002, 1003, 1004, 1005, 1016, 1017, 1018, 1019, 1022}},
        {TemplateForPage(3), texts},
        {TemplateForPage(4), texts},
        {TemplateForPage(5), {1000, 1001, 1002, 1003, 1014, 1015, 1022}},
        {TemplateForPage(PageLicense), {1000, 1001, 1002, 1003, 1020, 1022}},
        {TemplateForPage(6), {1005, 1006}},
        {TemplateForPage(PageScope), texts},  // 1001 and 1002 the two choices
        {TemplateForPage(PageComponents), {1000, 1001, 1002, 1003, 1016, 1019, 1022, 1023}},
    };
    for (auto& w : windows) {
        uint32_t style = 0;
        std::set<int> ids = ControlIds(block, w.number, &style);
        for (int id : w.needed) EXPECT_TRUE(ids.count(id)) << "template " << w.number << " lacks control " << id;
        // The web link page's list is list 6, the messages: its template must not offer the
        // common text controls, or they would show messages such as "Checking the folder".
        if (w.number == TemplateForPage(6)) {
            for (int id : texts) EXPECT_FALSE(ids.count(id)) << "web link page has control " << id;
        }
        // Pages are child windows of the frame; the frame is a top-level window.
        bool child = style & 0x40000000u;
        EXPECT_EQ(child, w.number != TemplateFrame) << "template " << w.number;
        EXPECT_TRUE(style & DialogFontFlag) << "template " << w.number;
    }
}
