/* Hello: the example product that Varnel Setup installs. A window that greets the user and
   shows where it was installed. */
#include <windows.h>

/* Holds the program's full path at first, then only its folder; WinMain fills it before the window
   exists, so the first WM_PAINT can already read it. */
static char installDir[MAX_PATH];

static LRESULT CALLBACK HelloProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        RECT area;
        HDC dc = BeginPaint(window, &ps);
        /* The fixed text takes 39 characters and the path at most 259, so with the NUL 299 of the
           324 bytes are used. */
        char text[MAX_PATH + 64];
        GetClientRect(window, &area);
        wsprintfA(text, "Hello from Varnel Setup!\n\nInstalled in %s", installDir);
        DrawTextA(dc, text, -1, &area, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
        /* BeginPaint and EndPaint go together: they mark the area as drawn, and without them
           WM_PAINT would keep coming. */
        EndPaint(window, &ps);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    WNDCLASSA wc = {0};
    HWND window;
    MSG msg;
    char *slash;
    (void)previous;
    (void)commandLine;
    GetModuleFileNameA(NULL, installDir, sizeof installDir);
    slash = strrchr(installDir, '\\');
    if (slash) *slash = 0;
    wc.lpfnWndProc = HelloProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    /* A system colour passed as a class brush has to be its index plus 1. */
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = "VarnelHello";
    RegisterClassA(&wc);
    window = CreateWindowA("VarnelHello", "Hello", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 420, 200,
                           NULL, NULL, instance, NULL);
    ShowWindow(window, show);
    /* Ends on 0, which the WM_QUIT from PostQuitMessage gives, and also on -1, which reports an
       error. */
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
