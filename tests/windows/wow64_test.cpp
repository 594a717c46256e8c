// A 64-bit product from this 32-bit program: which machines run it, and how the system folders
// are spelled for the engine's own calls, for other programs and for the restart (its moves are
// carried out in restart_test.cpp).
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "win/path_edit.h"
#include "win/wow64.h"
#include "tests/support/files.h"
#include "tests/support/registry.h"

using namespace varnel;
using namespace vtest;

namespace {

std::string WindowsFolder() {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    return windows;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(Wow64, MachinesThatRunX64Programs) {
    struct Case {
        const char* what;
        MachineFacts facts;
        bool runs;
    } cases[] = {
        {"64-bit Windows for x64", {true, 0x14C, 0x8664, true, false, true}, true},
        {"Windows 11 for ARM64, which runs x64 guests", {true, 0x14C, 0xAA64, true, true, true}, true},
        {"Windows 10 for ARM64: no x64 guests", {true, 0x14C, 0xAA64, true, false, true}, false},
        {"32-bit Windows 10: no guest at all", {true, 0, 0x14C, false, false, false}, false},
        {"64-bit Windows before IsWow64Process2", {false, 0, 0, true, false, true}, true},
        {"32-bit Windows before IsWow64Process2", {false, 0, 0, false, false, false}, false},
        {"64-bit Windows XP without the Sysnative alias", {false, 0, 0, true, false, false}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(RunsX64Programs(c.facts), c.runs) << c.what;
    // This prefix is a 64-bit one (WoW64), as Wine 8 makes them.
    const MachineFacts here = ReadMachineFacts();
    EXPECT_TRUE(RunsX64Programs(here));
    EXPECT_TRUE(Is64BitWindows());
}

TEST(Wow64, SystemFoldersAreSpelledForWhoReadsThem) {
    const std::string w = WindowsFolder();
    struct Case {
        std::string path, forReaders, forCalls, forRestart;
    } cases[] = {
        {w + "\\Sysnative\\a.dll", w + "\\System32\\a.dll", w + "\\Sysnative\\a.dll", w + "\\System32\\a.dll"},
        {w + "\\System32\\a.dll", w + "\\System32\\a.dll", w + "\\Sysnative\\a.dll", w + "\\SysWOW64\\a.dll"},
        {Lower(w) + "\\SYSTEM32", Lower(w) + "\\SYSTEM32", w + "\\Sysnative", w + "\\SysWOW64"},
        {w + "\\System32x\\a.dll", w + "\\System32x\\a.dll", w + "\\System32x\\a.dll", w + "\\System32x\\a.dll"},
        {"C:\\Program Files\\Hello\\a.dll", "C:\\Program Files\\Hello\\a.dll", "C:\\Program Files\\Hello\\a.dll",
         "C:\\Program Files\\Hello\\a.dll"},
    };
    for (const Case& c : cases) {
        char out[PathCapacity];
        ASSERT_TRUE(SpellFor64BitReaders(c.path.c_str(), out)) << c.path;
        EXPECT_EQ(std::string(out), c.forReaders) << c.path;
        ASSERT_TRUE(SpellForFileCalls(c.path.c_str(), out)) << c.path;
        EXPECT_EQ(std::string(out), c.forCalls) << c.path;
        ASSERT_TRUE(SpellForRestart(c.path.c_str(), out)) << c.path;
        EXPECT_EQ(std::string(out), c.forRestart) << c.path;
    }
    // In place, and a result that does not fit.
    char same[PathCapacity];
    SetPath(same, (w + "\\Sysnative\\b.dll").c_str());
    ASSERT_TRUE(SpellFor64BitReaders(same, same));
    EXPECT_EQ(std::string(same), w + "\\System32\\b.dll");
    const std::string deep = w + "\\System32\\" + std::string(PathCapacity - w.size() - 11, 'x');
    char out[PathCapacity];
    EXPECT_FALSE(SpellForFileCalls(deep.c_str(), out));
}

}  // namespace
