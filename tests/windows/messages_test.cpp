// Texts of list 6, message boxes and the release of the loaded blocks.
#include <cstring>

#include "install/messages.h"
#include "install/release.h"
#include "tests/windows/engine_fixture.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "wizard/wizard.h"
#include "wizard/wizard_state.h"

using namespace varnel;
using namespace vtest;

namespace {

class MessagesTest : public EngineTest {};

// A text goes through formatting only if it contains "%s". "100%% sure: %s" therefore comes out
// with one percent sign, while "100%% sure" is copied with both, and "%d" stays as it is because
// no number is passed for it. The text of 1500 characters is cut to 1023 plus the terminator.
TEST_F(MessagesTest, FormatMessageTextFormatsOnlyTextsWithPercentS) {
    std::string longText(1500, 'x');
    SetMessages({"Title", "Cannot open %s.", "Disk %d of 3", "100%% sure: %s", "100%% sure", longText});
    struct Case {
        int number;
        const char* fileName;
        std::string expected;
    } cases[] = {
        {1, "C:\\Product\\a.dll", "Cannot open C:\\Product\\a.dll."},
        {1, "", "Cannot open ."},
        {2, "ignored", "Disk %d of 3"},
        {3, "X", "100% sure: X"},
        {4, "X", "100%% sure"},
        {6, "X", ""},   // beyond the list
        {5, "X", std::string(1023, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::strcpy(g_state.errorFileName, c.fileName);
        // The 16 extra bytes are filled with 0x5A, so a write just past the limit would show.
        char buffer[1024 + 16];
        std::memset(buffer, 0x5A, sizeof buffer);
        FormatMessageText(buffer, c.number);
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(buffer[1024], 0x5A);  // nothing past the 1024 characters
    }
}

TEST_F(MessagesTest, LookupsOutsideTheListsGiveTheEmptyText) {
    SetMessages({"Title", ""});
    EXPECT_STREQ(GetListString(ListMessages, MessageTitle), "Title");
    EXPECT_STREQ(GetListString(ListMessages, 1), "");
    EXPECT_STREQ(GetListString(ListMessages, 2), "");
    EXPECT_STREQ(GetListString(ListMessages, -1), "");
    EXPECT_STREQ(GetListString(ListLicense, 0), "");
    EXPECT_STREQ(GetListString(-1, 0), "");
    EXPECT_STREQ(GetListString(ListReady, 0), "");  // list absent
}

TEST_F(MessagesTest, ShowMessageOwnerAndCaption) {
    SetMessages({"Product Setup"});
    HWND frame = reinterpret_cast<HWND>(0x1111), main = reinterpret_cast<HWND>(0x2222);
    g_answers = {IDYES, IDNO, IDIGNORE, IDOK};
    {
        HookOverride wizard(g_frontEnd.ask, WizardFrontEnd.ask);
        g_wizard.frameWindow = frame;
        g_wizard.mainWindow = main;
        EXPECT_EQ(ShowMessage("one", 36), IDYES);
        g_wizard.frameWindow = nullptr;
        EXPECT_EQ(ShowMessage("two", 64), IDNO);
        g_wizard.mainWindow = nullptr;
        ShowMessage("three", 2);
    }
    // A front end without a question of its own (the silent install): no owner, whatever the
    // wizard's windows.
    g_wizard.frameWindow = frame;
    HookOverride<decltype(g_frontEnd.ask)> silent(g_frontEnd.ask, nullptr);
    EXPECT_EQ(ShowMessage("four", 0), IDOK);
    ASSERT_EQ(g_questions.size(), 4u);
    EXPECT_EQ(g_questions[0].owner, frame);
    EXPECT_EQ(g_questions[1].owner, main);
    EXPECT_EQ(g_questions[2].owner, nullptr);
    EXPECT_EQ(g_questions[3].owner, nullptr);
    EXPECT_EQ(g_questions[3].caption, "Product Setup");
    EXPECT_EQ(g_questions[0].caption, "Product Setup");
    EXPECT_EQ(g_questions[1].text, "two");
    EXPECT_EQ(g_questions[1].style, 64u);
}

TEST(ReleaseLoadedData, FreesEveryBlockOnceAndSkipsAbsentOnes) {
    ResetInstallState();
    InstallState& s = g_state;
    ASSERT_TRUE(AllocBuffer(16, &s.extraDataBlock));
    // Points into the extra data block and owns nothing, so the release must clear it without
    // freeing it separately.
    s.uninstallName = reinterpret_cast<const char*>(s.extraDataBlock);
    ASSERT_TRUE(AllocBuffer(16, &s.dialogTemplates));
    ASSERT_TRUE(AllocBuffer(16, &s.dirRegKey));
    ASSERT_TRUE(AllocBuffer(16, &s.dirIniKey));
    ASSERT_TRUE(AllocBuffer(16, &s.backgroundData2));
    ASSERT_TRUE(AllocBuffer(16, &s.stringLists[0]));
    // Lists 0 and 8 are filled and those between stay null, so the release has to step over gaps.
    ASSERT_TRUE(AllocBuffer(16, &s.stringLists[8]));
    ReleaseLoadedData();
    EXPECT_EQ(s.extraDataBlock, nullptr);
    EXPECT_EQ(s.uninstallName, nullptr);
    EXPECT_EQ(s.dialogTemplates, nullptr);
    EXPECT_EQ(s.dirRegKey, nullptr);
    EXPECT_EQ(s.dirIniKey, nullptr);
    EXPECT_EQ(s.backgroundData2, nullptr);
    for (uint8_t* list : s.stringLists) EXPECT_EQ(list, nullptr);
    ReleaseLoadedData();  // nothing left to release
    // With a null block, HeapValidate checks the whole process heap and not one allocation.
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    ResetInstallState();
}

}  // namespace
