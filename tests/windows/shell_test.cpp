// The directory chooser, opening a document through its association, and the dialog defaults
// on real windows.
#include <cstring>
#include <string>

#include "tests/windows/engine_fixture.h"
#include "win/shell_helpers.h"
#include "wizard/dialog_defaults.h"

using namespace varnel;
using namespace vtest;

namespace {

// Waits until the file at `path` holds `bytes`: the copy that another process makes exists
// before its bytes are written.
bool WaitForBytes(const std::string& path, const Bytes& bytes, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 100) {
        if (Exists(path) && ReadBytes(path) == bytes) return true;
        Sleep(100);
    }
    return false;
}

void SetDefault(const std::string& key, const std::string& value) {
    HKEY h;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &h), ERROR_SUCCESS) << key;
    RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(h);
}

TEST(OpenDocument, RunsTheRegisteredCommandWithTheDocument) {
    ScratchFolder dir;
    std::string document = dir / "read me.vrntest";
    WriteBytes(document, {'h', 'i'});
    SetDefault(".vrntest", "VarnelTestDocument");
    // The document's path has a space: it must arrive as one argument, whether the command
    // quotes %1 or not.
    for (const char* slot : {"%1", "\"%1\""}) {
        std::string copy = dir / (std::string("opened ") + (slot[0] == '"' ? "quoted" : "plain") + ".txt");
        SetDefault("VarnelTestDocument\\shell\\open\\command", std::string("cmd.exe /c copy ") + slot + " \"" + copy + "\"");
        OpenDocument(document.c_str(), ".vrntest");
        EXPECT_TRUE(WaitForBytes(copy, {'h', 'i'}, 20000)) << slot;
    }
    for (const char* key : {"VarnelTestDocument\\shell\\open\\command", "VarnelTestDocument\\shell\\open",
                            "VarnelTestDocument\\shell", "VarnelTestDocument", ".vrntest"})
        RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
    Sleep(300);  // let cmd.exe close the copy before the directory goes
}

// Presses a button of the dialog that the given thread opens next.
struct DialogPresser {
    DWORD thread;
    WPARAM button;
    bool tree = false;  // the dialog was the folder chooser (it shows the folders as a tree)
    static BOOL CALLBACK Find(HWND w, LPARAM out) {
        char cls[32];
        GetClassNameA(w, cls, sizeof cls);
        if (std::strcmp(cls, "#32770") || !IsWindowVisible(w)) return TRUE;
        *reinterpret_cast<HWND*>(out) = w;
        return FALSE;
    }
    static DWORD WINAPI Run(void* p) {
        auto* self = static_cast<DialogPresser*>(p);
        for (int i = 0; i < 200; ++i) {
            HWND found = nullptr;
            EnumThreadWindows(self->thread, Find, reinterpret_cast<LPARAM>(&found));
            if (found) {
                Sleep(200);
                self->tree = FindWindowExA(found, nullptr, "SysTreeView32", nullptr) != nullptr ||
                             FindWindowExA(FindWindowExA(found, nullptr, "SHBrowseForFolder ShellNameSpace Control", nullptr),
                                           nullptr, "SysTreeView32", nullptr) != nullptr;
                PostMessageA(found, WM_COMMAND, self->button, 0);
                return 0;
            }
            Sleep(100);
        }
        return 1;
    }
};

void Browse(char* directory, WPARAM button) {
    DialogPresser presser = {GetCurrentThreadId(), button};
    HANDLE t = CreateThread(nullptr, 0, DialogPresser::Run, &presser, 0, nullptr);
    BrowseForDirectory(nullptr, directory, "Choose the Destination Folder");
    WaitForSingleObject(t, 30000);
    DWORD code = 1;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    EXPECT_EQ(code, 0u) << "no dialog appeared";
    EXPECT_TRUE(presser.tree) << "not the folder chooser";
}

TEST(BrowseForDirectory, ConfirmGivesTheDirectoryCancelKeepsTheBuffer) {
    ScratchFolder dir;
    CreateDirectoryA((dir / "Start").c_str(), nullptr);
    char buffer[MAX_PATH];
    std::strcpy(buffer, (dir / "Start").c_str());
    Browse(buffer, IDCANCEL);
    EXPECT_EQ(std::string(buffer), dir / "Start");

    // Opened at the proposed folder, or at the nearest one above it that exists.
    for (std::string proposed : {dir / "Start", dir / "Start" + "\\not yet\\made"}) {
        std::strcpy(buffer, proposed.c_str());
        Browse(buffer, IDOK);
        std::string chosen = buffer;
        if (!chosen.empty() && chosen.back() == '\\') chosen.pop_back();
        EXPECT_EQ(lstrcmpiA(chosen.c_str(), (dir / "Start").c_str()), 0) << proposed << " gave " << buffer;
    }
}

// A page that settles IDOK itself and leaves every other command to the frame.
INT_PTR CALLBACK PageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_INITDIALOG) return TRUE;
    if (m == WM_COMMAND && LOWORD(wp) == IDOK) return MarkHandled(w);
    return DefaultDialogHandler(w, m, wp, lp);
}

TEST(DialogDefaults, ForwardedCommandReportsWhetherThePageSettledIt) {
    struct alignas(4) {
        DLGTEMPLATE t;
        WORD menu, cls, title;
    } tpl = {{WS_POPUP, 0, 0, 0, 0, 100, 60}, 0, 0, 0};
    HWND page = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), &tpl.t, nullptr, PageProc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(SendMessageA(page, WM_COMMAND, IDOK, 0), 0);
    EXPECT_EQ(SendMessageA(page, WM_COMMAND, 1007, 0), 0);  // also right after a settled one
    EXPECT_NE(SendMessageA(page, WM_COMMAND, IDOK, 0), 0);
    DestroyWindow(page);
}

}  // namespace
