// The platform hooks (win/hooks.h) as the Windows tests drive them: message boxes answered
// from a script and recorded, a drive whose free space the test sets, and one hook replaced for
// a scope.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win/hooks.h"

namespace vtest {

// Every message box shown through the hook, in order.
struct Question {
    HWND owner;
    std::string text, caption;
    UINT style;
};
extern std::vector<Question> g_questions;
// The script: one answer for each question, taken from the front. A question that finds the
// script empty fails the test with its text and style, and is answered the way out (Cancel or
// Abort where the box has it, else Yes or OK), so that the run ends.
extern std::vector<int> g_answers;
// Runs on each question before it is answered, with its index (the test's stand-in for what
// the user does meanwhile: inserts the disk, closes the program that holds a file).
extern std::function<void(size_t index, const Question&)> g_onQuestion;
int WINAPI ScriptedMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// GetDiskFreeSpaceA as the test sets it.
struct DriveAnswer {
    DWORD sectorsPerCluster = 8, bytesPerSector = 512, freeClusters = 1000, totalClusters = 100000;
    bool fails = false;
};
extern DriveAnswer g_drive;
BOOL WINAPI ScriptedDiskFreeSpace(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                  LPDWORD freeClusters, LPDWORD totalClusters);
// A drive of 1 KB clusters with `kb` (below 2^32) free (FreeSpaceUnknown: the query fails).
void SetFreeKB(uint64_t kb);

// The real functions in the table, but the scripted message box; the script, the record of
// questions and the drive emptied.
void UseTestHooks();

// One hook replaced until the end of the scope, then given back what it held.
template <typename F>
class HookOverride {
public:
    HookOverride(F& slot, F replacement) : slot_(&slot), saved_(slot) { slot = replacement; }
    ~HookOverride() { *slot_ = saved_; }
    HookOverride(const HookOverride&) = delete;
    HookOverride& operator=(const HookOverride&) = delete;

private:
    F* slot_;
    F saved_;
};

}  // namespace vtest
