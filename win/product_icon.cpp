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

}  // namespace varnel
