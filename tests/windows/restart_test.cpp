// Replacement at restart on the NT path, carried out by a real restart of the Wine prefix.
#include <cctype>
#include <string>

#include "tests/support/registry.h"
#include "tests/windows/engine_fixture.h"
#include "win/restart_replace.h"

using namespace varnel;
using namespace vtest;

namespace {

// wineboot -r performs the restart's pending file operations in this prefix.
void RestartWine() {
    char command[] = "wineboot.exe -r";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

TEST(ReplaceAtRestart, DelayedMoveIsCarriedOutByTheRestart) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    ASSERT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));  // Wine reports NT

    ScratchFolder dir;
    std::string target = dir / "in use.dll", source = dir / "in use.$$A";
    WriteBytes(target, {'o', 'l', 'd'});
    WriteBytes(source, {'n', 'e', 'w'});
    ReplaceAtRestart(target.c_str(), source.c_str());
    EXPECT_EQ(ReadBytes(target), (Bytes{'o', 'l', 'd'}));  // nothing happens before the restart

    RestartWine();

    EXPECT_EQ(ReadBytes(target), (Bytes{'n', 'e', 'w'}));
    EXPECT_FALSE(Exists(source));
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The system carries delayed moves out as a 64-bit program: the move of a 64-bit system file
// names System32, that of the 32-bit one (this process's System32) SysWOW64; wineboot -r
// carries both out into those folders.
TEST(ReplaceAtRestart, MovesNameTheSystemFolderMeant) {
    char w[MAX_PATH], system[MAX_PATH];
    GetWindowsDirectoryA(w, MAX_PATH);
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string targets[] = {std::string(w) + "\\Sysnative\\varnel-restart-64.txt",
                                   std::string(system) + "\\varnel-restart-32.txt"};
    for (const std::string& t : targets) {
        WriteBytes(t, std::string_view("old"));
        WriteBytes(t + ".$$A", std::string_view("new"));
        ASSERT_TRUE(ReplaceAtRestart(t.c_str(), (t + ".$$A").c_str())) << t;
    }
    const std::string pending = Lower(PendingFileOperations());
    EXPECT_NE(pending.find(Lower(w) + "\\system32\\varnel-restart-64.txt"), std::string::npos) << pending;
    EXPECT_NE(pending.find(Lower(w) + "\\syswow64\\varnel-restart-32.txt"), std::string::npos) << pending;
    EXPECT_EQ(pending.find("sysnative"), std::string::npos) << pending;

    RestartWine();
    for (const std::string& t : targets) {
        EXPECT_EQ(ReadText(t), "new") << t;
        EXPECT_FALSE(Exists(t + ".$$A")) << t;
        DeleteFileA(t.c_str());
    }
}

}  // namespace
