// The product's icon on the windows of the setup and the uninstall program. This program runs as
// the SETUP.EXE that varnel builds with it as the engine stub (cmake/engine-wizard.cmake), so it
// carries the icon group the builder writes; VARNEL_EXPECTED_ICON names the .ico that group was
// made from. Each window's icons are drawn and compared pixel by pixel with that file's images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/windows/wizard_fixture.h"
#include "uninstall/uninstall_windows.h"
#include "win/data_location.h"
#include "win/hooks.h"
#include "wizard/wizard_state.h"

namespace {

using varnel::g_wizard;

// `icon` drawn at `side` pixels over a colour no icon here uses.
std::vector<uint32_t> Pixels(HICON icon, int side) {
    std::vector<uint32_t> pixels(static_cast<size_t>(side * side));
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, side, side};
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(dc, &all, magenta);
    DeleteObject(magenta);
    if (icon) DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL);
    GdiFlush();
    std::memcpy(pixels.data(), bits, pixels.size() * 4);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// The icons a window shows, large and small, as WM_GETICON gives them.
struct WindowIcons {
    HICON large, small;
};
WindowIcons IconsOf(HWND window) {
    return {reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_BIG, 0)),
            reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, ICON_SMALL, 0))};
}

// The icons, large and small, match the expected file's images of those sizes.
void ExpectProductIcon(WindowIcons icons, const char* expected, const char* what) {
    for (bool small : {false, true}) {
        SCOPED_TRACE(std::string(what) + (small ? ", small icon" : ", large icon"));
        int side = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
        HICON shown = small ? icons.small : icons.large;
        ASSERT_NE(shown, nullptr);
        HICON want = static_cast<HICON>(LoadImageA(nullptr, expected, IMAGE_ICON, side, side, LR_LOADFROMFILE));
        ASSERT_NE(want, nullptr) << expected;
        std::vector<uint32_t> pixels = Pixels(shown, side);
        EXPECT_TRUE(pixels == Pixels(want, side));
        EXPECT_FALSE(pixels == Pixels(LoadIconA(nullptr, IDI_APPLICATION), side));
        DestroyIcon(want);
    }
}

const char BoxCaption[] = "Varnel icon probe";

// Finds the message box of BoxCaption, keeps its icons in `out` (WindowIcons) and answers it.
DWORD WINAPI ReadBoxIcons(void* out) {
    for (int tries = 0; tries < 200; ++tries) {
        if (HWND box = FindWindowA("#32770", BoxCaption)) {
            *static_cast<WindowIcons*>(out) = IconsOf(box);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return 0;
        }
        Sleep(50);
    }
    return 1;
}

TEST(ProductIcon, EveryWindowShowsTheIconTheBuilderWrote) {
    // The engine's data location record (which the builder fills) is what makes this program
    // a stub the builder takes.
    const char* expected = std::getenv("VARNEL_EXPECTED_ICON");
    if (!expected || !varnel::EngineDataOffset()) GTEST_SKIP() << "runs as the setup varnel builds from this program";
    wtest::LoadWizard();
    ExpectProductIcon(IconsOf(g_wizard.frameWindow), expected, "frame");
    ExpectProductIcon(IconsOf(g_wizard.mainWindow), expected, "background window");
    auto classIcon = reinterpret_cast<HICON>(GetClassLongPtrA(g_wizard.mainWindow, GCLP_HICON));
    int side = GetSystemMetrics(SM_CXICON);
    HICON want = static_cast<HICON>(LoadImageA(nullptr, expected, IMAGE_ICON, side, side, LR_LOADFROMFILE));
    EXPECT_TRUE(Pixels(classIcon, side) == Pixels(want, side)) << "the background window's class";
    DestroyIcon(want);
    wtest::UnloadWizard();

    ASSERT_TRUE(varnel::OpenUninstallProgress("Uninstall", "Removing"));
    ExpectProductIcon(IconsOf(varnel::UninstallProgressWindow()), expected, "uninstall progress window");
    varnel::CloseUninstallProgress();

    // A message box of no owner, as the damaged-setup report and the questions before the
    // program's windows show it: a window of the task bar of its own.
    varnel::RestorePlatformHooks();
    WindowIcons box = {};
    HANDLE reader = CreateThread(nullptr, 0, ReadBoxIcons, &box, 0, nullptr);
    EXPECT_EQ(varnel::g_hooks.messageBox(nullptr, "A box of no owner", BoxCaption, MB_OK | MB_ICONSTOP), IDOK);
    WaitForSingleObject(reader, 15000);
    CloseHandle(reader);
    ExpectProductIcon(box, expected, "message box of no owner");
}

}  // namespace
