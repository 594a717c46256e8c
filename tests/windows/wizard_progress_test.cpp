// The wizard in real windows under Wine: the progress page, with the installation engine
// scripted, and the finish page.
#include <gtest/gtest.h>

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

// --- Progress page ------------------------------------------------------------------------------

// Yes undoes the run through the completion pass, which moves on to the finish page.
TEST_F(Wizard, ProgressCancelNoGoesOnAndYesStops) {
    // Each answer gets its own load and unload, so the error, the view entry and the question log
    // of the first run cannot leak into the second.
    for (int answer : {IDNO, IDYES}) {
        LoadWizard({}, {1, 1, 1, 1, 1});
        g_engine.files = 5;
        g_wizard.currentPage = PageProgress;
        // Any pointer that is not null serves here. The checks below only ask whether it is still
        // set after No or has been cleared after Yes; nothing in the test reads through it.
        g_state.viewEntry = reinterpret_cast<FileEntry*>(&g_state);
        // Yes leads to two message boxes, the question and then the notice that the installation
        // was cancelled, so a second answer must be ready. No leads to the question alone.
        g_answers = answer == IDYES ? std::vector<int>{IDYES, IDOK} : std::vector<int>{IDNO};
        // Cancel waits in the queue: it is handled before the first tick (100 ms).
        PostMessageA(g_wizard.frameWindow, WM_COMMAND, IDCANCEL, 0);
        int result = RunPage(TemplateForPage(4), PageProcTable[4], 0);
        EXPECT_EQ(ControlText(g_wizard.frameWindow, ControlCancel), GetListString(ListButtons, LabelProgressCancel));
        if (answer == IDNO) {
            EXPECT_EQ(result, ResultNext);  // the completion pass moved on to page 5
            // Five files take six calls: five steps that each go on, then the one that reports the
            // end. Cancelling before the first tick gives 0 instead.
            EXPECT_EQ(g_engine.installCalls, 6);
            EXPECT_EQ(g_engine.completionCalls, 1);
            EXPECT_NE(g_state.viewEntry, nullptr);
        } else {
            EXPECT_EQ(result, ResultNext);
            EXPECT_EQ(g_engine.installCalls, 0);
            EXPECT_EQ(g_engine.completionCalls, 1);
            EXPECT_EQ(g_state.installError, uint32_t{ErrorCancelled});
            EXPECT_EQ(g_state.viewEntry, nullptr);
            ASSERT_EQ(g_questions.size(), 2u);
            EXPECT_EQ(g_questions[1].text, GetListString(ListMessages, ErrorCancelled));
        }
        EXPECT_EQ(g_state.progressTimer, 0u);  // killed with the page
        UnloadWizard();
    }
}

// A close command during copying must lead to the same question as the Cancel button, whichever of
// the two windows receives it. Four runs cover both windows with both answers.
TEST_F(Wizard, CloseCommandDuringCopyingAsksTheCancelQuestion) {
    // The loop holds the addresses of the handles, not the handles. Each one is read after
    // LoadWizard, so the command goes to the window of the current run and not to one already
    // unloaded.
    for (HWND* window : {&g_wizard.frameWindow, &g_wizard.mainWindow})
        for (int answer : {IDNO, IDYES}) {
            LoadWizard({}, {1, 1, 1});
            g_engine.files = 3;
            g_wizard.currentPage = PageProgress;
            g_answers = answer == IDYES ? std::vector<int>{IDYES, IDOK} : std::vector<int>{IDNO};
            PostMessageA(*window, WM_SYSCOMMAND, SC_CLOSE, 0);  // handled before the first tick
            int result = RunPage(TemplateForPage(4), PageProcTable[4], 0);
            bool frame = window == &g_wizard.frameWindow;
            // This has to be an ASSERT, because the next line indexes the first question and would
            // read past an empty list. The streamed value tells the runs apart: 1 for the frame, 0
            // for the main window.
            ASSERT_GE(g_questions.size(), 1u) << frame;
            EXPECT_EQ(g_questions[0].text, GetListString(ListMessages, MessageConfirmCancel)) << frame;
            EXPECT_EQ(result, ResultNext) << frame;  // on to the finish page, installed or undone
            EXPECT_EQ(g_state.installError, answer == IDYES ? uint32_t{ErrorCancelled} : 0u) << frame;
            // With three files, No gives 3 + 1 = 4 calls. After Yes the count stays 0, since the
            // close command is handled before the first timer tick.
            EXPECT_EQ(g_engine.installCalls, answer == IDYES ? 0 : 4) << frame;
            EXPECT_EQ(g_questions.size(), answer == IDYES ? 2u : 1u) << frame;  // no second question
            UnloadWizard();
        }
}

// Timer callback for a page that does not end by itself. Setting the result lets the runner return
// ResultCancel, which fails the caller's comparison with ResultNext instead of blocking the whole
// test run.
void CALLBACK LeaveStalledPage(HWND, UINT, UINT_PTR, DWORD) { g_wizard.dialogResult = ResultCancel; }

// A hook procedure gets no user pointer, so the count has to be a global. The test sets it back to
// 0 before each case.
int g_ticks;
// Message hook that counts the timer messages taken from the queue for the page's window. Timers
// of other windows are left out, and so is a message that is merely looked at.
LRESULT CALLBACK CountTicks(int code, WPARAM w, LPARAM l) {
    const MSG* msg = reinterpret_cast<const MSG*>(l);
    // The same message can pass this hook several times if it is peeked at with PM_NOREMOVE first.
    // Counting only PM_REMOVE gives one count for each message really taken.
    if (code == HC_ACTION && w == PM_REMOVE && msg->message == WM_TIMER && msg->hwnd == g_wizard.pageWindow) ++g_ticks;
    return CallNextHookEx(nullptr, code, w, l);
}

// Checks how many files one timer tick may handle. Without a batch time each tick makes one call;
// with one, a tick goes on while time is left, but still has to notice a waiting Cancel between
// two files.
TEST_F(Wizard, CopyingInBatchesTakesFewTicksAndAnswersCancelBeforeTheNextFile) {
    // For 40 files without a batch time the expected count is 40 + 1 = 41 ticks and as many calls.
    // With 30 ms the calls stay at 41 but fit into at most 2 ticks. maxTicks is an upper limit
    // there, because the timing can vary.
    struct { uint32_t batchMs; int cancelAt; int maxTicks, installCalls; uint32_t error; } cases[] = {
        {0, 0, 41, 41, 0},                 // one file per tick, then the call that ends
        {30, 0, 2, 41, 0},                 // the stand-in steps take no time: one or two batches
        {30, 5, 1, 5, ErrorCancelled},     // Cancel is waiting after file 5: asked before file 6
    };
    for (auto& c : cases) {
        LoadWizard({}, std::vector<uint32_t>(40, 1));
        g_engine.files = 40;
        g_engine.cancelAt = c.cancelAt;
        // A cancelAt of 0 means that nobody cancels, so no answer is prepared. Otherwise the
        // question and the cancelled notice each take one.
        g_answers = c.cancelAt ? std::vector<int>{IDYES, IDOK} : std::vector<int>{};
        // The batch time is a 32-bit number in a block of its own. For 0 the block is not
        // allocated at all, so the first case covers a setup that carries no such setting.
        if (c.batchMs) {
            AllocBuffer(4, &g_state.copyBatchBlock);
            WriteU32(g_state.copyBatchBlock, c.batchMs);
        }
        g_wizard.currentPage = PageProgress;
        g_ticks = 0;
        // The hook is limited to this thread, where RunPage takes its messages. That is also why
        // no module handle is needed. It is set after the load and removed straight after the
        // page, so only this page's ticks are counted.
        HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, CountTicks, nullptr, GetCurrentThreadId());
        EXPECT_EQ(RunPage(TemplateForPage(4), PageProcTable[4], 0), ResultNext);
        UnhookWindowsHookEx(hook);
        EXPECT_LE(g_ticks, c.maxTicks) << c.batchMs;
        // Only the run without batches has an exact number of ticks, 41. The limit above would
        // also accept fewer, which here would mean that several files shared a tick.
        if (!c.batchMs) {
            EXPECT_EQ(g_ticks, c.maxTicks);
        }
        EXPECT_EQ(g_engine.installCalls, c.installCalls) << c.batchMs;
        EXPECT_EQ(g_state.installError, c.error) << c.batchMs;
        UnloadWizard();
    }
}

// If the setup's data file cannot be opened, no install step may run. The page still makes its one
// completion pass, records the error and moves on to the finish page.
TEST_F(Wizard, DataFileThatCannotBeOpenedGoesToTheFinishPageAtOnce) {
    LoadWizard({}, {1});
    g_engine.files = 1;
    g_wizard.currentPage = PageProgress;
    SetPath(g_state.dataFilePath, "C:\\no such folder\\SETUP.EXE");
    // A page that stalls is left after three seconds, as a failure rather than a hang.
    UINT_PTR watchdog = SetTimer(nullptr, 0, 3000, LeaveStalledPage);
    EXPECT_EQ(RunPage(TemplateForPage(4), PageProcTable[4], 0), ResultNext);
    // The timer belongs to no window, so the number returned by SetTimer is the only way to name
    // it; the 0 passed at its creation is not its id.
    KillTimer(nullptr, watchdog);
    // Going to a page stores the number before it together with ResultNext, so that the ordinary
    // step forward lands on the target. For the finish page, 5, that leaves 4, the progress page
    // itself.
    EXPECT_EQ(g_wizard.currentPage, PageProgress);  // GoToPage(PageFinish)
    EXPECT_EQ(g_state.installError, ErrorOpenFailed);
    EXPECT_EQ(g_engine.installCalls, 0);
    EXPECT_EQ(g_engine.completionCalls, 1);
}

// The display is driven by hand on an idle page, without timer or engine, and then painted into a
// bitmap. Its pixels can be checked there whatever else covers the screen.
TEST_F(Wizard, ProgressDisplayShowsFileBarAndPercentage) {
    LoadWizard();
    g_wizard.currentPage = PageProgress;
    g_engine.files = 0;
    HWND page = CreatePage(PageProgress, Idle);
    ShowWindow(page, SW_SHOW);
    InitProgressDisplay(page);
    SetProgressFile("C:\\Hello\\hello.exe");
    // A value above 100 is cut to 100. The 50 set right after it is what the painting below is
    // measured against.
    SetProgressPercent(250);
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
    // The bitmap is made to match the page's DC and not the memory DC. A new memory DC holds a
    // monochrome bitmap, and one made to match it would lose the colours looked for below.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PaintProgressDisplay(page, dc);
    RECT area = ControlRectOnScreen(page, ControlProgressArea);
    // The rectangle comes in screen coordinates while the painting uses the page's client area.
    // Mapping from a null window means from the screen, and the 2 counts the rectangle's corners
    // as points.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&area), 2);
    // The bar is half highlighted; "50%" sits on its middle, light over the part done and dark
    // over the rest (text is smoothed, so darkness rather than one exact colour is looked for).
    int highlight = 0, darkInRest = 0, lightInDone = 0;
    COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
    int middle = (area.left + area.right) / 2;
    for (int y = area.top + 16; y < area.bottom; ++y)
        for (int x = area.left + 2; x < area.right - 2; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            // The sum of the three channels runs from 0 for black to 765 for white. Below 384 is
            // therefore darker than a middle grey of 128 each, and above 600 is close to white.
            int light = GetRValue(c) + GetGValue(c) + GetBValue(c);
            if (c == hi) ++highlight;
            if (x > middle && x < middle + 30 && light < 384) ++darkInRest;
            // Light text is only looked for within 30 pixels left of the middle. The highlight
            // colour itself is excluded, since on a light colour scheme the bare bar would
            // otherwise pass as text.
            if (x < middle && x > middle - 30 && light > 600 && c != hi) ++lightInDone;
        }
    EXPECT_GT(highlight, 100);
    EXPECT_GT(darkInRest, 5);
    EXPECT_GT(lightInDone, 5);
    // The bitmap must be out of the DC before it is deleted, as GDI does not delete a bitmap that
    // is still selected. Hence the order: select the old one back, delete the bitmap, delete the
    // DC.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(page, screen);
    DestroyWindow(page);
}

// --- Finish page --------------------------------------------------------------------------------

INT_PTR CALLBACK SetUpOnly(HWND page, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_INITDIALOG) {
        // Only the set-up shared by the pages runs here, without the finish page's own changes, so
        // the controls can be measured where they stand before a report is laid over them.
        SetupPage(page, ButtonNext);
        return TRUE;
    }
    return DefaultDialogHandler(page, message, w, l);
}

int g_reboots;
// Takes the place of the call that shuts Windows down and reports success without doing anything.
// The flags are compared as a whole, so a restart combined with further flags would not be
// counted.
BOOL WINAPI CountReboot(UINT flags, DWORD) {
    if (flags == EWX_REBOOT) ++g_reboots;
    return TRUE;
}

// An upgrade says so on the welcome and the finish page: both versions, or the one version of a
// reinstall; a first installation, an installed entry without a version, a setup without one
// or an empty text keep the ordinary first text.
TEST_F(Wizard, WelcomeAndFinishPagesNameTheInstalledAndTheNewVersion) {
    // A null welcome or finish means that the page's ordinary first text is expected. In the
    // second case 2.0.0 installed and 2.0 offered count as the same version, and the text shows it
    // as 2.0.
    struct {
        const char *own, *dir, *installed;
        TextOverrides texts;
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
        // Must come after the load and before the pages are made: it replaces the block of product
        // texts, and the pages compose their first text while they are created.
        SetVersions(c.own, c.dir, c.installed);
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

// Keeps the page in the fixture so that it is destroyed even when an assertion ends the test
// early. The page goes before the wizard is unloaded, because the frame is its parent.
class FinishPageTest : public Wizard {
protected:
    HWND page = nullptr;
    // Everything the page depends on has to be in g_state before this call, since the page lays
    // itself out during creation. A test that shows a second page must destroy the first, as the
    // handle is overwritten.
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

// With an error set, the first text control grows over the area of all three and the other two are
// hidden. The pending restart is dropped and Back stays disabled, so a failed installation offers
// no restart.
TEST_F(FinishPageTest, ErrorReportTakesThePlaceOfTheThreeTexts) {
    LoadWizard({}, {5});
    g_state.installError = 21;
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
    // The report reaches from the top of the first text to the bottom of the third. If these stood
    // at 10 and 90, its height would have to be 80, gaps included.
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
    // Only the second entry's status is set here, not an error. The page has to find the blocked
    // file in the list itself and turn it into error 22.
    SetEntryStatus(NextEntry(g_state.fileList), StatusBlocked);
    SetErrorFileName("C:\\Hello\\file1.txt");
    Show();
    EXPECT_EQ(g_state.installError, 22u);
    EXPECT_NE(ControlText(page, 1000).find("in use and could not be replaced"), std::string::npos);
    DestroyWindow(page);
    g_state.installError = 15;
    Show();
    // A cancelled run shows its message alone, without the opening sentence that the other errors
    // get.
    EXPECT_EQ(ControlText(page, 1000), GetListString(ListMessages, ErrorCancelled));
}

// After a rollback the report goes on with text 23, or with text 12 naming what was left.
TEST_F(FinishPageTest, RollbackReportFollowsTheError) {
    // The first half leaves undoLeft empty, which gives the sentence that nothing was changed. The
    // second half puts a path there, and that path is named instead.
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
    lstrcpyA(g_state.undoLeft, "C:\\Hello\\held.dll");
    Show();
    EXPECT_EQ(ControlText(page, 1000), GetListString(ListMessages, ErrorCancelled) + std::string("\r\n\r\nSetup could not undo all of its changes: ") +
                                           "C:\\Hello\\held.dll is left as the installation made it.");
    // Naming the file that could not be undone must not overwrite the name of the file that caused
    // the error.
    EXPECT_EQ(std::string(g_state.errorFileName), "C:\\Hello\\hello.exe");
}

// Runs through what the page can offer and where the restart notice then goes. The notice takes a
// text control that is free, so its place depends on the view button, the run box and the optional
// texts.
TEST_F(FinishPageTest, LayoutOfViewButtonRunBoxAndRestartNotice) {
    struct Case {
        const char* name;
        bool view, run, restart;
        TextOverrides texts;
        // moved means that the run box stands at the height of the view button, which happens when
        // no file can be viewed and the second text is empty.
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
        // A hidden control keeps its rectangle, so the view button's place can be compared even in
        // the cases where the button is not shown.
        EXPECT_EQ(check.top == view.top, c.moved) << c.name;
        if (c.moved) {
            EXPECT_EQ(ControlText(page, 1001), GetListString(ListFinish, FinishThirdText)) << c.name;
            // Once the third text has moved up to 1001, control 1002 is left empty, unless the
            // restart notice has taken it as in the case "restart, run box moved".
            if (!c.notice || c.notice != 1002) {
                EXPECT_EQ(ControlText(page, 1002), "") << c.name;
            }
        }
        // Compares both ways: the expected control must hold the notice and the other two must
        // not. With notice 0 no id matches, so none of the three may show it.
        for (int id : {1001, 1002, 1003})
            EXPECT_EQ(ControlText(page, id) == GetListString(ListFinish, FinishRestartNotice), id == c.notice) << c.name << " " << id;
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(g_wizard.frameWindow, ControlBack)) != 0, c.restart) << c.name;
        if (c.restart) {
            EXPECT_EQ(ControlText(g_wizard.frameWindow, ControlBack), GetListString(ListButtons, LabelRestart)) << c.name;
        }
        DestroyWindow(page);
        // Cleared because TearDown destroys whatever handle is left here, and this page is already
        // gone.
        page = nullptr;
        UnloadWizard();
    }
}

// /NORESTART: the page says that Windows must be restarted (list 6 text 33) and offers no
// restart: Back stays disabled.
TEST_F(FinishPageTest, RestartHeldBackByTheCommandLine) {
    LoadWizard({}, {5});
    g_state.restartNeeded = 1;
    g_state.noRestart = 1;
    Show();
    EXPECT_EQ(ControlText(page, 1001), GetListString(ListMessages, ExitRestartHeldBack));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(g_wizard.frameWindow, ControlBack)));
    EXPECT_NE(ControlText(g_wizard.frameWindow, ControlBack), GetListString(ListButtons, LabelRestart));
}

// Presses the finish page's controls directly: the run box is remembered, Back asks for the
// restart, and both OK and Cancel end the wizard without a question.
TEST_F(FinishPageTest, ButtonsEndRestartAndRemember) {
    g_reboots = 0;
    LoadWizard({}, {5});
    g_hooks.exitWindows = CountReboot;
    g_state.restartNeeded = 1;
    g_state.runEntry = g_state.fileList;
    g_state.shutdownPrivilegeNeeded = 1;
    Show();
    EXPECT_EQ(IsDlgButtonChecked(page, ControlRunCheck), BST_CHECKED);  // runChecked starts at 1
    CheckDlgButton(page, ControlRunCheck, BST_UNCHECKED);
    // CheckDlgButton changes the mark without telling the page, so the click message is sent by
    // hand. The notification code for a click is 0, which makes the bare control id a complete
    // parameter.
    SendMessageA(page, WM_COMMAND, ControlRunCheck, 0);
    EXPECT_EQ(g_state.runChecked, 0);
    g_wizard.dialogResult = ResultRunning;
    EXPECT_NE(SendMessageA(page, WM_COMMAND, ControlBack, 0), 0);
    EXPECT_EQ(g_reboots, 1);
    EXPECT_EQ(g_wizard.dialogResult, ResultRunning);  // the page stays while Windows restarts
    for (int id : {IDOK, IDCANCEL}) {
        g_wizard.dialogResult = ResultRunning;
        SendMessageA(g_wizard.frameWindow, WM_COMMAND, id, 0);
        EXPECT_EQ(g_wizard.dialogResult, ResultCancel) << id;
    }
    EXPECT_TRUE(g_questions.empty());
}

}  // namespace
