#include "uninstall/uninstall_windows.h"

#include <cstring>

#include "install/messages.h"
#include "win/code_page.h"
#include "win/hooks.h"
#include "win/install_state.h"
#include "win/path_edit.h"
#include "win/product_icon.h"

namespace varnel {

namespace {

const char ProgressClass[] = "VarnelUninstallProgress";
enum : int { Width = 400, Height = 130, Margin = 12, BarHeight = 18 };

struct ProgressWindow {
    HWND window;
    char label[256];
    char path[PathCapacity];
    uint32_t percent;
};
ProgressWindow progress;

void Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    RECT text = {Margin, Margin, client.right - Margin, Margin + 18};
    DrawProcessText(dc, progress.label, &text, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    text.top += 20;
    text.bottom += 20;
    DrawProcessText(dc, progress.path, &text, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS);
    RECT bar = {Margin, text.bottom + 10, client.right - Margin, text.bottom + 10 + BarHeight};
    FrameRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&bar, -2, -2);
    bar.right = bar.left + (bar.right - bar.left) * static_cast<int>(progress.percent) / 100;
    FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            Paint(window);
            return 0;
        case WM_CLOSE:  // the removal cannot be stopped half way
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

bool OpenUninstallProgress(const char* caption, const char* label) {
    if (progress.window) return true;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ProgressProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
    wc.hIcon = ProductIcon(false);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = ProgressClass;
    RegisterClassA(&wc);  // fails harmlessly when the class is there from an earlier window
    lstrcpynA(progress.label, label, sizeof progress.label);
    progress.path[0] = 0;
    progress.percent = 0;
    int x = (GetSystemMetrics(SM_CXSCREEN) - Width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - Height) / 2;
    progress.window = CreateWindowExA(WS_EX_DLGMODALFRAME, ProgressClass, caption, WS_POPUP | WS_CAPTION | WS_VISIBLE, x,
                                      y, Width, Height, nullptr, nullptr, instance, nullptr);
    if (!progress.window) return false;
    SetProductIcon(progress.window);
    SetForegroundWindow(progress.window);
    UpdateWindow(progress.window);
    PumpMessages();
    return true;
}

void SetUninstallProgress(const char* path, uint32_t percent) {
    if (!progress.window) return;
    lstrcpynA(progress.path, path, sizeof progress.path);
    progress.percent = percent > 100 ? 100 : percent;
    // Erasing the background matters: text is drawn transparently, so a shorter path would
    // otherwise appear over the remains of a longer one.
    InvalidateRect(progress.window, nullptr, TRUE);
    UpdateWindow(progress.window);
    PumpMessages();
}

void CloseUninstallProgress() {
    if (!progress.window) return;
    DestroyWindow(progress.window);
    // Clearing the handle lets the window be opened again and keeps later message boxes from
    // naming a destroyed owner.
    progress.window = nullptr;
    PumpMessages();
}

HWND UninstallProgressWindow() { return progress.window; }

const char* UninstallCaption() {
    const char* caption = GetListString(ListUninstall, UninstallTitle);
    return caption[0] ? caption : GetListString(ListMessages, MessageTitle);
}

int TellUninstall(int number, UINT style) {
    const char* text = GetListString(ListUninstall, number);
    if (!text[0]) return style & MB_YESNO ? IDYES : IDOK;
    return g_hooks.messageBox(UninstallProgressWindow(), text, UninstallCaption(), style);
}

bool AskRemoveShared(const char* path) {
    const char* text = GetListString(ListUninstall, UninstallSharedQuestion);
    if (!std::strstr(text, "%s")) return true;
    char message[1024 + PathCapacity];
    if (lstrlenA(text) > 1000) return true;
    wsprintfA(message, text, path);
    // Owned by the progress window: the question comes up in front of it, and the two stay
    // together in front of other programs' windows.
    return g_hooks.messageBox(UninstallProgressWindow(), message, GetListString(ListUninstall, UninstallTitle), MB_YESNO | MB_ICONQUESTION) != IDNO;
}


}  // namespace varnel
