// The wizard in real windows under Wine: the frame, the set-up of a page's titles, texts and
// buttons, and the questions asked over the wizard's windows.
#include <gtest/gtest.h>

#include <cstring>

#include "format/dialog_templates.h"
#include "format/install_data_writer.h"
#include "install/install_scope.h"
#include "install/messages.h"
#include "install/protected_folders.h"
#include "install/shortcuts.h"
#include "install/upgrade.h"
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

// --- Frame and page set-up --------------------------------------------------------------------------

TEST(Frame, CentringIsClampedToTheBackground) {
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
    GetObjectA(reinterpret_cast<HGDIOBJ>(SendDlgItemMessageA(page, ControlPageHeading, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    RECT heading = ControlRectOnScreen(page, ControlPageHeading), text = ControlRectOnScreen(page, ControlText0);
    EXPECT_LT(heading.bottom, text.top);
    EXPECT_EQ(ControlText(g_wizard.frameWindow, ControlBack), GetListString(ListButtons, LabelBack));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(g_wizard.frameWindow, ControlBack)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(g_wizard.frameWindow, ControlNext)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(g_wizard.frameWindow, ControlCancel)));
    // ... placed at the frame's control 1006, or, without a frame picture, over its area too.
    RECT place = ControlRectOnScreen(g_wizard.frameWindow, ControlPagePlace), own;
    RECT picture = ControlRectOnScreen(g_wizard.frameWindow, ControlPicture);
    GetWindowRect(page, &own);
    EXPECT_EQ(own.left, picture.left);
    EXPECT_EQ(own.right, place.right);
    EXPECT_EQ(own.top, place.top);
    DestroyWindow(page);
    // ... or joined to the setup title in the background window's caption.
    g_state.optionFlags = 0;
    SetWindowTextA(g_wizard.frameWindow, "frame");
    page = CreateDialogIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(copy), g_wizard.frameWindow, Probe::Proc, 0);
    GetWindowTextA(g_wizard.mainWindow, caption, sizeof caption);
    EXPECT_STREQ(caption, "Hello Setup - Welcome Page");
    GetWindowTextA(g_wizard.frameWindow, caption, sizeof caption);
    EXPECT_STREQ(caption, "frame");
    DestroyWindow(page);
    // Another mode word: every mask gets NoCancelConfirm.
    g_state.modeWord = 0;
    page = CreateDialogIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(copy), g_wizard.frameWindow, Probe::Proc, 0);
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
            AllocBuffer(sizeof bmp, &g_state.framePicture);
            std::memcpy(g_state.framePicture, bmp, sizeof bmp);
        }
        g_wizard.currentPage = PageDirectory;
        HWND page = CreatePage(PageDirectory, DirectoryPage);
        ASSERT_NE(page, nullptr);
        int k = 0;
        for (int id : {1000, 1004, 1005}) widths[withPicture][k++] = ControlRectOnScreen(page, id);
        DestroyWindow(page);
        UnloadWizard();
    }
    RECT place = ControlRectOnScreen(g_wizard.frameWindow, ControlPagePlace);
    RECT picture = ControlRectOnScreen(g_wizard.frameWindow, ControlPicture);
    const int gained = place.left - picture.left;
    ASSERT_GT(gained, 0);
    RECT(&without)[3] = widths[0];
    RECT(&with)[3] = widths[1];
    EXPECT_EQ(with[0].left, place.left);
    EXPECT_EQ(without[0].left, picture.left);
    EXPECT_EQ(without[0].right, with[0].right);  // the texts run to the same right edge
    EXPECT_EQ(without[1].right - without[1].left, with[1].right - with[1].left + gained);  // the field grows
    EXPECT_EQ(without[2].left, with[2].left);  // the button keeps its place on the right
}

TEST_F(Wizard, CancelAsksUnlessTheMaskSaysNotTo) {
    LoadWizard();
    FileEntry* marker = reinterpret_cast<FileEntry*>(&g_state);  // any non-null value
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
    g_wizard.dialogResult = ResultRunning;
    SendMessageA(g_wizard.frameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultCancel);
    g_wizard.dialogResult = ResultRunning;
    SendMessageA(g_wizard.mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(g_wizard.dialogResult, ResultCancel);
    EXPECT_TRUE(IsWindow(g_wizard.mainWindow));
}

// A close command that reaches either window while a question is open must wait for the answer:
// the engine below the question goes on by what is answered.
struct CloseBehindQuestion {
    static int WINAPI Box(HWND, LPCSTR, LPCSTR, UINT) {
        mainEnabled = IsWindowEnabled(g_wizard.mainWindow) != 0;
        SendMessageA(g_wizard.mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
        SendMessageA(g_wizard.frameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
        resultInside = g_wizard.dialogResult;
        return IDOK;
    }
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
        EXPECT_EQ(g_wizard.dialogResult, ResultRunning) << extracting;
        EXPECT_TRUE(IsWindowEnabled(g_wizard.mainWindow));
        EXPECT_EQ(g_wizard.questionsOpen, 0);
        UnloadWizard();
    }
}

// The same with the system's own message box: its owner, the frame, is disabled by the box, the
// background window by the engine; close commands posted meanwhile change nothing.
DWORD WINAPI AnswerRealBox(void*) {
    HWND box = nullptr;
    for (int i = 0; i < 500 && !box; ++i, Sleep(10)) box = FindWindowA("#32770", "Hello Setup");
    if (!box) return 1;
    Sleep(50);
    bool frameDisabled = !IsWindowEnabled(g_wizard.frameWindow), mainDisabled = !IsWindowEnabled(g_wizard.mainWindow);
    PostMessageA(g_wizard.mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageA(g_wizard.frameWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    Sleep(100);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    // A question that a close command raised would wait for ever: answer it, and fail.
    bool more = false;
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
    g_hooks.messageBox = MessageBoxA;
    g_state.extracting = 1;
    g_wizard.dialogResult = ResultRunning;
    HANDLE answerer = CreateThread(nullptr, 0, AnswerRealBox, nullptr, 0, nullptr);
    EXPECT_EQ(ShowMessage("Please insert disk 2", MB_OKCANCEL), IDOK);
    WaitForSingleObject(answerer, 10000);
    DWORD verdict = 99;
    GetExitCodeThread(answerer, &verdict);
    CloseHandle(answerer);
    EXPECT_EQ(verdict, 0u);  // 1: no box seen, 2: a window was enabled, 3: a close asked
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(g_wizard.dialogResult, ResultRunning);
    EXPECT_TRUE(IsWindowEnabled(g_wizard.frameWindow));
    EXPECT_TRUE(IsWindowEnabled(g_wizard.mainWindow));
}

}  // namespace
