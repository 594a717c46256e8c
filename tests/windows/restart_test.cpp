// Replacement at restart on the NT path, carried out by a real restart of the Wine prefix.
#include <string>

#include "tests/windows/engine_fixture.h"
#include "win/restart_replace.h"

using namespace varnel;
using namespace vtest;

namespace {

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

    // wineboot -r performs the restart's pending file operations in this prefix.
    char command[] = "wineboot.exe -r";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    EXPECT_EQ(ReadBytes(target), (Bytes{'n', 'e', 'w'}));
    EXPECT_FALSE(Exists(source));
}

}  // namespace
