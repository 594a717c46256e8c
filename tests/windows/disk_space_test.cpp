// The disk space check, with the drive's answers routed through the hook.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "install/components.h"
#include "install/disk_check.h"
#include "install_fixture.h"
#include "win/install_state.h"

using namespace varnel;
using namespace vtest;

namespace {

struct DiskSpace : ::testing::Test {
    void SetUp() override {
        ResetEngine();
        CreateDirectoryA(app.c_str(), nullptr);
        g_drive.sectorsPerCluster = 8;  // 4 KB allocation units
        g_drive.bytesPerSector = 512;
    }
    ScratchFolder scratch;
    std::string app = scratch / "App";

    static TestFile Sized(const std::string& name, uint32_t size, uint8_t mode = InstallLogged) {
        TestFile f;
        f.fields.strings[StringRelativeName] = name;
        f.fields.fileSize = size;
        f.fields.installMode = mode;
        return f;
    }
    void FreeKB(uint32_t kb) { g_drive.freeClusters = kb / 4; }
};

TEST_F(DiskSpace, SizesRoundToAllocationUnitsAndEqualityIsNotEnough) {
    // 1 byte -> 4096, 0 -> 0, 4097 -> 8192; largest 8192 + extra 12288 = 20 KB.
    TestInstall install(scratch, {Sized("one", 1), Sized("none", 0), Sized("two", 4097)}, app, true);
    FreeKB(20);
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceShort);
    FreeKB(24);
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceOk);
    g_drive.fails = true;  // unknown free space: the walk is made, the comparison is not
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceOk);
}

// An upgrade keeps every old file as its backup until the end of the run: an existing target
// frees nothing, whatever its size.
TEST_F(DiskSpace, ExistingTargetsCountInFullAndExternalFiles) {
    WriteBytes(app + "\\grows", "x");                     // 4096 now, 12288 needed
    WriteBytes(app + "\\same", std::string(5000, 's'));   // 8192 now, 8192 needed
    WriteBytes(app + "\\shrinks", std::string(9000, 'y'));  // 12288 now, 4096 needed
    TestInstall install(scratch,
                        {Sized("grows", 8193), Sized("same", 5000), Sized("shrinks", 10),
                         Sized("beside.txt", 40000, InstallExternal)},
                        app, true);
    // largest is the external file's 40960; extra 12288 + 8192 + 4096: 64 KB.
    FreeKB(64);
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceShort);
    FreeKB(68);
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceOk);
    EXPECT_EQ(g_state.protectedFilesFound, 0);
}

// Only the chosen components' files, and those of none, take room; the pages' sizes round to 32 KB.
TEST_F(DiskSpace, OnlyTheChosenFilesCount) {
    TestInstall install(scratch, {Sized("always", 4096), Sized("docs", 8192), Sized("extras", 40000)}, app, true);
    static const uint8_t owners[] = {NoComponent, 1, 2};
    g_state.entryComponents = owners;
    g_state.componentCount = 2;
    g_state.components[0] = Component{"docs", "Docs", "", ComponentDefault};
    g_state.components[1] = Component{"extras", "Extras", "", 0};
    PresetComponents();
    // largest 8192 + extra 4096 + 8192: 20 KB; the extras' 40 KB would not fit.
    FreeKB(24);
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceOk);
    EXPECT_EQ(ChosenBytes(), 2u * 32768);
    EXPECT_EQ(ComponentBytes(1), 65536u);
    ChooseComponent(1, true);
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceShort);
    EXPECT_EQ(ChosenBytes(), 4u * 32768);
    g_state.entryComponents = nullptr;
    g_state.componentCount = 0;
}

// The folder's listing tells the size of a target that no one may open while it is held.
TEST_F(DiskSpace, TargetHeldOpenCountsWithItsSize) {
    const std::string target = app + "\\held.dat";
    WriteBytes(target, std::string(9000, 'h'));
    HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TestInstall install(scratch, {Sized("HELD.DAT", 9000), Sized("new.dat", 1)}, app, true);
    FreeKB(28);  // largest 12288 + the held file's 12288 + the new file's 4096: not enough
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceShort);
    FreeKB(32);
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceOk);
    CloseHandle(held);
}

TEST_F(DiskSpace, ReadOnlyTargetIsProbedAndLeftReadOnly) {
    const std::string target = app + "\\locked.dll";
    WriteBytes(target, "old");
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
    TestInstall install(scratch, {Sized("locked.dll", 10), Sized("after", 10)}, app, true);
    FreeKB(400);
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceOk);
    EXPECT_EQ(g_state.protectedFilesFound, 1);
    EXPECT_TRUE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(DiskSpace, ExistingFontLosesItsUninstallMark) {
    char fonts[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, fonts, CSIDL_FONTS, FALSE));
    const std::string present = std::string(fonts) + "\\varnel-test-present.ttf";
    WriteBytes(present, "font");
    TestFile there = Sized("varnel-test-present.ttf", 4), absent = Sized("varnel-test-absent.ttf", 4);
    there.fields.destinationKind = absent.fields.destinationKind = KindFontsDir;
    TestInstall install(scratch, {there, absent}, app, true);
    FreeKB(400);
    EXPECT_EQ(CheckDiskSpace(), DiskSpaceOk);
    EXPECT_EQ(EntryByte(install.entry(0), EntryInstallModeOffset), InstallKeep);
    EXPECT_EQ(EntryByte(install.entry(1), EntryInstallModeOffset), InstallLogged);
    DeleteFileA(present.c_str());
}

}  // namespace
