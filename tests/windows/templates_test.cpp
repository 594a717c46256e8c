// The builder's default dialog templates as the platform sees them: each one creates with
// CreateDialogIndirectParamA (frame first, pages as its children) and has its controls; and a
// setup built by varnel with the real engine is read back here, its templates included.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/dialog_templates.h"
#include "format/byte_order.h"
#include "format/dialog_templates.h"
#include "format/install_data.h"
#include "format/install_data_writer.h"
#include "format/signature.h"
#include "format/string_list.h"
#include "tests/support/whole_file.h"

using namespace varnel;

namespace {

// Wine's default desktop belongs to an explorer process that may have started before the test
// display was ready, and then it cannot make windows. A desktop of our own is served by a new
// explorer that inherits this process's display; if the display is still not taking clients,
// wait and try a fresh desktop.
class OwnDesktop : public ::testing::Environment {
  public:
    void SetUp() override {
        for (int attempt = 0; attempt < 20; ++attempt) {
            char name[32];
            wsprintfA(name, "varnel-templates-%d", attempt);
            HDESK desk = CreateDesktopA(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
            if (!desk || !SetThreadDesktop(desk)) return;
            HWND probe = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            if (probe) {
                DestroyWindow(probe);
                return;
            }
            Sleep(500);
        }
    }
};
const auto* const kOwnDesktop = ::testing::AddGlobalTestEnvironment(new OwnDesktop);

INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Creates every template of the block and checks the controls the procedures use.
void CreateEveryTemplate(const std::vector<uint8_t>& block) {
    char why[200] = "";
    ASSERT_TRUE(ValidateDialogTemplates(block.data(), block.size(), why, sizeof why)) << why;
    auto at = [&](int n) { return reinterpret_cast<const DLGTEMPLATE*>(block.data() + ReadU32(block.data() + 4 * n)); };
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND frame = CreateDialogIndirectParamA(instance, at(TemplateFrame), nullptr, QuietProc, 0);
    ASSERT_NE(frame, nullptr) << "frame: error " << GetLastError();
    for (int id : {1, 2, 1006, 1007, 1011, 1012}) EXPECT_NE(GetDlgItem(frame, id), nullptr) << "frame control " << id;
    // The page place lies inside the frame's client area, so pages placed there are seen whole.
    RECT client, place;
    GetClientRect(frame, &client);
    GetWindowRect(GetDlgItem(frame, 1006), &place);
    MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&place), 2);
    EXPECT_LE(place.right, client.right);
    EXPECT_LE(place.bottom, client.bottom);
    RECT outer;
    GetWindowRect(frame, &outer);
    EXPECT_LE(outer.right - outer.left, 640);
    EXPECT_LE(outer.bottom - outer.top, 480);

    const std::vector<int> needed[PageCount] = {
        {1000, 1001, 1002, 1003},
        {1000, 1001, 1002, 1003},
        {1000, 1001, 1002, 1003, 1004, 1005, 1016, 1017, 1018, 1019},
        {1000, 1001, 1002, 1003, 1021},
        {1000, 1001, 1002, 1003},
        {1000, 1001, 1002, 1003, 1014, 1015},
        {1005, 1006},
        {1000, 1001, 1002, 1003, 1020},
        {1000, 1001, 1002, 1003},
        {1000, 1001, 1002, 1003, 1016, 1019, 1023},
    };
    for (int page = 0; page < PageCount; ++page) {
        // The engine hands the page a 16 KiB working copy from the template's offset on.
        std::vector<uint8_t> copy(TemplateCopySize, 0);
        size_t offset = ReadU32(block.data() + 4 * TemplateForPage(page));
        std::copy(block.begin() + static_cast<ptrdiff_t>(offset), block.end(), copy.begin());
        HWND window = CreateDialogIndirectParamA(instance, reinterpret_cast<const DLGTEMPLATE*>(copy.data()), frame, QuietProc, 0);
        ASSERT_NE(window, nullptr) << "page " << page << ": error " << GetLastError();
        EXPECT_EQ(GetParent(window), frame);
        for (int id : needed[page]) EXPECT_NE(GetDlgItem(window, id), nullptr) << "page " << page << " control " << id;
        RECT r;
        GetWindowRect(window, &r);
        EXPECT_LE(r.right - r.left, place.right - place.left + 1) << "page " << page << " is wider than its place";
        EXPECT_LE(r.bottom - r.top, place.bottom - place.top + 1) << "page " << page << " is taller than its place";
        DestroyWindow(window);
    }
    DestroyWindow(frame);
}

}  // namespace

TEST(Templates, EveryDefaultTemplateCreates) { CreateEveryTemplate(builder::MakeDefaultTemplates({"Demo Setup", "Demo on the Web"})); }

TEST(Templates, BuiltSetupIsReadBackWithItsTemplates) {
    std::vector<uint8_t> setup = vtest::ReadWholeFile(VARNEL_TEMPLATE_SETUP);
    ASSERT_FALSE(setup.empty()) << VARNEL_TEMPLATE_SETUP;
    const uint8_t* record = FindSignature(setup.data(), setup.size(), DataLocationId);
    ASSERT_NE(record, nullptr);
    uint32_t dataOffset = ReadU32(record + DataLocationDataOffsetOffset);
    ASSERT_GT(dataOffset, 0u);
    ASSERT_LT(dataOffset, setup.size());
    EXPECT_EQ(ReadU16(record + DataLocationModeWordOffset), 0xFFFF);
    FormatError error{};
    InstallDataInfo info{};
    ASSERT_TRUE(ParseInstallData(setup.data() + dataOffset, setup.size() - dataOffset, dataOffset,
                                 static_cast<uint32_t>(setup.size()), &info, &error))
        << error.message;
    EXPECT_EQ(info.fileCount, 2u);  // the uninstall program and the read-me
    auto load = [&](int id) {
        const BlockInfo& b = info.blocks[id];
        const uint8_t* at = setup.data() + b.position;
        return (b.flags & BlockCompressed) ? InflateRaw(at + 4, b.storedSize - 4, ReadU32(at)) : Bytes(at, at + b.storedSize);
    };
    ASSERT_TRUE(info.blocks[BlockStringList0 + 6].present);
    Bytes messages = load(BlockStringList0 + 6);
    ASSERT_TRUE(ValidateStringList(messages.data(), messages.size()));
    EXPECT_STREQ(StringListText(messages.data(), 0), "Template Check Setup");
    Bytes product = load(BlockProductTexts);
    EXPECT_STREQ(StringListText(product.data(), ProductWebPage), "https://example.com/");
    ASSERT_TRUE(info.blocks[BlockDialogTemplates].present);
    CreateEveryTemplate(load(BlockDialogTemplates));
}
