#include "tests/windows/wizard_fixture.h"

#include <cstdio>
#include <cstring>

#include "builder/dialog_templates.h"
#include "builder/texts.h"
#include "format/install_data_writer.h"
#include "install/completion.h"
#include "install/destination.h"
#include "install/disk_check.h"
#include "install/install_file.h"
#include "install/journal.h"
#include "install/release.h"
#include "win/directories.h"
#include "win/disk_space.h"
#include "win/file_io.h"
#include "win/hooks.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "wizard/dialog_runner.h"
#include "wizard/wizard.h"

// --- Stand-ins for the installation engine (the real ones are tested on their own) ----------
namespace varnel {

int InstallNextFile() {
    ++wtest::g_engine.installCalls;
    if (wtest::g_engine.installCalls == wtest::g_engine.cancelAt) PostMessageA(g_wizard.frameWindow, WM_COMMAND, IDCANCEL, 0);
    if (wtest::g_engine.installCalls <= wtest::g_engine.files) {
        return 1;
    }
    return 0;
}

void CompletionPass() {
    ++wtest::g_engine.completionCalls;
    CloseJournal(true);  // the stand-in steps recorded nothing in it
    FileClose(g_state.dataFile);
    g_state.dataFile = INVALID_HANDLE_VALUE;
    g_state.extracting = 0;
    if (g_state.modeWord == 0xFFFF) GoToPage(PageFinish);
}

int CheckDiskSpace() {
    ++wtest::g_engine.diskCalls;
    if (wtest::g_engine.diskResult == 9) SetErrorFileName("C:\\locked.dll");
    return wtest::g_engine.diskResult;
}

int ResolveDestination(const FileEntry* entry) {
    SetPath(g_state.destinationPath, g_state.installDir);
    AddBackslash(g_state.destinationPath);
    AppendToPath(g_state.destinationPath, EntryString(entry, StringRelativeName));
    return 0;
}

}  // namespace varnel

namespace wtest {

using namespace varnel;

EngineScript g_engine;

template <typename T>
static void Keep(const Bytes& bytes, T** slot) {
    AllocBuffer(static_cast<uint32_t>(bytes.size()), slot);
    std::memcpy(*slot, bytes.data(), bytes.size());
}

void LoadWizard(const TextOverrides& texts, const std::vector<uint32_t>& fileSizes, bool windows) {
    ResetInstallState();
    ResetWizardState();
    vtest::UseTestHooks();
    g_hooks.getDiskFreeSpace = vtest::ScriptedDiskFreeSpace;
    vtest::SetFreeKB(100000);
    g_engine = EngineScript();
    InstallState& s = g_state;
    s.modeWord = 0xFFFF;
    s.optionFlags = OptionTitleInFrame | OptionAllowDirChange;

    builder::TextLists lists = builder::DefaultTexts("Hello", "Hello Setup");
    for (const auto& [where, text] : texts) {
        auto& list = lists[static_cast<size_t>(where.first)];
        if (list.size() <= static_cast<size_t>(where.second)) list.resize(static_cast<size_t>(where.second) + 1);
        list[static_cast<size_t>(where.second)] = text;
    }
    for (int i = 0; i < StringListCount; ++i) Keep(MakeStringList(lists[static_cast<size_t>(i)]), &s.stringLists[i]);
    Bytes templates = builder::MakeDefaultTemplates({});
    Keep(templates, &s.dialogTemplates);
    s.templateBlockSize = static_cast<uint32_t>(templates.size());
    Keep(MakeStringList({"C:\\Hello", "Hello", ""}), &s.extraDataBlock);

    Bytes list;
    int n = 0;
    for (uint32_t size : fileSizes) {
        FileEntryFields f;
        f.fileSize = size;
        f.strings[0] = "file" + std::to_string(n++) + ".txt";
        AppendFileEntry(list, f, 0);
    }
    if (!list.empty()) Keep(list, reinterpret_cast<uint8_t**>(&s.fileList));
    s.fileCount = static_cast<uint32_t>(fileSizes.size());
    // BeginExtraction opens the data file: this program stands in for it.
    GetModuleFileNameA(nullptr, s.dataFilePath, PathCapacity);
    SetPath(s.installDir, "C:\\Hello\\");
    if (!windows) return;
    // The windows are made once and kept from test to test: under Wine without a window
    // manager, destroying a shown top-level window waits two seconds for the X server.
    static HWND keptMain, keptFrame;
    static int keptX, keptY;
    if (!keptMain) {
        CreateWizardWindows(GetModuleHandleA(nullptr));
        keptMain = g_wizard.mainWindow;
        keptFrame = g_wizard.frameWindow;
        keptX = s.frameCentreX;
        keptY = s.frameCentreY;
    }
    s.frameCentreX = keptX;
    s.frameCentreY = keptY;
    s.appInstance = GetModuleHandleA(nullptr);
    g_wizard.mainWindow = keptMain;
    g_wizard.frameWindow = keptFrame;
    SetWindowTextA(keptFrame, "Setup");
}

void UnloadWizard() {
    if (g_wizard.pageWindow && IsWindow(g_wizard.pageWindow)) DestroyWindow(g_wizard.pageWindow);
    g_wizard.pageWindow = nullptr;
    FileClose(g_state.dataFile);
    g_state.dataFile = INVALID_HANDLE_VALUE;
    FreeBuffer(&g_state.fileList);
    ReleaseLoadedData();
    // Nothing of one test's windows may reach the next: what is queued is handled now. (A paint
    // message stays queued until it is handled, so the queue is not just emptied; and the count
    // is bounded, as a window that keeps repainting would keep it from ever running dry.) The
    // scripted message box stays in place meanwhile: a queued command that asks must not wait
    // for a real answer.
    g_hooks.messageBox = vtest::ScriptedMessageBox;
    MSG msg;
    for (int i = 0; i < 500 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&msg);
    RestorePlatformHooks();
}

namespace {
std::vector<int> g_presses, g_seen;
size_t g_next;
HWND g_lastPage;

void CALLBACK PressTimer(HWND, UINT, UINT_PTR, DWORD) {
    HWND page = g_wizard.pageWindow;
    if (!page || page == g_lastPage || !IsWindow(page)) return;
    g_lastPage = page;
    g_seen.push_back(g_wizard.currentPage);
    if (g_next >= g_presses.size()) {
        g_wizard.dialogResult = ResultCancel;  // the script has run out: leave
        return;
    }
    int press = g_presses[g_next++];
    if (press) SendMessageA(g_wizard.frameWindow, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), 0);
}
}  // namespace

std::vector<int> RunSequence(const std::vector<int>& presses, bool* finished) {
    g_presses = presses;
    g_seen.clear();
    g_next = 0;
    g_lastPage = nullptr;
    UINT_PTR timer = SetTimer(nullptr, 0, 20, PressTimer);
    bool done = RunPageSequence();
    KillTimer(nullptr, timer);
    if (finished) *finished = done;
    return g_seen;
}

std::string ControlText(HWND window, int control) {
    char text[2048] = {};
    GetDlgItemTextA(window, control, text, sizeof text);
    return text;
}

bool Visible(HWND window, int control) {
    HWND item = GetDlgItem(window, control);
    return item && (GetWindowLongA(item, GWL_STYLE) & WS_VISIBLE);
}

RECT ControlRectOnScreen(HWND window, int control) {
    RECT r = {};
    GetWindowRect(GetDlgItem(window, control), &r);
    return r;
}

}  // namespace wtest
