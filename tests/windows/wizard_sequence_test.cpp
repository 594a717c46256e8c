// The wizard in real windows under Wine: the dialog runner and the sequence of pages, with
// message-box answers and the installation engine scripted.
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
#include "tests/windows/wizard_pages.h"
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

// --- Runner --------------------------------------------------------------------------------------

// A page procedure that settles its outcome while it is being created.
INT_PTR CALLBACK BackAtOnce(HWND page, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        // The procedure has to record its own window, because the test later asks through this
        // handle whether the runner destroyed the page.
        g_wizard.pageWindow = page;
        g_wizard.dialogResult = ResultBack;
        return TRUE;
    }
    return FALSE;
}

// The outcome is already set when the page has been created. The runner has to look at it before
// it waits for a message, as none may ever come.
TEST_F(Wizard, PageThatSettlesDuringCreationEndsWithoutWaiting) {
    LoadWizard();
    EXPECT_EQ(RunPage(TemplateForPage(0), BackAtOnce, 0), ResultBack);
    EXPECT_FALSE(IsWindow(g_wizard.pageWindow));
}

// A quit message ends the page like Cancel. It must also be taken from the queue, or it would end
// the next message loop of this thread as well.
TEST_F(Wizard, QuitMessageEndsThePageWithCancelAndIsConsumed) {
    LoadWizard();
    PostQuitMessage(0);
    EXPECT_EQ(RunPage(TemplateForPage(0), Idle, 0), ResultCancel);
    MSG msg;
    // Looks for a quit message without removing anything; finding none shows that RunPage took it.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(Wizard, TemplateCopyHoldsTheRestOfTheBlockThenZeros) {
    LoadWizard({}, {}, false);
    int last = TemplateCount - 1;
    // The block begins with a table of 32-bit offsets, four bytes for each template, counted from
    // the start of the block. Template 3, for example, has its offset at byte 12.
    uint32_t offset = ReadU32(g_state.dialogTemplates + 4 * last);
    uint8_t* copy = static_cast<uint8_t*>(CopyTemplate(last));
    ASSERT_NE(copy, nullptr);
    // The copy has a fixed size of 16384 bytes from the process heap, however short the template
    // is.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, copy), 16384u);
    // This is the distance to the end of the block, not the template's own length. It has to stay
    // within 16384 for the comparison to remain inside the copy, and the last template leaves the
    // shortest rest if they lie in table order.
    uint32_t length = g_state.templateBlockSize - offset;
    EXPECT_EQ(std::memcmp(copy, g_state.dialogTemplates + offset, length), 0);
    // An ASSERT, so that the first wrong byte ends the test instead of producing thousands of
    // messages.
    for (uint32_t i = length; i < 16384; ++i) ASSERT_EQ(copy[i], 0) << i;
    ReleaseTemplate(copy);
    // A number past the table and a negative one both give null rather than a copy.
    EXPECT_EQ(CopyTemplate(TemplateCount + 50), nullptr);
    EXPECT_EQ(CopyTemplate(-1), nullptr);
}

TEST_F(Wizard, TemplateCopyStopsAt16KBOfALongerBlock) {
    LoadWizard({}, {}, false);
    // A block of 40,000 bytes whose template 0 starts right after the table.
    uint8_t* big = nullptr;
    ASSERT_TRUE(AllocBuffer(40000, &big));
    // The pattern makes a shifted copy visible: neighbouring bytes differ by 7, and the values
    // repeat only after 256 bytes. Byte 0 gives 1 and byte 37 gives 260, stored as 4.
    for (uint32_t i = 0; i < 40000; ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
    // Overwrites the first four bytes with a table of one entry, so template 0 starts at byte 4.
    // That leaves 39,996 bytes after it, far more than the 16384 that may be copied.
    WriteU32(big, 4);
    FreeBuffer(&g_state.dialogTemplates);
    // From here the state holds the only lasting reference to the buffer, so the test does not
    // free it itself. The old block had to be freed first, while its pointer was still there.
    g_state.dialogTemplates = big;
    g_state.templateBlockSize = 40000;
    uint8_t* copy = static_cast<uint8_t*>(CopyTemplate(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, big + 4, 16384), 0);
    ReleaseTemplate(copy);
}

// Two failures with different outcomes: without a template the wizard moves on as if the page were
// not there, while a page that cannot be created ends it.
TEST_F(Wizard, MissingTemplateMovesOnAndUncreatablePageLeaves) {
    LoadWizard();
    FreeBuffer(&g_state.dialogTemplates);
    g_state.templateBlockSize = 0;
    EXPECT_EQ(RunPage(TemplateForPage(0), Idle, 0), ResultNext);  // no copy: as if Next
    // Loads again to get back the templates freed above; the second half needs a template that
    // exists, so that only the creation of the window fails.
    LoadWizard();
    HWND frame = g_wizard.frameWindow;
    g_wizard.frameWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7FFE));  // no such parent
    EXPECT_EQ(RunPage(TemplateForPage(0), Idle, 0), ResultCancel);
    // The real frame goes back into place before TearDown, which unloads the wizard through this
    // state.
    g_wizard.frameWindow = frame;
}

// Needs no windows, so it does without the fixture and clears both states itself.
TEST(Runner, ResultsFromButtonsAndGoToPage) {
    ResetInstallState();
    ResetWizardState();
    // The value 77 marks a result that was not touched. Codes 1, 2 and 4 each stand for one
    // button; 3 and 0 match none of them and must leave the 77 alone.
    struct { uint32_t code; int result; } cases[] = {{1, ResultBack}, {2, ResultNext}, {4, ResultCancel}, {3, 77}, {0, 77}};
    for (auto c : cases) {
        g_wizard.dialogResult = 77;
        SetResultFromButton(c.code);
        EXPECT_EQ(g_wizard.dialogResult, c.result) << c.code;
    }
    g_wizard.currentPage = PageDirectory;
    GoToPage(PageWelcome);
    // The welcome page is 0, so the stored number is 0 - 1 = -1, and the step forward that
    // ResultNext causes arrives at 0.
    EXPECT_EQ(g_wizard.currentPage, -1);
    EXPECT_EQ(g_wizard.dialogResult, ResultNext);
}

// --- The page sequence ----------------------------------------------------------------------------

TEST_F(Wizard, EmptyInformationIsSkippedBothWays) {
    LoadWizard({{{ListInformation, InformationText}, ""}});
    g_answers = {IDYES, IDOK};  // the frame's cancel question; the notice that it was cancelled
    // Starts with the opposite of the expected value, so that the check below cannot pass unless
    // the run has set it.
    bool finished = true;
    auto pages = RunSequence({ControlNext, ControlBack, ControlNext, ControlCancel}, &finished);
    // Page 1 holds the information text. With that text empty, Next goes from 0 straight to 2 and
    // Back from 2 straight to 0.
    EXPECT_EQ(pages, (std::vector<int>{0, 2, 0, 2}));
    EXPECT_FALSE(finished);
    ASSERT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_questions[0].style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(g_questions[1].text, GetListString(ListMessages, ErrorCancelled));
}

// Goes through every page once, with one step back on the way, and ends on page 6, which is there
// because the product texts hold a web address.
TEST_F(Wizard, WholeWizardInstallsAndEndsOnTheWebPage) {
    LoadWizard({{{ListInformation, InformationText}, "About Hello"}}, {10, 20, 30});
    g_engine.files = 3;
    FreeBuffer(&g_state.extraDataBlock);
    Bytes texts = MakeStringList({"C:\\Hello", "Hello", "https://example.com/"});
    AllocBuffer(static_cast<uint32_t>(texts.size()), &g_state.extraDataBlock);
    std::memcpy(g_state.extraDataBlock, texts.data(), texts.size());
    // The folder exists beforehand, so the directory page has no reason to ask whether to create
    // it. The check at the end that no question was asked depends on this.
    CreateDirectoryA("C:\\Hello", nullptr);
    bool finished = false;
    // One entry for each page shown. The 0 belongs to the progress page, which gets no press and
    // moves on by itself when the copying ends.
    auto pages = RunSequence({ControlNext, ControlNext, ControlBack, ControlNext, ControlNext, ControlNext, 0,
                              ControlNext, ControlCancel},
                             &finished);
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 2, 1, 2, 3, 4, 5, 6}));
    // Cancel on the last page still counts as finished, because the installation is already
    // complete by then.
    EXPECT_TRUE(finished);
    // n files: n steps that go on, one that ends, and one completion pass.
    EXPECT_EQ(g_engine.installCalls, 4);
    EXPECT_EQ(g_engine.completionCalls, 1);
    EXPECT_EQ(g_engine.diskCalls, 1);
    EXPECT_TRUE(g_questions.empty());
}

TEST_F(Wizard, FolderMadeByTheWizardGoesWhenItEndsBeforeInstalling) {
    ScratchFolder scratch;
    // Three levels that do not exist yet, so the wizard has to create all of them and, after a
    // cancel, remove all of them.
    std::string top = scratch / "made", dir = top + "\\by\\wizard";
    // The presses skip the information page, which has no text here. The first case stops on the
    // ready page, before any file is installed; the second goes through to the finish page.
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
        // The top level is checked as well, since removing only the deepest folder would leave two
        // empty ones behind.
        EXPECT_EQ(GetFileAttributesA(top.c_str()) != INVALID_FILE_ATTRIBUTES, c.kept) << c.name;
        EXPECT_TRUE(Exists(scratch.path()));  // what was there before stays
        // Windows does not remove a folder that is the current directory of a process, so the test
        // leaves it before tidying up. The 3 then covers the levels wizard, by and made.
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
    // sizeof counts the closing zero too, so the copied text is terminated.
    AllocBuffer(sizeof license, &g_state.licenseText);
    std::memcpy(g_state.licenseText, license, sizeof license);
    g_wizard.currentPage = PageLicense;
    HWND page = CreatePage(PageLicense, LicensePage);
    ASSERT_NE(page, nullptr);
    HWND next = GetDlgItem(g_wizard.frameWindow, ControlNext);
    EXPECT_EQ(ControlText(page, ControlLicenseText), license);
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(page, ControlLicenseText), GWL_STYLE) & ES_READONLY);
    EXPECT_EQ(ControlText(page, 1000), GetListString(ListLicense, PageControlText));
    EXPECT_EQ(ControlText(page, ControlLicenseAccept), GetListString(ListLicense, PageControlText + 2));
    EXPECT_EQ(IsDlgButtonChecked(page, ControlLicenseDecline), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(next));
    g_wizard.dialogResult = ResultRunning;
    // Sent to the frame directly, as a key press might be, which gets round the disabled button.
    // The page itself has to refuse, and the result stays at running.
    SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultRunning);

    // BM_CLICK acts like a real click and notifies the page, which then enables Next. Merely
    // setting the mark would not do that.
    SendDlgItemMessageA(page, ControlLicenseAccept, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(next));
    EXPECT_EQ(g_state.licenseAccepted, 1);
    SendDlgItemMessageA(page, ControlLicenseDecline, BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(next));
    SendDlgItemMessageA(page, ControlLicenseAccept, BM_CLICK, 0, 0);
    SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultNext);
    EXPECT_EQ(g_wizard.currentPage, int{PageInformation});  // on past it: the information page has no text
    DestroyWindow(page);
}

// The license page, when there is a license, comes after the welcome page both with and without an
// information page, and Back meets the same pages in reverse.
TEST_F(Wizard, LicensePageStandsBetweenWelcomeAndTheNextPagesBothWays) {
    struct { const char* info; std::vector<int> pages; } cases[] = {
        {"", {0, PageLicense, 2, PageLicense, 0}},
        {"About Hello", {0, PageLicense, 1, PageLicense, 0}},
    };
    for (auto& c : cases) {
        LoadWizard({{{ListInformation, InformationText}, c.info}});
        AllocBuffer(2, &g_state.licenseText);
        g_state.licenseText[0] = 'L';
        g_state.licenseAccepted = 1;  // kept from an earlier visit
        // Both runs end with Cancel on the welcome page: Yes to the question, then OK to the
        // notice.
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
// These two answer the question whether the setup runs with an administrator's rights, so both
// situations can be tested whatever rights the test itself has.
static BOOL WINAPI NotElevated() { return FALSE; }

TEST_F(Wizard, ScopePageStandsBeforeTheDirectoryPageBothWays) {
    struct { bool license; std::vector<int> pages; } cases[] = {
        {false, {0, PageScope, 2, PageScope, 0}},
        {true, {0, PageLicense, PageScope, 2, PageScope, PageLicense}},
    };
    for (auto& c : cases) {
        LoadWizard();
        // Set after the load and before the sequence starts; this value is what brings the scope
        // page into the sequence.
        g_state.installScope = ScopeChoose;
        if (c.license) {
            AllocBuffer(2, &g_state.licenseText);
            g_state.licenseText[0] = 'L';
            g_state.licenseAccepted = 1;
        }
        g_answers = {IDYES, IDOK};
        // The license adds one Next on the way to the directory page. Both runs then go back
        // twice, so the one with a license ends on the license page and the other on the welcome
        // page.
        auto presses = c.license ? std::vector<int>{ControlNext, ControlNext, ControlNext, ControlBack, ControlBack, ControlCancel}
                                 : std::vector<int>{ControlNext, ControlNext, ControlBack, ControlBack, ControlCancel};
        EXPECT_EQ(RunSequence(presses), c.pages) << c.license;
        UnloadWizard();
    }
}

// With an administrator's rights both choices are open and the test switches between them. Without
// them only the user's own installation is left, so there is nothing to switch.
TEST_F(Wizard, ScopePageOffersWhatTheRunMayDoAndTheFolderFollowsTheChoice) {
    char userPrograms[PathCapacity];
    struct { BOOL(WINAPI* elevated)(); bool perUser; } cases[] = {{Elevated, false}, {NotElevated, true}};
    for (auto& c : cases) {
        LoadWizard();
        g_hooks.runsElevated = c.elevated;
        g_state.installScope = ScopeChoose;
        FreeBuffer(&g_state.extraDataBlock);
        // The folder starts with a placeholder and not a fixed path, so that it can turn into a
        // different folder for each scope.
        Bytes texts = MakeStringList({"#Program Files#\\Hello", "Hello", ""});
        AllocBuffer(static_cast<uint32_t>(texts.size()), &g_state.extraDataBlock);
        std::memcpy(g_state.extraDataBlock, texts.data(), texts.size());
        // Must run after the hook, the scope and the product texts are set, as the starting choice
        // and the folder offered come from them.
        ASSERT_EQ(DecideScope(WishNone), 0);
        EXPECT_EQ(g_state.perUser, c.perUser);
        g_wizard.currentPage = PageScope;
        HWND page = CreatePage(PageScope, ScopePage);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(IsDlgButtonChecked(page, ControlScopeOnlyMe), c.perUser ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, ControlScopeAllUsers)) != 0, !c.perUser);
        EXPECT_EQ(Visible(page, ControlText3), c.perUser);
        // The reason is filled in even when the control is hidden, so this holds in both cases.
        EXPECT_EQ(ControlText(page, ControlText3), GetListString(ListScope, ScopeNeedsAdmin));
        // A Windows user name has at most 256 characters, and one more is needed for the closing
        // zero.
        char name[257];
        DWORD size = sizeof name;
        ASSERT_TRUE(GetUserNameA(name, &size));
        EXPECT_EQ(ControlText(page, ControlScopeOnlyMe), "Install only for &me (" + std::string(name) + ")");
        if (!c.perUser) {
            // Only for me: the user's program folder; all users again: the system's.
            const std::string machineDir = g_state.installDir;
            SendDlgItemMessageA(page, ControlScopeOnlyMe, BM_CLICK, 0, 0);
            SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(g_wizard.dialogResult, ResultNext);
            // The wizard stands one before the directory page, so that the ordinary step forward
            // arrives there.
            EXPECT_EQ(g_wizard.currentPage, PageDirectory - 1);
            EXPECT_TRUE(g_state.perUser);
            ASSERT_TRUE(ShellFolder(CSIDL_LOCAL_APPDATA, userPrograms));
            // A search with rfind that may only start at position 0 tests for a prefix; whatever
            // follows the expected folder is accepted.
            EXPECT_EQ(std::string(g_state.installDir).rfind(std::string(userPrograms) + "\\Programs\\Hello", 0), 0u) << g_state.installDir;
            SendDlgItemMessageA(page, ControlScopeAllUsers, BM_CLICK, 0, 0);
            SendMessageA(g_wizard.frameWindow, WM_COMMAND, IDOK, 0);
            EXPECT_FALSE(g_state.perUser);
            // Switching back has to restore the first folder exactly, with nothing left of the
            // user's folder.
            EXPECT_EQ(g_state.installDir, machineDir);
        }
        DestroyWindow(page);
        UnloadWizard();
    }
}

// The box is offered for a chosen file's optional shortcut only, and follows the components
// page's choice: the page is made anew when Back and Next come to it again.
TEST_F(Wizard, ReadyPageOffersTheOptionalDesktopShortcutsInOneBox) {
    // The three cases: a list without an optional shortcut, one with it, and one whose optional
    // shortcut belongs to a component that is not chosen.
    enum Kind { Always, Optional, OfALeftOutComponent };
    for (Kind kind : {Always, Optional, OfALeftOutComponent}) {
        SCOPED_TRACE(kind);
        LoadWizard({}, {5, 6});
        FileEntry* second = NextEntry(g_state.fileList);
        if (kind != Always) {
            // A desktop shortcut name and the flag: rebuild the list with them.
            Bytes list;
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
            // The list was freed and rebuilt, so the earlier pointer to the second entry is no
            // longer valid and has to be taken again.
            second = NextEntry(g_state.fileList);
        }
        // One owner for each file entry, in list order. The first file belongs to no component and
        // the second to component 1, which is index 0 in the component table. Both arrays are
        // static because the state keeps pointers to them.
        static const uint8_t owners[] = {NoComponent, 1};
        static const char name[] = "extras";
        if (kind == OfALeftOutComponent) {
            g_state.componentCount = 1;
            g_state.components[0] = {name, name, name, 0};
            g_state.entryComponents = owners;
        }
        g_wizard.currentPage = PageReady;
        HWND page = CreatePage(PageReady, ReadyPage);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Visible(page, ControlDesktopCheck), kind == Optional);
        if (kind == OfALeftOutComponent) {
            // The 1 is the entry's index in the file list, which selects its owner: owners[1] is
            // component 1, not chosen at this point.
            EXPECT_FALSE(DesktopShortcutWanted(second, 1));
            // The page decides on the box while it is created, so a page already open would not
            // show the new choice. It is destroyed and made again after the component is chosen.
            DestroyWindow(page);
            ChooseComponent(0, true);
            page = CreatePage(PageReady, ReadyPage);
            EXPECT_TRUE(Visible(page, ControlDesktopCheck));
            EXPECT_TRUE(DesktopShortcutWanted(second, 1));
        }
        if (kind == Optional) {
            EXPECT_EQ(ControlText(page, ControlDesktopCheck), GetListString(ListReady, ReadyDesktopLabel));
            EXPECT_EQ(IsDlgButtonChecked(page, ControlDesktopCheck), BST_CHECKED);
            EXPECT_TRUE(DesktopShortcutWanted(second, 1));
            SendDlgItemMessageA(page, ControlDesktopCheck, BM_CLICK, 0, 0);
            // The click must reach the state and not just the mark on the page, because the
            // decision on the shortcut reads it from there.
            EXPECT_EQ(g_state.desktopChecked, 0);
            EXPECT_FALSE(DesktopShortcutWanted(second, 1));
        }
        DestroyWindow(page);
        UnloadWizard();
    }
}

}  // namespace
