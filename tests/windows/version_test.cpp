// The version and language check against a real version resource: the test module is version
// 1.2.0.5 in language 0x0409.
#include <windows.h>

#include <gtest/gtest.h>

#include "install/install_file.h"
#include "install/version_check.h"
#include "install_fixture.h"
#include "win/install_state.h"

using namespace varnel;
using namespace vtest;

namespace {

// Runs CheckFileVersion against a copy of the test module in a scratch folder. SetUp resets the
// engine and makes the copy, Entry builds the file entry that claims a version and language, and
// each direct call first needs g_state.destinationPath set to the file to compare. Questions go
// through the scripted answers in g_answers and are recorded in g_questions; a result of 1 means
// install and 0 means keep the existing file. The last test runs a two-file installation instead,
// to check what happens after a file is kept.
const uint32_t ModuleMS = 0x00010002, ModuleLS = 5, English = 0x0409, German = 0x0407;
// Message box styles: 292 is MB_YESNO (4) + MB_ICONQUESTION (32) + MB_DEFBUTTON2 (256), so Enter
// keeps the newer file; 36 lacks the 256, so Yes is the default.
const UINT NewerStyle = 292, LanguageStyle = 36;

struct VersionCheck : ::testing::Test {
    void SetUp() override {
        ResetEngine();
        module = scratch / "module.dll";
        ASSERT_TRUE(CopyFileA(HostPath(VARNEL_TEST_MODULE).c_str(), module.c_str(), FALSE));
    }
    ScratchFolder scratch;
    std::string module;
    Bytes list;

    // The returned pointer leads into list, so it is valid only until the next call clears and
    // refills the list.
    FileEntry* Entry(uint8_t flags, uint32_t ms, uint32_t ls, uint32_t language) {
        FileEntryFields f;
        f.flags = flags;
        f.versionMS = ms;
        f.versionLS = ls;
        f.language = language;
        f.strings[StringRelativeName] = "module.dll";
        list.clear();
        AppendFileEntry(list, f, 0);
        return reinterpret_cast<FileEntry*>(list.data());
    }
};

TEST_F(VersionCheck, QuestionsAndAnswers) {
    const uint8_t V = EntryCheckVersion, L = EntryCheckLanguage;
    struct Case {
        const char* name;
        uint8_t flags;
        // The version the entry brings, not the one on disk: ModuleLS + 1 makes the existing file
        // the older one, ModuleLS - 1 the newer.
        uint32_t ms, ls, language;
        std::vector<int> answers;
        int result;
        std::vector<UINT> styles;  // the questions asked, in order
    } cases[] = {
        {"equal", V, ModuleMS, ModuleLS, English, {}, 1, {}},
        {"existing older by LS", V, ModuleMS, ModuleLS + 1, English, {}, 1, {}},
        {"existing older by MS despite a higher LS", V, ModuleMS + 1, 0, English, {}, 1, {}},
        {"existing newer, No", V, ModuleMS, ModuleLS - 1, English, {IDNO}, 0, {NewerStyle}},
        {"existing newer, Yes", V, ModuleMS, ModuleLS - 1, English, {IDYES}, 1, {NewerStyle}},
        {"newer, No: no language question", V | L, ModuleMS, 4, German, {IDNO}, 0, {NewerStyle}},
        {"newer, Yes, then language No", V | L, ModuleMS, 4, German, {IDYES, IDNO}, 0, {NewerStyle, LanguageStyle}},
        {"language alone, same", L, 0, 0, English, {}, 1, {}},
        {"language alone, differs, Yes", L, 0x7FFFFFFF, 0, German, {IDYES}, 1, {LanguageStyle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_questions.clear();
        g_answers = c.answers;
        FileEntry* e = Entry(c.flags, c.ms, c.ls, c.language);
        lstrcpynA(g_state.destinationPath, module.c_str(), MAX_PATH);
        EXPECT_EQ(CheckFileVersion(e), c.result);
        // Stops the test on a wrong count, as the loop below indexes g_questions by the expected
        // number.
        ASSERT_EQ(g_questions.size(), c.styles.size());
        for (size_t i = 0; i < c.styles.size(); ++i) EXPECT_EQ(g_questions[i].style, c.styles[i]);
    }
    ASSERT_FALSE(g_questions.empty());
    EXPECT_EQ(g_questions.back().text, "Language: " + module);
}

TEST_F(VersionCheck, EmptyNewerTextKeepsSilentlyAndMissingFileInstalls) {
    // Only text 30 is given, so the question about a newer file has no text: the file is kept
    // without asking.
    SetMessageTexts({{30, "Language: %s"}});
    FileEntry* e = Entry(EntryCheckVersion, ModuleMS, 0, English);
    lstrcpynA(g_state.destinationPath, module.c_str(), MAX_PATH);
    EXPECT_EQ(CheckFileVersion(e), 0);
    lstrcpynA(g_state.destinationPath, (scratch / "absent.dll").c_str(), MAX_PATH);
    EXPECT_EQ(CheckFileVersion(e), 1);
    EXPECT_TRUE(g_questions.empty());
}

// Keeping the newer file still consumes the entry's data: the next entry installs correctly.
TEST_F(VersionCheck, KeptFileLeavesTheStreamInStep) {
    TestFile older;
    older.fields.flags = EntryCheckVersion;
    older.fields.versionMS = 0x00010000;
    older.fields.strings[StringRelativeName] = "module.dll";
    older.contents = std::string(3000, 'o');
    TestFile next;
    next.fields.strings[StringRelativeName] = "next.txt";
    next.contents = "next";
    TestInstall install(scratch, {older, next}, scratch.path());
    ASSERT_TRUE(install.Begin());
    g_answers = {IDNO};
    EXPECT_EQ(install.RunAll(), 2);
    EXPECT_EQ(g_questions.size(), 1u);
    EXPECT_EQ(EntryStatus(install.entry(0)), StatusNone);
    EXPECT_EQ(ReadText(module), ReadText(HostPath(VARNEL_TEST_MODULE)));
    EXPECT_EQ(ReadText(scratch / "next.txt"), "next");
}

}  // namespace
