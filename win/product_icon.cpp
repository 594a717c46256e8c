#include "win/product_icon.h"

namespace varnel {

HICON ProductIcon(bool small) {
    int side = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
    HANDLE icon = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(ProductIconGroup), IMAGE_ICON, side, side,
                             LR_SHARED);
    return icon ? static_cast<HICON>(icon) : LoadIconA(nullptr, IDI_APPLICATION);
}

void SetProductIcon(HWND window) {
    SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ProductIcon(false)));
    SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ProductIcon(true)));
}

// The box is the window activated on this thread while MessageBoxA runs. (CallNextHookEx
// ignores its hook handle on NT.)
static LRESULT CALLBACK GiveBoxTheIcon(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) SetProductIcon(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int WINAPI ProductMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    HHOOK hook = SetWindowsHookExA(WH_CBT, GiveBoxTheIcon, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxA(owner, text, caption, style);
    if (hook) UnhookWindowsHookEx(hook);
    return answer;
}

}  // namespace varnel
