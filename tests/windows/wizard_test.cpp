// The wizard in real windows under Wine: the runner, the page set-up, the frame, the pages and
// the finish page, with message-box answers and the installation engine scripted.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>

#include "format/byte_order.h"
#include "format/dialog_templates.h"
#include "format/install_data_writer.h"
#include "install/components.h"
#include "install/install_scope.h"
#include "install/messages.h"
#include "install/protected_folders.h"
#include "install/shortcuts.h"
#include "install/upgrade.h"
#include "tests/support/files.h"
#include "tests/windows/wizard_fixture.h"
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

// Base fixture for the tests that open windows. Teardown unloads after every test, also when an
// ASSERT leaves the body early. Tests that loop over cases unload at the end of each pass
// themselves, so UnloadWizard has to bear being called twice in a row.
class Wizard : public ::testing::Test {
protected:
    void TearDown() override { UnloadWizard(); }
};

// Creates page `number`'s template as a child of the frame with the given procedure, the way
// the dialog runner does, without running it.
HWND CreatePage(int number, DLGPROC procedure) {
    // The copy belongs to the caller and goes back through ReleaseTemplate. The dialog manager
    // reads a template only while it creates the window, so the copy can be released as soon as
    // the call below returns.
    void* copy = CopyTemplate(TemplateForPage(number));
    // WM_INITDIALOG is handled inside this call, so a page's set-up is done by the time the caller
    // has the handle. No message loop is started: tests drive the page by sending messages. A
    // failed creation gives null, which the callers check.
    HWND page = CreateDialogIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(copy), g_wizard.frameWindow,
                                           procedure, 0);
    ReleaseTemplate(copy);
    return page;
}

// A page procedure that settles its outcome while it is being created.
INT_PTR CALLBACK BackAtOnce(HWND page, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        // The handle is left in g_wizard so that the test can look, after RunPage has returned,
        // whether the window was destroyed.
        g_wizard.pageWindow = page;
        g_wizard.dialogResult = ResultBack;
        return TRUE;
    }
    return FALSE;
}

// A page that never settles an outcome itself. It serves tests in which something else has to end
// RunPage, and the progress display test, where the page must exist without any copying being
// started by its procedure.
INT_PTR CALLBACK Idle(HWND page, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_INITDIALOG) {
        g_wizard.pageWindow = page;
        return TRUE;
    }
    return DefaultDialogHandler(page, message, w, l);
}

// Gives a page exactly as SetupPage leaves it, without the changes the page's own procedure makes
// afterwards. The error report test measures it to learn where the finish page's texts stand
// before the report replaces them.
INT_PTR CALLBACK SetUpOnly(HWND page, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_INITDIALOG) {
        SetupPage(page, ButtonNext);
        return TRUE;
    }
    return DefaultDialogHandler(page, message, w, l);
}

// --- Runner --------------------------------------------------------------------------------------

TEST_F(Wizard, PageThatSettlesDuringCreationEndsWithoutWaiting) {
    LoadWizard();
    // Nothing is posted that could end this page, so a runner that waited for a message before
    // looking at dialogResult would hang here instead of returning ResultBack.
    EXPECT_EQ(RunPage(TemplateForPage(0), BackAtOnce, 0), ResultBack);
    EXPECT_FALSE(IsWindow(g_wizard.pageWindow));
}

TEST_F(Wizard, QuitMessageEndsThePageWithCancelAndIsConsumed) {
    LoadWizard();
    // The quit request is pending before the page exists. Idle sets no result, so the ResultCancel
    // below can come only from the runner's handling of WM_QUIT.
    PostQuitMessage(0);
    EXPECT_EQ(RunPage(TemplateForPage(0), Idle, 0), ResultCancel);
    MSG msg;
    // A WM_QUIT left in the thread's queue would cancel the next page that runs on this thread, in
    // a later test too. PM_NOREMOVE looks without taking it.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(Wizard, TemplateCopyHoldsTheRestOfTheBlockThenZeros) {
    LoadWizard({}, {}, false);
    int last = TemplateCount - 1;
    // The block begins with a table of 32-bit offsets, four bytes for each template, so the entry
    // for `last` stands at byte 4 * last. The offset found there counts from the start of the
    // block.
    uint32_t offset = ReadU32(g_state.dialogTemplates + 4 * last);
    uint8_t* copy = static_cast<uint8_t*>(CopyTemplate(last));
    ASSERT_NE(copy, nullptr);
    // The copy comes from the process heap and is 16,384 bytes long however short the template is;
    // HeapSize shows the size that was really allocated.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, copy), 16384u);
    // The copy takes everything from the offset to the end of the block, not one template's
    // length. The last template is used because little follows it: with more than 16,384 bytes
    // left, the memcmp below would read past the copy.
    uint32_t length = g_state.templateBlockSize - offset;
    EXPECT_EQ(std::memcmp(copy, g_state.dialogTemplates + offset, length), 0);
    // ASSERT rather than EXPECT: the first byte that is not zero ends the test instead of giving
    // up to thousands of reports.
    for (uint32_t i = length; i < 16384; ++i) ASSERT_EQ(copy[i], 0) << i;
    ReleaseTemplate(copy);
    EXPECT_EQ(CopyTemplate(TemplateCount + 50), nullptr);
    EXPECT_EQ(CopyTemplate(-1), nullptr);
}

TEST_F(Wizard, TemplateCopyStopsAt16KBOfALongerBlock) {
    LoadWizard({}, {}, false);
    // A block of 40,000 bytes whose template 0 starts right after the table.
    uint8_t* big = nullptr;
    ASSERT_TRUE(AllocBuffer(40000, &big));
    // 7 is odd, so the pattern repeats only after 256 bytes: byte 4 is 29, byte 5 is 36. A copy
    // that started a few bytes off would therefore not match.
    for (uint32_t i = 0; i < 40000; ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
    // Written after the pattern, which would otherwise overwrite it. Entry 0 of the table now says
    // that template 0 begins at byte 4.
    WriteU32(big, 4);
    // The loaded block is freed before its pointer is replaced. From then on the new buffer
    // belongs to g_state, which is why the test does not free it.
    FreeBuffer(&g_state.dialogTemplates);
    g_state.dialogTemplates = big;
    g_state.templateBlockSize = 40000;
    uint8_t* copy = static_cast<uint8_t*>(CopyTemplate(0));
    ASSERT_NE(copy, nullptr);
    // 39,996 bytes follow offset 4, so the 16,384 limit decides the length and the last byte
    // compared is big[16387].
    EXPECT_EQ(std::memcmp(copy, big + 4, 16384), 0);
    ReleaseTemplate(copy);
}

TEST_F(Wizard, MissingTemplateMovesOnAndUncreatablePageLeaves) {
    LoadWizard();
    FreeBuffer(&g_state.dialogTemplates);
    g_state.templateBlockSize = 0;
    EXPECT_EQ(RunPage(TemplateForPage(0), Idle, 0), ResultNext);  // no copy: as if Next
    // A fresh load brings the templates back, so that the failure below is due to the parent
    // window alone.
    LoadWizard();
    HWND frame = g_wizard.frameWindow;
    g_wizard.frameWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7FFE));  // no such parent
    EXPECT_EQ(RunPage(TemplateForPage(0), Idle, 0), ResultCancel);
    // Put back before teardown, which would otherwise find a handle that names no window.
    g_wizard.frameWindow = frame;
}

// A plain TEST without the fixture: no window is needed, so both global states are reset by hand.
TEST(Runner, ResultsFromButtonsAndGoToPage) {
    ResetInstallState();
    ResetWizardState();
    // 77 is a marker that is none of the results. Codes 3 and 0 have to leave it alone: 3 is 1 and
    // 2 together, so the code is compared as a whole and not bit by bit.
    struct { uint32_t code; int result; } cases[] = {{1, ResultBack}, {2, ResultNext}, {4, ResultCancel}, {3, 77}, {0, 77}};
    for (auto c : cases) {
        g_wizard.dialogResult = 77;
        SetResultFromButton(c.code);
        EXPECT_EQ(g_wizard.dialogResult, c.result) << c.code;
    }
    g_wizard.currentPage = PageDirectory;
    GoToPage(PageWelcome);
    // GoToPage stores the page before the one wanted and reports Next; the sequence then steps on
    // by one. For the welcome page, number 0, that makes -1.
    EXPECT_EQ(g_wizard.currentPage, -1);
    EXPECT_EQ(g_wizard.dialogResult, ResultNext);
}

// --- The page sequence ----------------------------------------------------------------------------

TEST_F(Wizard, EmptyInformationIsSkippedBothWays) {
    LoadWizard({{{ListInformation, InformationText}, ""}});
    g_answers = {IDYES, IDOK};  // the frame's cancel question; the notice that it was cancelled
    // Starts as the opposite of what is expected, so a RunSequence that did not write it would be
    // noticed.
    bool finished = true;
    // One press is used for each page visited, and the visited pages come back in order. Next
    // leaves 0 and lands on 2, Back returns from 2 to 0, Next goes to 2 again, and Cancel ends it
    // there: page 1 is stepped over in both directions.
    auto pages = RunSequence({ControlNext, ControlBack, ControlNext, ControlCancel}, &finished);
    EXPECT_EQ(pages, (std::vector<int>{0, 2, 0, 2}));
    EXPECT_FALSE(finished);
    ASSERT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_questions[0].style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(g_questions[1].text, GetListString(ListMessages, ErrorCancelled));
}

TEST_F(Wizard, WholeWizardInstallsAndEndsOnTheWebPage) {
    LoadWizard({{{ListInformation, InformationText}, "About Hello"}}, {10, 20, 30});
    g_engine.files = 3;
    FreeBuffer(&g_state.extraDataBlock);
    // The third string is the web address. With it set, the run is expected to go on from the
    // finish page, 5, to page 6.
    Bytes texts = MakeStringList({"C:\\Hello", "Hello", "https://example.com/"});
    AllocBuffer(static_cast<uint32_t>(texts.size()), &g_state.extraDataBlock);
    std::memcpy(g_state.extraDataBlock, texts.data(), texts.size());
    // The folder exists beforehand, so the directory page has no reason to ask whether to create
    // it. The check for no questions at the end depends on this.
    CreateDirectoryA("C:\\Hello", nullptr);
    bool finished = false;
    // A 0 means no press: the progress page, 4, moves on by itself once the engine is done. Read
    // against the pages: 0 Next, 1 Next, 2 Back, 1 Next, 2 Next, 3 Next, 4 nothing, 5 Next, 6
    // Cancel.
    auto pages = RunSequence({ControlNext, ControlNext, ControlBack, ControlNext, ControlNext, ControlNext, 0,
                              ControlNext, ControlCancel},
                             &finished);
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 2, 1, 2, 3, 4, 5, 6}));
    // True although the last press is Cancel, because page 6 comes after the installation is
    // complete.
    EXPECT_TRUE(finished);
    // n files: n steps that go on, one that ends, and one completion pass.
    EXPECT_EQ(g_engine.installCalls, 4);
    EXPECT_EQ(g_engine.completionCalls, 1);
    // The directory page is left twice, first by Back and then by Next. One call shows that only
    // Next checks the disk space.
    EXPECT_EQ(g_engine.diskCalls, 1);
    EXPECT_TRUE(g_questions.empty());
}

TEST_F(Wizard, FolderMadeByTheWizardGoesWhenItEndsBeforeInstalling) {
    ScratchFolder scratch;
    // Three levels are missing: made, by and wizard. The wizard has to take back all it created,
    // so both the deepest and the topmost folder are looked at below.
    std::string top = scratch / "made", dir = top + "\\by\\wizard";
    struct { const char* name; std::vector<int> presses, answers; bool kept; } cases[] = {
        // create the folder; cancel; the notice that it was cancelled
        {"cancel on the ready page", {ControlNext, ControlNext, ControlCancel}, {IDYES, IDYES, IDOK}, false},
        {"installed", {ControlNext, ControlNext, ControlNext, 0, ControlNext}, {IDYES}, true},
    };
    for (auto& c : cases) {
        LoadWizard();
        SetPath(g_state.installDir, dir.c_str());
        g_answers = c.answers;
        RunSequence(c.presses);
        EXPECT_EQ(GetFileAttributesA(dir.c_str()) != INVALID_FILE_ATTRIBUTES, c.kept) << c.name;
        EXPECT_EQ(GetFileAttributesA(top.c_str()) != INVALID_FILE_ATTRIBUTES, c.kept) << c.name;
        EXPECT_TRUE(Exists(scratch.path()));  // what was there before stays
        // Windows does not remove a folder that is the process's current directory, so the process
        // steps out first. The 3 in the next call covers the three levels, which the installed
        // case leaves behind for the test to clear.
        SetCurrentDirectoryA(TempFolder().c_str());
        RemoveEmptyDirectories(dir.c_str(), 3);
        UnloadWizard();
    }
}

// The license page: Next is enabled only while "I accept" is chosen, and a press of it that
// arrives anyway goes nowhere.
TEST_F(Wizard, LicensePageLetsTheUserOnOnlyAfterAccepting) {
    LoadWizard();
    const char license[] = "Terms\r\n\r\n1. Be kind.";
    // sizeof counts the terminating zero of the literal, so the stored text is a complete C
    // string.
    AllocBuffer(sizeof license, &g_state.licenseText);
    std::memcpy(g_state.licenseText, license, sizeof license);
    g_wizard.currentPage = PageLicense;
    HWND page = CreatePage(PageLicense, LicensePage);
    ASSERT_NE(page, nullptr);
    HWND next = GetDlgItem(g_wizard.frameWindow, ControlNext);
    EXPECT_EQ(ControlText(page, ControlLicenseText), license);
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(page, ControlLicenseText), GWL_STYLE) & ES_READONLY);
    // Controls take their texts by position: 1000 gets the text at PageControlText, 1001 the next
    // one, and the accept choice the one after that.
    EXPECT_EQ(ControlText(page, 1000), GetListString(ListLicense, PageControlText));
    EXPECT_EQ(ControlText(page, ControlLicenseAccept), GetListString(ListLicense, PageControlText + 2));
    EXPECT_EQ(IsDlgButtonChecked(page, ControlLicenseDecline), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(next));
    g_wizard.dialogResult = ResultRunning;
    // Sent straight to the frame, this command arrives although the button is disabled. The result
    // must stay ResultRunning, so the refusal has to come from the code behind the button and not
    // from its greyed state alone.
    SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultRunning);

    // BM_CLICK makes the button notify its parent as a real click would, which is what runs the
    // page's handler. Setting the check mark directly would send no notification.
    SendDlgItemMessageA(page, ControlLicenseAccept, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(next));
    EXPECT_EQ(g_state.licenseAccepted, 1);
    // Going back to Decline has to grey Next again: the button follows every change of the choice
    // and not just the first acceptance.
    SendDlgItemMessageA(page, ControlLicenseDecline, BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(next));
    SendDlgItemMessageA(page, ControlLicenseAccept, BM_CLICK, 0, 0);
    SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultNext);
    EXPECT_EQ(g_wizard.currentPage, int{PageInformation});  // on past it: the information page has no text
    DestroyWindow(page);
}

TEST_F(Wizard, LicensePageStandsBetweenWelcomeAndTheNextPagesBothWays) {
    // Five presses give five pages. With an empty information text, Next on the license page goes
    // to 2 and Back from 2 returns to the license; with a text, page 1 stands in that place.
    struct { const char* info; std::vector<int> pages; } cases[] = {
        {"", {0, PageLicense, 2, PageLicense, 0}},
        {"About Hello", {0, PageLicense, 1, PageLicense, 0}},
    };
    for (auto& c : cases) {
        LoadWizard({{{ListInformation, InformationText}, c.info}});
        AllocBuffer(2, &g_state.licenseText);
        g_state.licenseText[0] = 'L';
        // Because acceptance is remembered, Next is open at once when the license page appears.
        // With 0 the second press would go nowhere and the sequence would not reach the following
        // page.
        g_state.licenseAccepted = 1;  // kept from an earlier visit
        g_answers = {IDYES, IDOK};
        auto pages = RunSequence({ControlNext, ControlNext, ControlBack, ControlBack, ControlCancel});
        EXPECT_EQ(pages, c.pages) << c.info;
        UnloadWizard();
    }
}

// The scope page of a "choose" setup: between the pages before the folder and the directory page
// both ways; a run without an administrator's rights has the all-users choice greyed and is told
// why; a changed choice changes the folder offered.
static BOOL WINAPI Elevated() { return TRUE; }
static BOOL WINAPI NotElevated() { return FALSE; }

TEST_F(Wizard, ScopePageStandsBeforeTheDirectoryPageBothWays) {
    // The license case has one more page on the way forward. It ends on the license page after two
    // steps back, while the case without a license ends on the welcome page.
    struct { bool license; std::vector<int> pages; } cases[] = {
        {false, {0, PageScope, 2, PageScope, 0}},
        {true, {0, PageLicense, PageScope, 2, PageScope, PageLicense}},
    };
    for (auto& c : cases) {
        LoadWizard();
        g_state.installScope = ScopeChoose;
        if (c.license) {
            AllocBuffer(2, &g_state.licenseText);
            g_state.licenseText[0] = 'L';
            g_state.licenseAccepted = 1;
        }
        g_answers = {IDYES, IDOK};
        auto presses = c.license ? std::vector<int>{ControlNext, ControlNext, ControlNext, ControlBack, ControlBack, ControlCancel}
                                 : std::vector<int>{ControlNext, ControlNext, ControlBack, ControlBack, ControlCancel};
        EXPECT_EQ(RunSequence(presses), c.pages) << c.license;
        UnloadWizard();
    }
}

TEST_F(Wizard, ScopePageOffersWhatTheRunMayDoAndTheFolderFollowsTheChoice) {
    char userPrograms[PathCapacity];
    struct { BOOL(WINAPI* elevated)(); bool perUser; } cases[] = {{Elevated, false}, {NotElevated, true}};
    for (auto& c : cases) {
        LoadWizard();
        g_hooks.runsElevated = c.elevated;
        g_state.installScope = ScopeChoose;
        FreeBuffer(&g_state.extraDataBlock);
        // The folder begins with a placeholder and not a fixed path. This is what lets the same
        // product text turn into a different folder when the scope changes.
        Bytes texts = MakeStringList({"#Program Files#\\Hello", "Hello", ""});
        AllocBuffer(static_cast<uint32_t>(texts.size()), &g_state.extraDataBlock);
        std::memcpy(g_state.extraDataBlock, texts.data(), texts.size());
        // Called after the product texts are in place and before the page is created. With
        // WishNone the run's rights decide: an elevated run starts with all users, any other with
        // the current user only.
        ASSERT_EQ(DecideScope(WishNone), 0);
        EXPECT_EQ(g_state.perUser, c.perUser);
        g_wizard.currentPage = PageScope;
        HWND page = CreatePage(PageScope, ScopePage);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(IsDlgButtonChecked(page, ControlScopeOnlyMe), c.perUser ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, ControlScopeAllUsers)) != 0, !c.perUser);
        // The explanation is filled in both cases but shown only when the all-users choice is
        // greyed; the next check therefore does not depend on its being visible.
        EXPECT_EQ(Visible(page, ControlText3), c.perUser);
        EXPECT_EQ(ControlText(page, ControlText3), GetListString(ListScope, ScopeNeedsAdmin));
        // 256 characters is the longest Windows user name, and one more is needed for the
        // terminating zero. GetUserNameA reads `size` as the room available and writes back the
        // length it used.
        char name[257];
        DWORD size = sizeof name;
        ASSERT_TRUE(GetUserNameA(name, &size));
        EXPECT_EQ(ControlText(page, ControlScopeOnlyMe), "Install only for &me (" + std::string(name) + ")");
        // Only the elevated run can switch both ways, since the all-users choice is disabled in
        // the other one.
        if (!c.perUser) {
            // Only for me: the user's program folder; all users again: the system's.
            const std::string machineDir = g_state.installDir;
            // The choice is clicked and then confirmed with Next: the folder is compared only
            // after Next has been pressed.
            SendDlgItemMessageA(page, ControlScopeOnlyMe, BM_CLICK, 0, 0);
            SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(g_wizard.dialogResult, ResultNext);
            // One less than the directory page, because the sequence adds one after ResultNext.
            EXPECT_EQ(g_wizard.currentPage, PageDirectory - 1);
            EXPECT_TRUE(g_state.perUser);
            ASSERT_TRUE(ShellFolder(CSIDL_LOCAL_APPDATA, userPrograms));
            // rfind with position 0 is a test for a beginning: it returns 0 only if the folder
            // starts with the given path, and whatever follows that path is ignored.
            EXPECT_EQ(std::string(g_state.installDir).rfind(std::string(userPrograms) + "\\Programs\\Hello", 0), 0u) << g_state.installDir;
            SendDlgItemMessageA(page, ControlScopeAllUsers, BM_CLICK, 0, 0);
            SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
            EXPECT_FALSE(g_state.perUser);
            // Choosing all users again has to give exactly the folder offered at first. machineDir
            // is a std::string, a copy taken before the page rewrote the buffer.
            EXPECT_EQ(g_state.installDir, machineDir);
        }
        DestroyWindow(page);
        UnloadWizard();
    }
}

TEST_F(Wizard, ReadyPageOffersTheOptionalDesktopShortcutsInOneBox) {
    for (bool optional : {false, true}) {
        LoadWizard({}, {5, 6});
        // Entries differ in length, so the second one is reached by stepping over the first and
        // not by indexing.
        FileEntry* second = NextEntry(g_state.fileList);
        if (optional) {
            // A desktop shortcut name and the flag: rebuild the list with them.
            Bytes list;
            // Only `desk` gets a shortcut name and the flag. `plain` comes first in the list, so
            // the optional entry has to be found beyond the first one.
            FileEntryFields plain, desk;
            plain.strings[0] = "a.txt";
            desk.strings[0] = "hello.exe";
            desk.strings[StringDesktopShortcutName] = "Hello";
            desk.flags = EntryDesktopOptional;
            AppendFileEntry(list, plain, 0);
            AppendFileEntry(list, desk, 0);
            FreeBuffer(&g_state.fileList);
            AllocBuffer(static_cast<uint32_t>(list.size()), reinterpret_cast<uint8_t**>(&g_state.fileList));
            std::memcpy(g_state.fileList, list.data(), list.size());
            // Fetched again because the earlier pointer led into the list that was just freed.
            second = NextEntry(g_state.fileList);
        }
        g_wizard.currentPage = PageReady;
        HWND page = CreatePage(PageReady, ReadyPage);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Visible(page, ControlDesktopCheck), optional);
        if (optional) {
            EXPECT_EQ(ControlText(page, ControlDesktopCheck), GetListString(ListReady, ReadyDesktopLabel));
            EXPECT_EQ(IsDlgButtonChecked(page, ControlDesktopCheck), BST_CHECKED);
            // DesktopShortcutWanted is given the entry but no window, so the user's choice has to
            // reach it through g_state. That is why desktopChecked has to change at the moment of
            // the click below.
            EXPECT_TRUE(DesktopShortcutWanted(second, 1));
            SendDlgItemMessageA(page, ControlDesktopCheck, BM_CLICK, 0, 0);
            EXPECT_EQ(g_state.desktopChecked, 0);
            EXPECT_FALSE(DesktopShortcutWanted(second, 1));
        }
        DestroyWindow(page);
        UnloadWizard();
    }
}

// --- Frame and page set-up --------------------------------------------------------------------------

TEST(Frame, CentringIsClampedToTheBackground) {
    // The position is the centre minus half the frame, kept between 0 and background minus frame:
    // 512 - 200 = 312, 1000 - 200 = 800 is cut to 1024 - 400 = 624, and 301 - 100 = 201. The lower
    // limit has to be applied last: for a frame of 1200 the upper limit is -176 and must lose to
    // 0.
    struct { int centre, frame, background, expected; } cases[] = {
        {100, 400, 1024, 0},     // would start at -100
        {1000, 400, 1024, 624},  // would end past the right edge
        {500, 1200, 1024, 0},    // larger than the background: 0 wins
        {512, 400, 1024, 312},
        {301, 201, 768, 201},    // halves rounded toward zero
    };
    for (auto c : cases) EXPECT_EQ(ClampedFramePosition(c.centre, c.frame, c.background), c.expected) << c.centre;
}

TEST_F(Wizard, FrameIsPlacedByTheClampedCentre) {
    LoadWizard();
    RECT main, frame;
    GetWindowRect(g_wizard.mainWindow, &main);
    GetWindowRect(g_wizard.frameWindow, &frame);
    int fw = frame.right - frame.left;
    EXPECT_EQ(frame.left, ClampedFramePosition(g_state.frameCentreX, fw, main.right - main.left));
}

TEST_F(Wizard, SetupPagePlacesTitlesTextsAndButtons) {
    LoadWizard({{{ListWelcome, PageTitle}, "Welcome Page"}, {{ListWelcome, PageControlText + 1}, "second"}});
    g_wizard.currentPage = PageWelcome;
    HWND page = nullptr;
    // A procedure of its own, so that only SetupPage's work is measured. The mask names Next
    // alone, which is why Back and Cancel are expected to be disabled below.
    struct Probe {
        static INT_PTR CALLBACK Proc(HWND p, UINT m, WPARAM, LPARAM) {
            if (m == WM_INITDIALOG) {
                SetupPage(p, ButtonNext);
                g_wizard.dialogResult = ResultNext;
                return TRUE;
            }
            return FALSE;
        }
    };
    // Title in the frame (option 0x01) ...
    void* copy = CopyTemplate(TemplateForPage(0));
    page = CreateDialogIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(copy), g_wizard.frameWindow, Probe::Proc, 0);
    ASSERT_NE(page, nullptr);
    char caption[200];
    GetWindowTextA(g_wizard.frameWindow, caption, sizeof caption);
    EXPECT_STREQ(caption, "Welcome Page");
    GetWindowTextA(g_wizard.mainWindow, caption, sizeof caption);
    EXPECT_STREQ(caption, "Hello Setup");
    EXPECT_EQ(ControlText(page, 1001), "second");
    // The heading at the top of the page: the title, in bold.
    EXPECT_EQ(ControlText(page, ControlPageHeading), "Welcome Page");
    LOGFONTA font = {};
    // WM_GETFONT returns the font handle that the heading was given, and GetObjectA reads its
    // weight. The heading's boldness is thus checked without looking at pixels.
    GetObjectA(reinterpret_cast<HGDIOBJ>(SendDlgItemMessageA(page, ControlPageHeading, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    RECT heading = ControlRectOnScreen(page, ControlPageHeading), text = ControlRectOnScreen(page, ControlText0);
    EXPECT_LT(heading.bottom, text.top);
    EXPECT_EQ(ControlText(g_wizard.frameWindow, ControlBack), GetListString(ListButtons, LabelBack));
    // The label is set even though the button is disabled, so caption and enabling are separate
    // steps for each button.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(g_wizard.frameWindow, ControlBack)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(g_wizard.frameWindow, ControlNext)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(g_wizard.frameWindow, ControlCancel)));
    // ... placed at the frame's control 1006, or, without a frame picture, over its area too.
    RECT place = ControlRectOnScreen(g_wizard.frameWindow, ControlPagePlace), own;
    RECT picture = ControlRectOnScreen(g_wizard.frameWindow, ControlPicture);
    GetWindowRect(page, &own);
    // No frame picture is loaded, so the page starts at the picture's left edge instead of the
    // place control's, while its right and top edges still follow the place control.
    EXPECT_EQ(own.left, picture.left);
    EXPECT_EQ(own.right, place.right);
    EXPECT_EQ(own.top, place.top);
    DestroyWindow(page);
    // ... or joined to the setup title in the background window's caption.
    g_state.optionFlags = 0;
    // A known caption makes a change visible: if the page title still went to the frame, "frame"
    // would be overwritten.
    SetWindowTextA(g_wizard.frameWindow, "frame");
    // The same template copy is used a second and third time. Creating a dialog does not use it
    // up, so it is released once, at the end.
    page = CreateDialogIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(copy), g_wizard.frameWindow, Probe::Proc, 0);
    GetWindowTextA(g_wizard.mainWindow, caption, sizeof caption);
    EXPECT_STREQ(caption, "Hello Setup - Welcome Page");
    GetWindowTextA(g_wizard.frameWindow, caption, sizeof caption);
    EXPECT_STREQ(caption, "frame");
    DestroyWindow(page);
    // Another mode word: every mask gets NoCancelConfirm.
    g_state.modeWord = 0;
    page = CreateDialogIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(copy), g_wizard.frameWindow, Probe::Proc, 0);
    // The probe asks for ButtonNext alone; the additional bit comes from SetupPage because
    // modeWord has changed.
    EXPECT_EQ(g_state.buttonMask, ButtonNext | NoCancelConfirm);
    DestroyWindow(page);
    ReleaseTemplate(copy);
}

TEST_F(Wizard, WithoutAPictureThePageTextsTakeTheWholeWidth) {
    // A 1 x 1 BMP: a frame picture that the frame can draw.
    static const uint8_t bmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                    1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    RECT widths[2][3];  // [picture][label 1000, edit 1004, browse 1005]
    for (int withPicture : {0, 1}) {
        LoadWizard();
        if (withPicture) {
            // The picture is set after LoadWizard has built the frame and before the page is
            // created. The difference in layout therefore has to come from the page's set-up,
            // which has to look at g_state at that moment.
            AllocBuffer(sizeof bmp, &g_state.framePicture);
            std::memcpy(g_state.framePicture, bmp, sizeof bmp);
        }
        g_wizard.currentPage = PageDirectory;
        HWND page = CreatePage(PageDirectory, DirectoryPage);
        ASSERT_NE(page, nullptr);
        int k = 0;
        // The order of this list fixes the second index used below: 0 for the label, 1 for the
        // edit field, 2 for the browse button.
        for (int id : {1000, 1004, 1005}) widths[withPicture][k++] = ControlRectOnScreen(page, id);
        DestroyWindow(page);
        UnloadWizard();
    }
    RECT place = ControlRectOnScreen(g_wizard.frameWindow, ControlPagePlace);
    RECT picture = ControlRectOnScreen(g_wizard.frameWindow, ControlPicture);
    const int gained = place.left - picture.left;
    // With a gain of 0 both layouts would be the same and the comparisons below would prove
    // nothing, so the test stops here.
    ASSERT_GT(gained, 0);
    RECT(&without)[3] = widths[0];
    RECT(&with)[3] = widths[1];
    EXPECT_EQ(with[0].left, place.left);
    EXPECT_EQ(without[0].left, picture.left);
    EXPECT_EQ(without[0].right, with[0].right);  // the texts run to the same right edge
    // Comparing widths shows that the field takes up all the room gained. Had it only moved left,
    // its width would be the same in both rows.
    EXPECT_EQ(without[1].right - without[1].left, with[1].right - with[1].left + gained);  // the field grows
    EXPECT_EQ(without[2].left, with[2].left);  // the button keeps its place on the right
}

TEST_F(Wizard, CancelAsksUnlessTheMaskSaysNotTo) {
    LoadWizard();
    FileEntry* marker = reinterpret_cast<FileEntry*>(&g_state);  // any non-null value
    // No leaves everything as it was. Yes is followed by the notice, so two boxes appear, and it
    // clears the three entries so that nothing is viewed or run afterwards. With NoCancelConfirm
    // the wizard ends without a question and the entries stay, which the finish page relies on
    // when it is left.
    struct Case {
        uint32_t mask;
        std::vector<int> answers;
        int result;
        size_t asked;
        bool cleared;
    } cases[] = {
        {7, {IDNO}, ResultRunning, 1, false},
        {7, {IDYES, IDOK}, ResultCancel, 2, true},
        {7 | NoCancelConfirm, {}, ResultCancel, 0, false},
    };
    for (const Case& c : cases) {
        // Without a page the frame handles the command on its own, so the result comes from its
        // cancel code and not from a page procedure.
        g_wizard.pageWindow = nullptr;
        g_state.buttonMask = c.mask;
        g_state.viewEntry = g_state.runEntry = g_state.actionEntry = marker;
        g_wizard.dialogResult = ResultRunning;
        g_questions.clear();
        g_answers = c.answers;
        SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDCANCEL, 0);
        EXPECT_EQ(g_wizard.dialogResult, c.result) << c.mask;
        EXPECT_EQ(g_questions.size(), c.asked) << c.mask;
        EXPECT_EQ(g_state.viewEntry == nullptr && g_state.runEntry == nullptr && g_state.actionEntry == nullptr,
                  c.cleared)
            << c.mask;
    }
    // The mask of the last case, with NoCancelConfirm, is still in force. A close command on
    // either window therefore cancels without a question.
    g_wizard.dialogResult = ResultRunning;
    SendMessageA(g_wizard.frameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultCancel);
    g_wizard.dialogResult = ResultRunning;
    SendMessageA(g_wizard.mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultCancel);
    // The close command may only settle the result. Were it passed on to Windows' default
    // handling, the background window would be destroyed while the wizard still needs it.
    EXPECT_TRUE(IsWindow(g_wizard.mainWindow));
}

// A close command that reaches either window while a question is open must wait for the answer:
// the engine below the question goes on by what is answered.
struct CloseBehindQuestion {
    static int WINAPI Box(HWND, LPCSTR, LPCSTR, UINT) {
        mainEnabled = IsWindowEnabled(g_wizard.mainWindow) != 0;
        // SendMessageA returns only after the window has handled the command, so the result read
        // two lines further down already includes whatever the close commands did.
        SendMessageA(g_wizard.mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
        SendMessageA(g_wizard.frameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
        resultInside = g_wizard.dialogResult;
        return IDOK;
    }
    // Static, because Box has the signature of MessageBoxA, which has no parameter through which a
    // test could pass its own data.
    static bool mainEnabled;
    static int resultInside;
};
bool CloseBehindQuestion::mainEnabled;
int CloseBehindQuestion::resultInside;

TEST_F(Wizard, CloseCommandWaitsForAnOpenQuestion) {
    for (int extracting : {0, 1}) {
        LoadWizard();
        g_state.extracting = extracting;
        g_hooks.messageBox = CloseBehindQuestion::Box;
        g_wizard.dialogResult = ResultRunning;
        EXPECT_EQ(ShowMessage("Please insert disk 2", MB_OKCANCEL), IDOK);
        EXPECT_FALSE(CloseBehindQuestion::mainEnabled);
        EXPECT_EQ(CloseBehindQuestion::resultInside, ResultRunning) << extracting;
        // Checked once more after the question is closed: a close command must not be stored and
        // carried out later either.
        EXPECT_EQ(g_wizard.dialogResult, ResultRunning) << extracting;
        EXPECT_TRUE(IsWindowEnabled(g_wizard.mainWindow));
        // The count of open questions has to return to 0. If it stayed above, the wizard would go
        // on treating a question as open and ignore close commands.
        EXPECT_EQ(g_wizard.questionsOpen, 0);
        UnloadWizard();
    }
}

// The same with the system's own message box: its owner, the frame, is disabled by the box, the
// background window by the engine; close commands posted meanwhile change nothing.
DWORD WINAPI AnswerRealBox(void*) {
    // Runs on a thread of its own, because MessageBoxA keeps the test's thread in the box's
    // message loop until somebody answers.
    HWND box = nullptr;
    // Tries 500 times with 10 ms between, so about 5 seconds. #32770 is the system's class for
    // dialog boxes. The pages have it too, but as children of the frame, and FindWindowA looks
    // only at top-level windows.
    for (int i = 0; i < 500 && !box; ++i, Sleep(10)) box = FindWindowA("#32770", "Hello Setup");
    if (!box) return 1;
    Sleep(50);
    bool frameDisabled = !IsWindowEnabled(g_wizard.frameWindow), mainDisabled = !IsWindowEnabled(g_wizard.mainWindow);
    // Posted and not sent: if a close command did raise a question, SendMessageA would block this
    // thread, the only one that can answer it.
    PostMessageA(g_wizard.mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageA(g_wizard.frameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Gives the box's message loop time to deliver both close commands before the answer arrives
    // and ends the loop.
    Sleep(100);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    // A question that a close command raised would wait for ever: answer it, and fail.
    bool more = false;
    // Watches for about another second. The first box may still be closing during that time, so
    // only a window with a different handle counts as a second question.
    for (int i = 0; i < 100; ++i, Sleep(10)) {
        HWND next = FindWindowA("#32770", "Hello Setup");
        if (next && next != box) {
            more = true;
            PostMessageA(next, WM_COMMAND, IDNO, 0);
        }
    }
    return more ? 3 : frameDisabled && mainDisabled ? 0 : 2;
}

TEST_F(Wizard, BothWindowsAreDisabledBehindTheSystemsMessageBox) {
    LoadWizard();
    // Puts the real function in place of the scripted answers that the other tests use.
    g_hooks.messageBox = MessageBoxA;
    g_state.extracting = 1;
    g_wizard.dialogResult = ResultRunning;
    HANDLE answerer = CreateThread(nullptr, 0, AnswerRealBox, nullptr, 0, nullptr);
    EXPECT_EQ(ShowMessage("Please insert disk 2", MB_OKCANCEL), IDOK);
    // Ten seconds is more than the thread can need: about 5 to find the box, and a little over 1
    // for its pauses and the final watch.
    WaitForSingleObject(answerer, 10000);
    // 99 is none of the thread's own return values, so a failure to read the exit code would show
    // up as such.
    DWORD verdict = 99;
    GetExitCodeThread(answerer, &verdict);
    CloseHandle(answerer);
    EXPECT_EQ(verdict, 0u);  // 1: no box seen, 2: a window was enabled, 3: a close asked
    // The queue is emptied before the last checks, so that a close command left over from the
    // question takes effect now and would be seen in dialogResult.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(g_wizard.dialogResult, ResultRunning);
    EXPECT_TRUE(IsWindowEnabled(g_wizard.frameWindow));
    EXPECT_TRUE(IsWindowEnabled(g_wizard.mainWindow));
}

// --- Directory page ---------------------------------------------------------------------------------

// The setup's own version (product text 3) and the product as installed.
static void SetVersions(const char* own, const char* installedDir, const char* installedVersion) {
    // Replaces the whole block of product texts. They are counted from 0, so the version is the
    // fourth string. An empty `installedDir` stands for a computer on which the product is not
    // installed.
    FreeBuffer(&g_state.extraDataBlock);
    Bytes texts = MakeStringList({"C:\\Hello", "Hello", "", own});
    AllocBuffer(static_cast<uint32_t>(texts.size()), &g_state.extraDataBlock);
    std::memcpy(g_state.extraDataBlock, texts.data(), texts.size());
    SetPath(g_state.installedDir, installedDir);
    SetPath(g_state.installedVersion, installedVersion);
}

// Holds the page for the directory tests. Teardown destroys it before the base class unloads the
// wizard, so a child window goes before its frame. Tests that destroy the page themselves and do
// not show another set `page` to null, so that it is not destroyed twice.
class DirectoryPageTest : public Wizard {
protected:
    HWND page = nullptr;
    void Show() {
        g_wizard.currentPage = PageDirectory;
        page = CreatePage(PageDirectory, DirectoryPage);
        // An ASSERT in a helper ends only the helper. The failure is recorded, but the calling
        // test goes on with a null page.
        ASSERT_NE(page, nullptr);
    }
    void Next() {
        // Reset first, so that the outcome read afterwards belongs to this press and not to an
        // earlier one.
        g_wizard.dialogResult = ResultRunning;
        SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
    }
    void TearDown() override {
        if (page) DestroyWindow(page);
        Wizard::TearDown();
    }
};

TEST_F(DirectoryPageTest, SpaceFiguresAreShownWithTheirUnits) {
    // File sizes are rounded up to 32 KB units: 1 byte counts as 32 KB and 40,000 bytes as 64 KB.
    // Figures are cut and not rounded: 1,025 KB is 1.0009 MB and shown as 1.00, and 4,294,967,295
    // KB is just under 4 TB and shown as 3.99. An unknown amount of free space is shown as 0
    // bytes.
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
    // Changed after the page is up, so the new figure can appear only if the edit field's change
    // makes the page ask again. SetDlgItemTextA raises the same change notification as typing
    // does.
    SetFreeKB(5000);
    SetDlgItemTextA(page, ControlDirEdit, "D:\\Elsewhere");
    // 5,000 / 1,024 is 4.882, which is cut to 4.88.
    EXPECT_EQ(ControlText(page, ControlSpaceFree), "4.88 MB");
    EXPECT_EQ(ControlText(page, ControlSpaceNeeded), "96.0 KB");
    // The typed path reaches g_state with the change itself; Next has not been pressed.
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
    // No disk check after a No: the order is first the folder, then the space.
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
    // In a UTF-8 process no character is lost in conversion, so a '?' is simply a character that
    // folder names may not hold, and the ordinary refusal applies.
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
        // wsprintfA writes at most 1,024 characters, terminating zero included, so this size is
        // enough for any of the texts.
        char expected[1024];
        wsprintfA(expected, GetListString(ListMessages, c.text), c.folder.c_str());
        EXPECT_EQ(g_questions[0].text, expected) << c.folder;
        EXPECT_EQ(g_engine.diskCalls, 0) << c.folder;
    }
    // The relative path must not have been created under the current directory before it was
    // refused.
    EXPECT_EQ(GetFileAttributesA("Relative"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DirectoryPageTest, DirectoryThatCannotBeCreatedIsReported) {
    LoadWizard();
    Show();
    SetDlgItemTextA(page, ControlDirEdit, "Q:\\no such drive\\x");
    // Yes to creating the folder, then OK to the notice that it failed. Two questions and a page
    // that stays are the expected result.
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
    // The file has to exist for the earlier installation to count as present. Its contents cannot
    // be run, which does not matter: the answer is No, so it is expected to remain untouched.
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
    // The folder was changed without the page, so the remembered No no longer fits, and
    // PrepareUpgrade has to ask again itself. That makes two questions in all.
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
    // 11 leaves the decision to the user: No stays and Yes goes on. 9 is a failure that can only
    // be acknowledged, so the page stays. 0 asks nothing.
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
            // When the page stays, its second text has to read as it did at first, whatever was
            // shown during the check.
            EXPECT_EQ(ControlText(page, 1001), GetListString(ListDirectory, PageControlText + 1)) << c.result;
        }
        if (c.result == 9) {
            ASSERT_EQ(g_questions.size(), 1u);
            EXPECT_EQ(g_questions[0].text, std::string(GetListString(ListMessages, MessageCheckFailed)) + "\n\n" +
                                           "The file C:\\locked.dll is write-protected and Setup cannot make it writable.");
        }
        // Going on in spite of result 11 resets the stored value to 0; when the page stays, the
        // engine's result is kept.
        EXPECT_EQ(g_state.diskCheckResult, c.outcome == ResultNext ? 0 : c.result);
        DestroyWindow(page);
        page = nullptr;
        UnloadWizard();
    }
}

TEST_F(DirectoryPageTest, FixedDirectoryAndRelaxedMode) {
    LoadWizard();
    // Assigning the one flag removes all others, among them the one that lets the user change the
    // folder.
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
    // The drive is assumed to be absent, yet Next goes through: in this mode neither the folder
    // nor the space is looked at, as the next two checks confirm.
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
    // One byte for each file gives the number of the component it belongs to, counted from 1: the
    // third file, of 128 KB, belongs to the extras.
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
    // The owner bytes are the last part of the block. This pointer leads into the block itself, so
    // it is valid only as long as componentBlock is.
    s.entryComponents = s.componentBlock + block.size() - owners.size();
    // Sets the initial choices from the flags, so it can run only after ReadComponents has filled
    // the components. The program and the manuals are chosen, the extras are not.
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
            // The rectangle is relative to the list. Its middle is turned into screen coordinates
            // because that is what SetCursorPos expects.
            SendMessageA(list, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
            at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(list, &at);
        }
        // The cursor is really moved, since WM_SETCURSOR carries no position and the page has to
        // ask the system for it.
        SetCursorPos(at.x, at.y);
        // WM_SETCURSOR names the window under the mouse in wParam, and holds the hit area and the
        // mouse message in lParam. A child passes it to its parent first, which is how a page can
        // learn of clicks on its list.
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
    // The sequence leaves the directory page and the components page with Next once each. A single
    // call shows that only one of them checks the space.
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
    // Result 11 answered with No keeps the user on this page, as it does on the directory page of
    // a setup without components.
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
    // SendMessageA bypasses TranslateMessage, which would turn the key press into WM_CHAR, so the
    // character is sent by hand. A list box by default uses typed characters to look for a
    // matching row.
    SendMessageA(list, WM_CHAR, ' ', 0);
    EXPECT_TRUE(ComponentChosen(0));
    SendMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(list, WM_CHAR, ' ', 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCARETINDEX, 0, 0), 2);
    EXPECT_TRUE(ComponentChosen(2));
    // 32 + 64 + 128 KB: the extras now count as well.
    EXPECT_EQ(ControlText(page, ControlSpaceNeeded), "224 KB");
    EXPECT_EQ(ControlText(page, ControlText1), "Samples.");

    // The row under the mouse is described; a click checks or clears it; away from the list the
    // row in focus is described again.
    Mouse(1, WM_MOUSEMOVE);
    EXPECT_EQ(ControlText(page, ControlText1), "The manuals.");
    EXPECT_TRUE(ComponentChosen(1));
    Mouse(1, WM_LBUTTONDOWN);
    EXPECT_FALSE(ComponentChosen(1));
    // 224 - 64 = 160 KB after the manuals are cleared.
    EXPECT_EQ(ControlText(page, ControlSpaceNeeded), "160 KB");
    Mouse(0, WM_LBUTTONDOWN);
    EXPECT_TRUE(ComponentChosen(0));
    Mouse(-1, WM_MOUSEMOVE);
    // The row in focus is still 2, where the arrow keys left it; the clicks on rows 1 and 0
    // changed or tested the choices without moving it.
    EXPECT_EQ(ControlText(page, ControlText1), "Samples.");
}

// --- Progress page ------------------------------------------------------------------------------

// Yes undoes the run through the completion pass, which moves on to the finish page.
TEST_F(Wizard, ProgressCancelNoGoesOnAndYesStops) {
    for (int answer : {IDNO, IDYES}) {
        LoadWizard({}, {1, 1, 1, 1, 1});
        g_engine.files = 5;
        g_wizard.currentPage = PageProgress;
        g_state.viewEntry = reinterpret_cast<FileEntry*>(&g_state);
        g_answers = answer == IDYES ? std::vector<int>{IDYES, IDOK} : std::vector<int>{IDNO};
        // Cancel waits in the queue: it is handled before the first tick (100 ms).
        PostMessageA(g_wizard.frameWindow, WM_COMMAND, IDCANCEL, 0);
        int result = RunPage(TemplateForPage(4), PageProcTable[4], 0);
        EXPECT_EQ(ControlText(g_wizard.frameWindow, ControlCancel), GetListString(ListButtons, LabelProgressCancel));
        if (answer == IDNO) {
            EXPECT_EQ(result, ResultNext);  // the completion pass moved on to page 5
            // Five files take five steps and one more call that reports the end.
            EXPECT_EQ(g_engine.installCalls, 6);
            EXPECT_EQ(g_engine.completionCalls, 1);
            EXPECT_NE(g_state.viewEntry, nullptr);
        } else {
            // The result is the same as for No, because an undone run also goes on to the finish
            // page. What tells them apart is installError and the number of engine calls.
            EXPECT_EQ(result, ResultNext);
            EXPECT_EQ(g_engine.installCalls, 0);
            EXPECT_EQ(g_engine.completionCalls, 1);
            EXPECT_EQ(g_state.installError, uint32_t{ErrorCancelled});
            // Cleared by the cancellation, so that the finish page does not offer to view a file
            // that has been removed again.
            EXPECT_EQ(g_state.viewEntry, nullptr);
            ASSERT_EQ(g_questions.size(), 2u);
            EXPECT_EQ(g_questions[1].text, GetListString(ListMessages, ErrorCancelled));
        }
        EXPECT_EQ(g_state.progressTimer, 0u);  // killed with the page
        UnloadWizard();
    }
}

TEST_F(Wizard, CloseCommandDuringCopyingAsksTheCancelQuestion) {
    // The loop holds the addresses of the handles and not their values: each LoadWizard makes new
    // windows, and *window has to give the one in use in that pass.
    for (HWND* window : {&g_wizard.frameWindow, &g_wizard.mainWindow})
        for (int answer : {IDNO, IDYES}) {
            LoadWizard({}, {1, 1, 1});
            g_engine.files = 3;
            g_wizard.currentPage = PageProgress;
            g_answers = answer == IDYES ? std::vector<int>{IDYES, IDOK} : std::vector<int>{IDNO};
            PostMessageA(*window, WM_SYSCOMMAND, SC_CLOSE, 0);  // handled before the first tick
            int result = RunPage(TemplateForPage(4), PageProcTable[4], 0);
            bool frame = window == &g_wizard.frameWindow;
            ASSERT_GE(g_questions.size(), 1u) << frame;
            EXPECT_EQ(g_questions[0].text, GetListString(ListMessages, MessageConfirmCancel)) << frame;
            EXPECT_EQ(result, ResultNext) << frame;  // on to the finish page, installed or undone
            EXPECT_EQ(g_state.installError, answer == IDYES ? uint32_t{ErrorCancelled} : 0u) << frame;
            // Three files take four calls; after Yes the engine's install step is not called at
            // all.
            EXPECT_EQ(g_engine.installCalls, answer == IDYES ? 0 : 4) << frame;
            EXPECT_EQ(g_questions.size(), answer == IDYES ? 2u : 1u) << frame;  // no second question
            UnloadWizard();
        }
}

void CALLBACK LeaveStalledPage(HWND, UINT, UINT_PTR, DWORD) { g_wizard.dialogResult = ResultCancel; }

int g_ticks;
// Hook procedure that counts the page's timer messages. A message that is only peeked at and not
// removed passes here as well, so PM_REMOVE keeps it from being counted twice; the window check
// leaves out timers that are not the page's.
LRESULT CALLBACK CountTicks(int code, WPARAM w, LPARAM l) {
    const MSG* msg = reinterpret_cast<const MSG*>(l);
    if (code == HC_ACTION && w == PM_REMOVE && msg->message == WM_TIMER && msg->hwnd == g_wizard.pageWindow) ++g_ticks;
    return CallNextHookEx(nullptr, code, w, l);
}

TEST_F(Wizard, CopyingInBatchesTakesFewTicksAndAnswersCancelBeforeTheNextFile) {
    // Forty files need 41 calls, the last one to report the end. Without batches each call takes a
    // tick of its own. With 30 ms batches the calls share one or two ticks, and a Cancel that
    // arrives with file 5 stops at 5 calls, before file 6 is begun.
    struct { uint32_t batchMs; int cancelAt; int maxTicks, installCalls; uint32_t error; } cases[] = {
        {0, 0, 41, 41, 0},                 // one file per tick, then the call that ends
        {30, 0, 2, 41, 0},                 // the stand-in steps take no time: one or two batches
        {30, 5, 1, 5, ErrorCancelled},     // Cancel is waiting after file 5: asked before file 6
    };
    for (auto& c : cases) {
        LoadWizard({}, std::vector<uint32_t>(40, 1));
        g_engine.files = 40;
        g_engine.cancelAt = c.cancelAt;
        g_answers = c.cancelAt ? std::vector<int>{IDYES, IDOK} : std::vector<int>{};
        if (c.batchMs) {
            // The four bytes hold the length of a batch in milliseconds. In the first case the
            // block is not made at all, which stands for one file per tick.
            AllocBuffer(4, &g_state.copyBatchBlock);
            WriteU32(g_state.copyBatchBlock, c.batchMs);
        }
        g_wizard.currentPage = PageProgress;
        g_ticks = 0;
        // Limited to this thread, so the procedure may live in the program itself. It has to be in
        // place before RunPage, which handles the ticks and returns only when the page is done.
        HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, CountTicks, nullptr, GetCurrentThreadId());
        EXPECT_EQ(RunPage(TemplateForPage(4), PageProcTable[4], 0), ResultNext);
        UnhookWindowsHookEx(hook);
        EXPECT_LE(g_ticks, c.maxTicks) << c.batchMs;
        // Without batches the count is exact. With them a slow computer may need one tick more, so
        // only the upper limit is checked.
        if (!c.batchMs) {
            EXPECT_EQ(g_ticks, c.maxTicks);
        }
        EXPECT_EQ(g_engine.installCalls, c.installCalls) << c.batchMs;
        EXPECT_EQ(g_state.installError, c.error) << c.batchMs;
        UnloadWizard();
    }
}

TEST_F(Wizard, DataFileThatCannotBeOpenedGoesToTheFinishPageAtOnce) {
    LoadWizard({}, {1});
    g_engine.files = 1;
    g_wizard.currentPage = PageProgress;
    SetPath(g_state.dataFilePath, "C:\\no such folder\\SETUP.EXE");
    // A page that stalls is left after three seconds, as a failure rather than a hang.
    UINT_PTR watchdog = SetTimer(nullptr, 0, 3000, LeaveStalledPage);
    EXPECT_EQ(RunPage(TemplateForPage(4), PageProcTable[4], 0), ResultNext);
    // A timer without a window is known only by the id SetTimer returned. Left running, it could
    // cancel a page of a later test on this thread.
    KillTimer(nullptr, watchdog);
    EXPECT_EQ(g_wizard.currentPage, PageProgress);  // GoToPage(PageFinish)
    EXPECT_EQ(g_state.installError, ErrorOpenFailed);
    EXPECT_EQ(g_engine.installCalls, 0);
    // The completion pass runs even though no file could be installed, since it is what leads on
    // to the finish page.
    EXPECT_EQ(g_engine.completionCalls, 1);
}

TEST_F(Wizard, ProgressDisplayShowsFileBarAndPercentage) {
    LoadWizard();
    g_wizard.currentPage = PageProgress;
    g_engine.files = 0;
    // Idle takes the place of the page's own procedure: no timer starts and no step runs, so the
    // test alone decides what the display shows.
    HWND page = CreatePage(PageProgress, Idle);
    ShowWindow(page, SW_SHOW);
    InitProgressDisplay(page);
    SetProgressFile("C:\\Hello\\hello.exe");
    SetProgressPercent(250);
    // Values above 100 are cut to 100, so the bar cannot run past its end.
    EXPECT_EQ(g_state.progressPercent, 100u);
    SetProgressPercent(50);
    char text[8];
    FormatPercent(42, text);
    EXPECT_STREQ(text, "42%");
    // Paint into a bitmap and look for the bar's highlight and the percentage's text.
    RECT client;
    GetClientRect(page, &client);
    HDC screen = GetDC(page);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the window's device context and not from `dc`: a new memory context holds a
    // monochrome bitmap of one pixel, and a bitmap compatible with it would have no colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PaintProgressDisplay(page, dc);
    RECT area = ControlRectOnScreen(page, ControlProgressArea);
    // A RECT is two POINTs, so a count of 2 converts both corners from screen to page coordinates,
    // in which the bitmap was painted.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&area), 2);
    // The bar is half highlighted; "50%" sits on its middle, light over the part done and dark
    // over the rest (text is smoothed, so darkness rather than one exact colour is looked for).
    int highlight = 0, darkInRest = 0, lightInDone = 0;
    COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
    int middle = (area.left + area.right) / 2;
    for (int y = area.top + 16; y < area.bottom; ++y)
        for (int x = area.left + 2; x < area.right - 2; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            // The sum of the three parts runs from 0 for black to 765 for white. Below 384 counts
            // as dark, above 600 as light, and the highlight colour itself is left out so that the
            // bar is not taken for text.
            int light = GetRValue(c) + GetGValue(c) + GetBValue(c);
            if (c == hi) ++highlight;
            if (x > middle && x < middle + 30 && light < 384) ++darkInRest;
            if (x < middle && x > middle - 30 && light > 600 && c != hi) ++lightInDone;
        }
    EXPECT_GT(highlight, 100);
    EXPECT_GT(darkInRest, 5);
    EXPECT_GT(lightInDone, 5);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(page, screen);
    DestroyWindow(page);
}

// --- Finish page --------------------------------------------------------------------------------

int g_reboots;
// Stands in for the system call that restarts Windows. Only the exact value EWX_REBOOT is counted,
// so any additional flag would leave the count at 0 and be noticed.
BOOL WINAPI CountReboot(UINT flags, DWORD) {
    if (flags == EWX_REBOOT) ++g_reboots;
    return TRUE;
}

// An upgrade says so on the welcome and the finish page: both versions, or the one version of a
// reinstall; a first installation, an installed entry without a version, a setup without one
// or an empty text keep the ordinary first text.
TEST_F(Wizard, WelcomeAndFinishPagesNameTheInstalledAndTheNewVersion) {
    struct {
        const char *own, *dir, *installed;
        TextOverrides texts;
        // Null means that the page's ordinary first text is expected. In the case with an empty
        // finish text, the welcome page changes while the finish page does not: each page decides
        // for itself.
        const char *welcome, *finish;
    } cases[] = {
        {"2.0", "C:\\Hello", "1.0", {},
         "Welcome to the setup program of Hello. Version 1.0 of Hello is installed on this computer: Setup will "
         "replace it with version 2.0.",
         "Setup has replaced version 1.0 of Hello with version 2.0."},
        {"2.0", "C:\\Hello", "2.0.0", {},
         "Welcome to the setup program of Hello. Version 2.0 of Hello is installed on this computer already: Setup "
         "will install it again.",
         "Setup has installed version 2.0 of Hello again."},
        {"2.0", "C:\\Hello", "1.0", {{{ListWelcome, WelcomeUpgrade}, "[%s -> %s]"}, {{ListFinish, FinishUpgrade}, ""}}, "[1.0 -> 2.0]", nullptr},
        {"2.0", "", "", {}, nullptr, nullptr},
        {"2.0", "C:\\Hello", "", {}, nullptr, nullptr},
        {"", "C:\\Hello", "1.0", {}, nullptr, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " over " + c.installed);
        LoadWizard(c.texts, {5});
        SetVersions(c.own, c.dir, c.installed);
        // The numbers do double duty: 0 and 5 are the pages and also the lists their ordinary
        // texts come from, as the lookup below uses them.
        for (int number : {0, 5}) {
            g_wizard.currentPage = number;
            HWND page = CreatePage(number, number == 0 ? WelcomePage : FinishPageProc);
            ASSERT_NE(page, nullptr);
            const char* want = number == 0 ? c.welcome : c.finish;
            EXPECT_EQ(ControlText(page, ControlText0), want ? want : GetListString(number, PageControlText));
            DestroyWindow(page);
        }
        UnloadWizard();
    }
}

class FinishPageTest : public Wizard {
protected:
    HWND page = nullptr;
    void Show() {
        g_wizard.currentPage = PageFinish;
        page = CreatePage(PageFinish, FinishPageProc);
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override {
        if (page) DestroyWindow(page);
        Wizard::TearDown();
    }
};

TEST_F(FinishPageTest, ErrorReportTakesThePlaceOfTheThreeTexts) {
    LoadWizard({}, {5});
    g_state.installError = 21;
    // Set on purpose, because the page has to clear it: after a failed installation no restart is
    // offered.
    g_state.restartNeeded = 1;
    SetErrorFileName("C:\\Hello\\hello.exe");
    // The layout as the template and the page set-up make it, for the comparison.
    g_wizard.currentPage = PageFinish;
    HWND probe = CreatePage(PageFinish, SetUpOnly);
    RECT before0 = ControlRectOnScreen(probe, 1000), before2 = ControlRectOnScreen(probe, 1002);
    DestroyWindow(probe);
    Show();
    RECT after = ControlRectOnScreen(page, 1000);
    EXPECT_EQ(after.right - after.left, before0.right - before0.left);
    // The first text grows down to where the third one ended, so the report gets the whole height
    // of the three texts while its width stays the same.
    EXPECT_EQ(after.bottom - after.top, before2.bottom - before0.top);
    EXPECT_EQ(ControlText(page, 1000),
              "Setup could not finish the installation.\r\n\r\nThe file C:\\Hello\\hello.exe was not installed correctly: "
              "its contents are damaged.");
    EXPECT_FALSE(Visible(page, 1001));
    EXPECT_FALSE(Visible(page, 1002));
    EXPECT_EQ(g_state.restartNeeded, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(g_wizard.frameWindow, ControlBack)));
    EXPECT_EQ(g_state.buttonMask, ButtonNext | NoCancelConfirm);
}

TEST_F(FinishPageTest, BlockedFileAndCancelledReports) {
    LoadWizard({}, {5, 6});
    // No error is set here, only the status of the second entry. The finish page has to go through
    // the list, find the blocked file and set error 22 itself.
    SetEntryStatus(NextEntry(g_state.fileList), StatusBlocked);
    SetErrorFileName("C:\\Hello\\file1.txt");
    Show();
    EXPECT_EQ(g_state.installError, 22u);
    EXPECT_NE(ControlText(page, 1000).find("in use and could not be replaced"), std::string::npos);
    DestroyWindow(page);
    // The second entry is still marked as blocked, but an error that is already set takes
    // precedence. A cancelled run shows its message alone, without the sentence about an
    // unfinished installation.
    g_state.installError = 15;
    Show();
    EXPECT_EQ(ControlText(page, 1000), GetListString(ListMessages, ErrorCancelled));
}

// After a rollback the report goes on with text 23, or with text 12 naming what was left.
TEST_F(FinishPageTest, RollbackReportFollowsTheError) {
    LoadWizard({}, {5});
    g_state.installError = 21;
    g_state.rolledBack = 1;
    SetErrorFileName("C:\\Hello\\hello.exe");
    Show();
    EXPECT_EQ(ControlText(page, 1000),
              "Setup could not finish the installation.\r\n\r\nThe file C:\\Hello\\hello.exe was not installed correctly: "
              "its contents are damaged.\r\n\r\nNothing on your computer was changed.");
    DestroyWindow(page);
    g_state.installError = 15;
    // A name in undoLeft changes the ending of the report from "nothing was changed" to the text
    // that names what is left.
    lstrcpyA(g_state.undoLeft, "C:\\Hello\\held.dll");
    Show();
    EXPECT_EQ(ControlText(page, 1000), GetListString(ListMessages, ErrorCancelled) + std::string("\r\n\r\nSetup could not undo all of its changes: ") +
                                           "C:\\Hello\\held.dll is left as the installation made it.");
    // The report inserted the name from undoLeft, yet errorFileName must still hold the file of
    // the original error afterwards.
    EXPECT_EQ(std::string(g_state.errorFileName), "C:\\Hello\\hello.exe");
}

// Two rules meet here. The run box moves up to the view button's place when there is neither a
// view button nor a second text. The restart notice goes into the first text that is free: 1001 if
// nothing is offered, 1002 if the third text is empty or has moved up with the box, otherwise
// 1003.
TEST_F(FinishPageTest, LayoutOfViewButtonRunBoxAndRestartNotice) {
    struct Case {
        const char* name;
        bool view, run, restart;
        TextOverrides texts;
        bool viewShown, checkShown, moved;
        int notice;  // control holding list 5 text 7, 0 = none
    } cases[] = {
        {"both offered", true, true, false, {}, true, true, false, 0},
        {"run box moves up", false, true, false, {}, false, true, true, 0},  // default list 5 text 2 is empty
        {"run box stays below text 2", false, true, false, {{{ListFinish, FinishSecondText}, "two"}}, false, true, false, 0},
        {"restart, nothing offered", false, false, true, {}, false, false, false, 1001},
        {"restart, view shown, text 3 empty", true, false, true, {{{ListFinish, FinishThirdText}, ""}}, true, false, false, 1002},
        {"restart, view shown", true, false, true, {}, true, false, false, 1003},
        {"restart, run box moved", false, true, true, {}, false, true, true, 1002},
        {"restart, run box in place", true, true, true, {}, true, true, false, 1003},
    };
    for (const Case& c : cases) {
        LoadWizard(c.texts, {5, 6});
        // Views of a file that is not there open nothing: the button alone is looked at.
        g_state.viewEntry = c.view ? g_state.fileList : nullptr;
        g_state.runEntry = c.run ? NextEntry(g_state.fileList) : nullptr;
        g_state.restartNeeded = c.restart;
        Show();
        EXPECT_EQ(Visible(page, ControlView), c.viewShown) << c.name;
        EXPECT_EQ(Visible(page, ControlRunCheck), c.checkShown) << c.name;
        RECT check = ControlRectOnScreen(page, ControlRunCheck), view = ControlRectOnScreen(page, ControlView);
        EXPECT_EQ(check.top == view.top, c.moved) << c.name;
        if (c.moved) {
            EXPECT_EQ(ControlText(page, 1001), GetListString(ListFinish, FinishThirdText)) << c.name;
            if (!c.notice || c.notice != 1002) {
                EXPECT_EQ(ControlText(page, 1002), "") << c.name;
            }
        }
        // Each of the three controls is compared, so the notice has to stand in the expected one
        // and in no other. A notice of 0 matches none of them.
        for (int id : {1001, 1002, 1003})
            EXPECT_EQ(ControlText(page, id) == GetListString(ListFinish, FinishRestartNotice), id == c.notice) << c.name << " " << id;
        // The finish page has no way back, so the frame's Back button is used for the restart:
        // enabled only when one is needed, and then with its own label.
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(g_wizard.frameWindow, ControlBack)) != 0, c.restart) << c.name;
        if (c.restart) {
            EXPECT_EQ(ControlText(g_wizard.frameWindow, ControlBack), GetListString(ListButtons, LabelRestart)) << c.name;
        }
        DestroyWindow(page);
        page = nullptr;
        UnloadWizard();
    }
}

TEST_F(FinishPageTest, ButtonsEndRestartAndRemember) {
    g_reboots = 0;
    LoadWizard({}, {5});
    g_hooks.exitWindows = CountReboot;
    g_state.restartNeeded = 1;
    g_state.runEntry = g_state.fileList;
    g_state.shutdownPrivilegeNeeded = 1;
    Show();
    EXPECT_EQ(IsDlgButtonChecked(page, ControlRunCheck), BST_CHECKED);  // runChecked starts at 1
    // CheckDlgButton changes the mark without notifying the page, so the command that a click
    // would have sent follows by hand.
    CheckDlgButton(page, ControlRunCheck, BST_UNCHECKED);
    SendMessageA(page, WM_COMMAND, ControlRunCheck, 0);
    EXPECT_EQ(g_state.runChecked, 0);
    g_wizard.dialogResult = ResultRunning;
    EXPECT_NE(SendMessageA(page, WM_COMMAND, ControlBack, 0), 0);
    EXPECT_EQ(g_reboots, 1);
    EXPECT_EQ(g_wizard.dialogResult, ResultRunning);  // the page stays while Windows restarts
    for (int id : {IDOK, IDCANCEL}) {
        g_wizard.dialogResult = ResultRunning;
        SendMessageA(g_wizard.frameWindow, WM_COMMAND, id, 0);
        // Next and Cancel both end the wizard here with ResultCancel, and neither asks, since the
        // page's mask holds NoCancelConfirm.
        EXPECT_EQ(g_wizard.dialogResult, ResultCancel) << id;
    }
    EXPECT_TRUE(g_questions.empty());
}

}  // namespace
