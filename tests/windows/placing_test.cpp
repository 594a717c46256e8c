// Putting a verified temporary file in place: absent, writable, read-only and in-use targets.
#include <windows.h>

#include <gtest/gtest.h>

#include "install/place_file.h"
#include "install_fixture.h"
#include "win/hooks.h"
#include "win/install_state.h"

using namespace varnel;
using namespace vtest;

namespace {

struct Placing : ::testing::Test {
    void SetUp() override { ResetEngine(); }
    ScratchFolder scratch;
    std::string dest = scratch / "target.dll";
    std::string temp = scratch / "target.$$A";
    Bytes list;

    // A record for contents `contents` with its checksum unmasked, as while it is installed.
    FileEntry* Entry(uint8_t kind, const std::string& contents) {
        FileEntryFields f;
        f.destinationKind = kind;
        f.checksum = Checksum(contents);
        f.fileSize = static_cast<uint32_t>(contents.size());
        f.strings[StringRelativeName] = "target.dll";
        list.clear();
        AppendFileEntry(list, f, 0);
        lstrcpynA(g_state.destinationPath, dest.c_str(), MAX_PATH);
        return reinterpret_cast<FileEntry*>(list.data());
    }
    bool ReadOnly(const std::string& path) {
        DWORD a = GetFileAttributesA(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
    }
};

TEST_F(Placing, AbsentWritableAndReadOnlyTargets) {
    FileEntry* e = Entry(KindInstallDir, "new");

    WriteBytes(temp, "new");
    PlaceFile(e, temp.c_str());
    EXPECT_EQ(EntryStatus(e), StatusCreated);
    EXPECT_EQ(ReadText(dest), "new");
    EXPECT_FALSE(Exists(temp));

    WriteBytes(temp, "newer");
    PlaceFile(e, temp.c_str());
    EXPECT_EQ(EntryStatus(e), StatusReplaced);
    EXPECT_EQ(ReadText(dest), "newer");
    EXPECT_FALSE(ReadOnly(dest));

    SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_READONLY);
    WriteBytes(temp, "newest");
    PlaceFile(e, temp.c_str());
    EXPECT_EQ(EntryStatus(e), StatusReplaced);
    EXPECT_EQ(ReadText(dest), "newest");
    EXPECT_TRUE(ReadOnly(dest)) << "the replacement keeps the old file's protection";
    EXPECT_FALSE(Exists(temp));
    EXPECT_TRUE(g_questions.empty());
    SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A rename that fails after the old file was moved aside leaves the status Blocked, so that the
// installation reports the file instead of counting it as placed, and puts the old file back.
TEST_F(Placing, FailedRenameKeepsTheOldFileAndLeavesTheEntryBlocked) {
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only target" : "writable target");
        FileEntry* e = Entry(KindInstallDir, "new");
        SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
        WriteBytes(dest, "old");
        if (readOnly) SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_READONLY);
        DeleteFileA(temp.c_str());  // nothing to rename
        PlaceFile(e, temp.c_str());
        EXPECT_EQ(EntryStatus(e), StatusBlocked);
        EXPECT_EQ(ReadText(dest), "old");
        EXPECT_EQ(ReadOnly(dest), readOnly);
        EXPECT_FALSE(Exists(scratch / "target.$$0"));
    }
    SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Held open without sharing delete, the target cannot be removed: the destination kind decides.
TEST_F(Placing, InUseTargetByDestinationKind) {
    struct Case {
        const char* name;
        uint8_t kind;
        std::string existing;
        DWORD share;
        bool restart, tempKept, asked;
    } cases[] = {
        {"windows directory", KindWindowsDir, "old", FILE_SHARE_READ, true, true, false},
        {"shared file", KindSharedFile, "old", FILE_SHARE_READ, true, true, false},
        {"font", KindFontsDir, "old", FILE_SHARE_READ, false, false, false},
        {"identical", KindInstallDir, "new", FILE_SHARE_READ, false, false, false},
        {"identical but unreadable", KindInstallDir, "new", 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngine();
        FileEntry* e = Entry(c.kind, "new");
        WriteBytes(dest, c.existing);
        WriteBytes(temp, "new");
        g_answers = {IDIGNORE};
        {
            HANDLE h = CreateFileA(dest.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
            PlaceFile(e, temp.c_str());
            CloseHandle(h);
        }
        EXPECT_EQ(EntryStatus(e), StatusReplaced);
        EXPECT_EQ(g_state.restartNeeded, c.restart ? 1 : 0);
        EXPECT_EQ(Exists(temp), c.tempKept);
        EXPECT_EQ(g_questions.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(ReadText(dest), c.existing);
    }
}

TEST_F(Placing, InUseElsewhereAsksAbortRetryIgnore) {
    FileEntry* e = Entry(KindInstallDir, "new");
    HANDLE holder = INVALID_HANDLE_VALUE;
    auto hold = [&] { holder = CreateFileA(dest.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); };

    // Abort: temporary file deleted, status stays Blocked, the read-only old file untouched.
    WriteBytes(dest, "old");
    SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_READONLY);
    WriteBytes(temp, "new");
    g_answers = {IDABORT};
    hold();
    PlaceFile(e, temp.c_str());
    CloseHandle(holder);
    EXPECT_EQ(EntryStatus(e), StatusBlocked);
    EXPECT_FALSE(Exists(temp));
    EXPECT_TRUE(ReadOnly(dest)) << "a file left in place keeps its protection";
    EXPECT_FALSE(Exists(scratch / "target.$$0"));
    SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(g_questions.size(), 1u);
    EXPECT_EQ(g_questions[0].text, "In use: " + dest);
    EXPECT_EQ(g_questions[0].style, UINT{MB_ABORTRETRYIGNORE});
    EXPECT_EQ(std::string(g_state.errorFileName), dest);

    // Ignore: temporary file deleted, the old file stays, status Replaced.
    g_questions.clear();
    WriteBytes(temp, "new");
    g_answers = {IDIGNORE};
    hold();
    PlaceFile(e, temp.c_str());
    CloseHandle(holder);
    EXPECT_EQ(EntryStatus(e), StatusReplaced);
    EXPECT_FALSE(Exists(temp));
    EXPECT_EQ(ReadText(dest), "old");

    // Retry, retry: asked again while the file stays busy; once it is let go, it is replaced.
    g_questions.clear();
    WriteBytes(temp, "new");
    g_answers = {IDRETRY, IDRETRY};
    hold();
    g_onQuestion = [&](size_t i, const Question&) {  // the holder lets go when asked the second time
        if (i == 1) CloseHandle(holder);
    };
    PlaceFile(e, temp.c_str());
    EXPECT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(EntryStatus(e), StatusReplaced);
    EXPECT_EQ(ReadText(dest), "new");
    EXPECT_FALSE(Exists(temp));
}

}  // namespace
