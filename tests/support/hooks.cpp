#include "tests/support/hooks.h"

#include <gtest/gtest.h>

#include "win/disk_space.h"

namespace vtest {

std::vector<Question> g_questions;
std::vector<int> g_answers;
std::function<void(size_t, const Question&)> g_onQuestion;
DriveAnswer g_drive;

static int WayOut(UINT style) {
    switch (style & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDYES;
    default: return IDCANCEL;
    }
}

int WINAPI ScriptedMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    g_questions.push_back({owner, text ? text : "", caption ? caption : "", style});
    const Question& question = g_questions.back();
    if (g_onQuestion) g_onQuestion(g_questions.size() - 1, question);
    if (g_answers.empty()) {
        ADD_FAILURE() << "unexpected question " << g_questions.size() << " (the script has no answer left): \""
                      << question.text << "\", style 0x" << std::hex << style;
        return WayOut(style);
    }
    int answer = g_answers.front();
    g_answers.erase(g_answers.begin());
    return answer;
}

BOOL WINAPI ScriptedDiskFreeSpace(LPCSTR, LPDWORD sectors, LPDWORD bytes, LPDWORD freeClusters,
                                  LPDWORD totalClusters) {
    if (g_drive.fails) return FALSE;
    *sectors = g_drive.sectorsPerCluster;
    *bytes = g_drive.bytesPerSector;
    *freeClusters = g_drive.freeClusters;
    *totalClusters = g_drive.totalClusters;
    return TRUE;
}

void SetFreeKB(uint64_t kb) {
    const DWORD clusters = static_cast<DWORD>(kb);
    g_drive = DriveAnswer{2, 512, clusters, clusters + 1000, kb == varnel::FreeSpaceUnknown};
}

void UseTestHooks() {
    varnel::RestorePlatformHooks();
    varnel::g_hooks.messageBox = ScriptedMessageBox;
    g_questions.clear();
    g_answers.clear();
    g_onQuestion = nullptr;
    g_drive = DriveAnswer{};
}

}  // namespace vtest
