// The wizard in real windows under Wine: the directory page and the components page, with
// message-box answers and the drive's free space scripted.
#include <gtest/gtest.h>

#include <cstring>

#include "format/dialog_templates.h"
#include "format/install_data_writer.h"
#include "install/components.h"
#include "install/install_scope.h"
#include "install/messages.h"
#include "install/protected_folders.h"
#include "install/shortcuts.h"
#include "install/upgrade.h"
#include "tests/support/files.h"
#include "tests/windows/wizard_pages.h"
#include "win/code_page.h"
#include "win/directories.h"
#include "win/disk_space.h"
#include "win/file_io.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "wizard/components_page.h"
#include "wizard/dialog_defaults.h"
#include "wizard/dialog_runner.h"
#include "wizard/directory_page.h"
#include "wizard/finish_page.h"
#include "wizard/info_pages.h"
#include "wizard/page_setup.h"
#include "wizard/progress_display.h"
#include "wizard/scope_page.h"
#include "wizard/wizard_windows.h"

using namespace varnel;
using namespace vtest;
using namespace wtest;

namespace {

// --- Directory page ---------------------------------------------------------------------------------

class DirectoryPageTest : public Wizard {
protected:
    HWND page = nullptr;
    void Show() {
        g_wizard.currentPage = PageDirectory;
        page = CreatePage(PageDirectory, DirectoryPage);
        ASSERT_NE(page, nullptr);
    }
    void Next() {
        g_wizard.dialogResult = ResultRunning;
        SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
    }
    void TearDown() override {
        if (page) DestroyWindow(page);
        Wizard::TearDown();
    }
};

TEST_F(DirectoryPageTest, SpaceFiguresAreShownWithTheirUnits) {
    struct { std::vector<uint32_t> sizes; uint64_t freeKB; const char* needed; const char* free; } cases[] = {
        {{1, 40000}, 1025, "96.0 KB", "1.00 MB"},  // 32 KB + 64 KB; 1,025 KB
        {{}, 999, "0 bytes", "999 KB"},
        {{1048576, 1}, FreeSpaceUnknown, "1.03 MB", "0 bytes"},  // 1 MB + 32 KB
        // Three files of 4 GB, and 2^32 - 1 KB free: both beyond 32 bits in bytes.
        {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0xFFFFFFFFu, "12.0 GB", "3.99 TB"},
    };
    for (auto& c : cases) {
        LoadWizard({}, c.sizes);
        SetFreeKB(c.freeKB);
        Show();
        EXPECT_EQ(ControlText(page, ControlSpaceNeeded), c.needed);
        EXPECT_EQ(ControlText(page, ControlSpaceFree), c.free);
        EXPECT_EQ(ControlText(page, ControlDirEdit), "C:\\Hello");
        DestroyWindow(page);
        page = nullptr;
        UnloadWizard();
    }
}

TEST_F(DirectoryPageTest, TypingUpdatesTheFreeSpaceOnly) {
    LoadWizard({}, {1, 40000});
    Show();
    SetFreeKB(5000);
    SetDlgItemTextA(page, ControlDirEdit, "D:\\Elsewhere");
    EXPECT_EQ(ControlText(page, ControlSpaceFree), "4.88 MB");
    EXPECT_EQ(ControlText(page, ControlSpaceNeeded), "96.0 KB");
    EXPECT_STREQ(g_state.installDir, "D:\\Elsewhere");
}

TEST_F(DirectoryPageTest, MissingDirectoryIsCreatedOnlyWhenTheUserAgrees) {
    LoadWizard();
    ScratchFolder scratch;
    std::string dir = scratch / "wizard-dir\\deeper";
    Show();
    SetDlgItemTextA(page, ControlDirEdit, dir.c_str());
    g_answers = {IDNO};
    Next();
    EXPECT_EQ(g_wizard.dialogResult, ResultRunning);  // stays
    EXPECT_EQ(GetFileAttributesA(dir.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(g_questions.size(), 1u);
    EXPECT_EQ(g_questions[0].text, GetListString(ListMessages, MessageAskCreate));
    EXPECT_EQ(g_engine.diskCalls, 0);

    g_answers = {IDYES};
    Next();
    EXPECT_EQ(g_wizard.dialogResult, ResultNext);
    EXPECT_NE(GetFileAttributesA(dir.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(std::string(g_state.installDir), dir + "\\");  // open form for what follows
    EXPECT_EQ(g_engine.diskCalls, 1);
    SetCurrentDirectoryA(TempFolder().c_str());  // let the scratch folder go
}

// A folder no installation may take is refused with text 10 naming it, before anything is
// asked or made; one with a '?', which is what a process of a legacy code page reads for a
// character it has no form for, with text 27.
TEST_F(DirectoryPageTest, UnusableFolderIsRefusedWithItsText) {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    LoadWizard();
    Show();
    const int unnameable = ProcessTextIsUtf8() ? MessageUnusableFolder : ExitUnnameable;
    const struct {
        std::string folder;
        int text;
    } cases[] = {{"Relative\\App", MessageUnusableFolder},
                 {"C:\\", MessageUnusableFolder},
                 {windows, MessageUnusableFolder},
                 {"C:\\a?b", unnameable}};
    for (const auto& c : cases) {
        g_questions.clear();
        g_answers = {IDOK};
        SetDlgItemTextA(page, ControlDirEdit, c.folder.c_str());
        Next();
        EXPECT_EQ(g_wizard.dialogResult, ResultRunning) << c.folder;
        ASSERT_EQ(g_questions.size(), 1u) << c.folder;
        char expected[1024];
        wsprintfA(expected, GetListString(ListMessages, c.text), c.folder.c_str());
        EXPECT_EQ(g_questions[0].text, expected) << c.folder;
        EXPECT_EQ(g_engine.diskCalls, 0) << c.folder;
    }
    EXPECT_EQ(GetFileAttributesA("Relative"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DirectoryPageTest, DirectoryThatCannotBeCreatedIsReported) {
    LoadWizard();
    Show();
    SetDlgItemTextA(page, ControlDirEdit, "Q:\\no such drive\\x");
    g_answers = {IDYES, IDOK};
    Next();
    EXPECT_EQ(g_wizard.dialogResult, ResultRunning);
    ASSERT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_questions[1].text, GetListString(ListMessages, MessageCreateFailed));
    EXPECT_EQ(g_questions[1].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
}

// The earlier installation in another folder: whether it goes is asked on Next, before the ready
// page, and that answer holds for that folder; the folder changed afterwards is asked for again.
TEST_F(DirectoryPageTest, RemovingAnEarlierInstallationElsewhereIsAskedOnNext) {
    LoadWizard();
    ScratchFolder scratch;
    std::string earlier = scratch / "earlier", chosen = scratch / "chosen", other = scratch / "other";
    for (const std::string& dir : {earlier, chosen, other}) MakeFolders(dir + "\\x");
    std::string program = earlier + "\\UNINST.EXE";
    WriteBytes(program, "not a program");
    SetVersions("2.0", earlier.c_str(), "1.0");
    SetPath(g_state.installedProgram, program.c_str());
    Show();
    SetDlgItemTextA(page, ControlDirEdit, chosen.c_str());
    g_answers = {IDNO};
    Next();
    EXPECT_EQ(g_wizard.dialogResult, ResultNext);
    ASSERT_EQ(g_questions.size(), 1u);
    EXPECT_EQ(g_questions[0].text, "An earlier installation of Hello is in " + earlier +
                                       ". Setup will remove it before it installs into the new folder. Do you want to remove it?");
    EXPECT_TRUE(PrepareUpgrade());  // the answer is kept: nothing is asked, nothing removed
    EXPECT_EQ(g_questions.size(), 1u);
    EXPECT_NE(GetFileAttributesA(program.c_str()), INVALID_FILE_ATTRIBUTES);

    SetPath(g_state.installDir, other.c_str());
    g_answers = {IDNO};
    EXPECT_TRUE(PrepareUpgrade());
    EXPECT_EQ(g_questions.size(), 2u);

    // Into the earlier folder nothing is asked: the new log carries the earlier one on.
    g_questions.clear();
    SetDlgItemTextA(page, ControlDirEdit, earlier.c_str());
    Next();
    EXPECT_EQ(g_wizard.dialogResult, ResultNext);
    EXPECT_TRUE(g_questions.empty());
    SetCurrentDirectoryA(TempFolder().c_str());  // let the scratch folder go
}

TEST_F(DirectoryPageTest, SpaceCheckResults) {
    struct { int result; std::vector<int> answers; int outcome; } cases[] = {
        {11, {IDNO}, ResultRunning},
        {11, {IDYES}, ResultNext},
        {9, {IDOK}, ResultRunning},
        {0, {}, ResultNext},
    };
    for (auto& c : cases) {
        LoadWizard();
        CreateDirectoryA("C:\\Hello", nullptr);
        Show();
        g_engine.diskResult = c.result;
        g_answers = c.answers;
        Next();
        EXPECT_EQ(g_wizard.dialogResult, c.outcome) << c.result;
        if (c.outcome == ResultRunning) {
            EXPECT_EQ(ControlText(page, 1001), GetListString(ListDirectory, PageControlText + 1)) << c.result;
        }
        if (c.result == 9) {
            ASSERT_EQ(g_questions.size(), 1u);
            EXPECT_EQ(g_questions[0].text, std::string(GetListString(ListMessages, MessageCheckFailed)) + "\n\n" +
                                           "The file C:\\locked.dll is write-protected and Setup cannot make it writable.");
        }
        EXPECT_EQ(g_state.diskCheckResult, c.outcome == ResultNext ? 0 : c.result);
        DestroyWindow(page);
        page = nullptr;
        UnloadWizard();
    }
}

TEST_F(DirectoryPageTest, FixedDirectoryAndRelaxedMode) {
    LoadWizard();
    g_state.optionFlags = OptionTitleInFrame;  // the user may not change the directory
    Show();
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(page, ControlDirEdit), GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, ControlBrowse)));
    DestroyWindow(page);
    // Another mode word: Next moves on without creating or checking.
    g_state.modeWord = 0;
    Show();
    SetDlgItemTextA(page, ControlDirEdit, "Q:\\not there");
    Next();
    EXPECT_EQ(g_wizard.dialogResult, ResultNext);
    EXPECT_TRUE(g_questions.empty());
    EXPECT_EQ(g_engine.diskCalls, 0);
}

// --- Components page ----------------------------------------------------------------------------

// Three components over three files of 1, 40,000 and 100,000 bytes (32, 64 and 128 KB as the
// pages count them): a fixed one, one chosen by default, one not.
static void LoadComponents() {
    LoadWizard({}, {1, 40000, 100000});
    InstallState& s = g_state;
    const Bytes owners = {1, 2, 3};
    const Bytes block = MakeComponentBlock({{"core", "Program", "The program itself.", ComponentFixed},
                                            {"docs", "Documentation", "The manuals.", ComponentDefault},
                                            {"extras", "Extras", "Samples.", 0}},
                                           owners);
    AllocBuffer(static_cast<uint32_t>(block.size()), &s.componentBlock);
    std::memcpy(s.componentBlock, block.data(), block.size());
    char why[200] = "";
    ASSERT_TRUE(ReadComponents(s.componentBlock, block.size(), reinterpret_cast<const uint8_t*>(s.fileList), s.fileCount,
                               0, 0, s.components, &s.componentCount, why, sizeof why))
        << why;
    s.entryComponents = s.componentBlock + block.size() - owners.size();
    PresetComponents();
    SetFreeKB(1025);
}

class ComponentsPageTest : public Wizard {
protected:
    HWND page = nullptr, list = nullptr;
    void Show() {
        g_wizard.currentPage = PageComponents;
        page = CreatePage(PageComponents, ComponentsPage);
        ASSERT_NE(page, nullptr);
        list = GetDlgItem(page, ControlComponentList);
    }
    // The mouse over row `row` (-1: away from the list), as the system reports it to the page.
    void Mouse(int row, UINT button) {
        POINT at = {0, 0};
        if (row >= 0) {
            RECT r;
            SendMessageA(list, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
            at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(list, &at);
        }
        SetCursorPos(at.x, at.y);
        SendMessageA(page, WM_SETCURSOR, reinterpret_cast<WPARAM>(row >= 0 ? list : page), MAKELPARAM(HTCLIENT, button));
    }
    void TearDown() override {
        if (page) DestroyWindow(page);
        Wizard::TearDown();
    }
};

// After the directory page and before the ready page, both ways; the directory page shows the
// chosen components' space and leaves the disk space check to this page's Next.
TEST_F(ComponentsPageTest, StandsBetweenTheDirectoryAndTheReadyPageAndChecksTheSpace) {
    LoadComponents();
    CreateDirectoryA("C:\\Hello", nullptr);
    g_answers = {IDYES, IDOK};
    auto pages = RunSequence({ControlNext, ControlNext, ControlNext, ControlBack, ControlBack, ControlCancel});
    EXPECT_EQ(pages, (std::vector<int>{PageWelcome, PageDirectory, PageComponents, PageReady, PageComponents, PageDirectory}));
    EXPECT_EQ(g_engine.diskCalls, 1);

    g_wizard.currentPage = PageDirectory;
    page = CreatePage(PageDirectory, DirectoryPage);
    EXPECT_EQ(ControlText(page, ControlSpaceNeeded), "96.0 KB");  // the extras are not chosen
    DestroyWindow(page);

    // Too little room, and the user stays.
    Show();
    g_engine.diskResult = 11;
    g_answers = {IDNO};
    g_wizard.dialogResult = ResultRunning;
    SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultRunning);
    EXPECT_EQ(g_engine.diskCalls, 2);
    EXPECT_EQ(ControlText(page, ControlText1), GetListString(ListComponents, ComponentsNoDescription));
}

TEST_F(ComponentsPageTest, RowsFollowTheKeysAndTheMouse) {
    LoadComponents();
    Show();
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(GetFocus(), list);
    EXPECT_EQ(ControlText(page, ControlText1), "The program itself.");  // the row in focus
    EXPECT_EQ(ControlText(page, ControlText2), GetListString(ListComponents, ComponentsSpaceNeededLabel));
    EXPECT_EQ(ControlText(page, ControlSpaceNeeded), "96.0 KB");
    EXPECT_EQ(ControlText(page, ControlSpaceFree), "1.00 MB");

    // The space bar on the fixed component changes nothing, and its character leaves the focus
    // where it is.
    SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(list, WM_CHAR, ' ', 0);
    EXPECT_TRUE(ComponentChosen(0));
    SendMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(list, WM_CHAR, ' ', 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCARETINDEX, 0, 0), 2);
    EXPECT_TRUE(ComponentChosen(2));
    EXPECT_EQ(ControlText(page, ControlSpaceNeeded), "224 KB");
    EXPECT_EQ(ControlText(page, ControlText1), "Samples.");

    // The row under the mouse is described; a click checks or clears it; away from the list the
    // row in focus is described again.
    Mouse(1, WM_MOUSEMOVE);
    EXPECT_EQ(ControlText(page, ControlText1), "The manuals.");
    EXPECT_TRUE(ComponentChosen(1));
    Mouse(1, WM_LBUTTONDOWN);
    EXPECT_FALSE(ComponentChosen(1));
    EXPECT_EQ(ControlText(page, ControlSpaceNeeded), "160 KB");
    Mouse(0, WM_LBUTTONDOWN);
    EXPECT_TRUE(ComponentChosen(0));
    Mouse(-1, WM_MOUSEMOVE);
    EXPECT_EQ(ControlText(page, ControlText1), "Samples.");
}

// The scope is decided before the components are chosen: a font of a component left out lets a
// per-user run go on where Windows has no per-user fonts, and Next refuses it once it is chosen
// (text 36, naming it), before anything is written.
TEST_F(ComponentsPageTest, NextRefusesAFontChosenForOneUserWhereWindowsHasNone) {
    LoadComponents();
    reinterpret_cast<uint8_t*>(NextEntry(NextEntry(g_state.fileList)))[EntryDestinationKindOffset] = KindFontsDir;
    g_state.perUser = 1;
    EXPECT_TRUE(UserScopePossible());
    Show();
    ChooseComponent(2, true);
    g_wizard.dialogResult = ResultRunning;
    g_answers = {IDOK};
    SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultRunning);
    ASSERT_EQ(g_questions.size(), 1u);
    EXPECT_NE(g_questions[0].text.find("file2.txt"), std::string::npos) << g_questions[0].text;
    EXPECT_EQ(g_engine.diskCalls, 0);
    ChooseComponent(2, false);
    SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultNext);
}

}  // namespace
