// Proves that the Windows test pipeline reaches the real platform: a file written with
// CreateFileA and read back, and the engine's records as the builder will find them.
#include <windows.h>

#include <gtest/gtest.h>

#include "format/signature.h"
#include "win/data_location.h"

TEST(Win32, FileWrittenWithCreateFileReadsBack) {
    char dir[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
    ASSERT_NE(GetTempFileNameA(dir, "vrn", 0, path), 0u);
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "varnel", 6, &n, nullptr));
    CloseHandle(h);

    h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 6u);
    EXPECT_STREQ(buffer, "varnel");
    EXPECT_EQ(GetFileSize(h, nullptr), 6u);
    CloseHandle(h);
    EXPECT_TRUE(DeleteFileA(path));
}

TEST(Win32, EngineRecordsReadFromTheImage) {
    EXPECT_EQ(varnel::EngineDataOffset(), 0u);  // no builder has filled it in this program
    EXPECT_EQ(varnel::EngineModeWord(), 0xFFFF);
    varnel::PassStubMarker();  // executes over the marker's bytes without effect
}
