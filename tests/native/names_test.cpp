// The name rules shared by the builder, the engine, extract and the uninstaller, and the check of
// texts that the engine formats.
#include "format/names.h"

#include <gtest/gtest.h>

#include <string>

#include "format/install_data_writer.h"
#include "format/text_formats.h"

using namespace varnel;

// Repeats `piece` `n` times.
static std::string Times(const std::string& piece, size_t n) {
    std::string s;
    while (n--) s += piece;
    return s;
}

// The expected fault also fixes which rule speaks first: "/../x" fails for its slash, not for its
// dot part. A colon in second place makes a drive ("C:x"), a later one is a bad character
// ("file.txt:stream"). A device is known by what stands before the first dot, less trailing
// spaces, as in "CON .txt"; one digit after COM makes a device, two do not.
TEST(Names, RelativeNamesThatLeaveTheirFolderOrMeanSomethingElseAreRefused) {
    // Exactly at the limit, so one more character is refused. The emoji cases need an even
    // MaxRelativeNameLength: half as many emoji then fill it, and the added "a" is one unit too
    // many.
    const std::string longest(MaxRelativeNameLength, 'a');
    const std::string cjk = "\xE4\xB8\xAD";        // 中: three bytes, one UTF-16 unit
    const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, two units
    struct {
        std::string name;
        NameFault fault;
    } cases[] = {
        {"readme.txt", NameSound},
        {"Data\\Sub\\a.dat", NameSound},
        {".hidden", NameSound},
        {"x..y", NameSound},
        {"COM10", NameSound},
        {"CONSOLE.txt", NameSound},
        {"LPT", NameSound},
        {"COMa", NameSound},
        {"\xE9t\xE9.txt", NameSound},  // Windows-1252 letters of an earlier log
        {"\xD0\x97\xD0\xB0\xD0\xB3\\\xCE\xB1\xCE\xB2\\" + cjk + ".txt", NameSound},
        {longest, NameSound},
        {longest + "a", NameTooLong},
        // Lengths count UTF-16 units, not bytes.
        {Times(cjk, MaxRelativeNameLength), NameSound},
        {Times(cjk, MaxRelativeNameLength + 1), NameTooLong},
        {Times(emoji, MaxRelativeNameLength / 2), NameSound},
        {Times(emoji, MaxRelativeNameLength / 2) + "a", NameTooLong},
        {"\xEF\xBC\x9F", NameSound},  // the full-width question mark is a letter to Windows
        {"", NameEmpty},
        {"..\\..\\..\\windows\\win.ini", NameDotPart},
        {"sub\\..\\..\\x", NameDotPart},
        {"a\\.\\b", NameDotPart},
        {"..", NameDotPart},
        {"\\x", NameLeadingBackslash},
        {"C:\\x", NameDrive},
        {"C:x", NameDrive},
        {"/../x", NameBadCharacter},
        {"a/b", NameBadCharacter},
        {"file.txt:stream", NameBadCharacter},
        {"a\tb", NameBadCharacter},
        {"what?", NameBadCharacter},
        {"a\\\\b", NameEmptyPart},
        {"a\\", NameEmptyPart},
        {"x.", NameTrailingDotOrSpace},
        {"x ", NameTrailingDotOrSpace},
        {"dir.\\x", NameTrailingDotOrSpace},
        {"CON", NameDevice},
        {"con.txt", NameDevice},
        {"nul.tar.gz", NameDevice},
        {"CON .txt", NameDevice},
        {"sub\\AUX", NameDevice},
        {"COM0", NameDevice},
        {"LPT0.txt", NameDevice},
        {"com9.log", NameDevice},
        {"COM\xB9", NameDevice},  // superscript digits
        {"LPT\xB2.txt", NameDevice},
        {"com\xB3", NameDevice},
        {"COM\xC2\xB9", NameDevice},  // the same in UTF-8
        {"lpt\xC2\xB3.txt", NameDevice},
        {"COM\xC2\xBA", NameSound},   // the ordinal indicator is no digit
        {"COM\xB9x", NameSound},
        {"CONIN$", NameDevice},
        {"conout$.txt", NameDevice},
        {"CLOCK$", NameDevice},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckRelativeName(c.name.c_str()), c.fault) << c.name;
}

// A shortcut's name may hold no folder, and that is reported before any dot part:
// "..\..\Startup\evil" gives NameHasFolder, ".." alone NameDotPart. A group may hold folders and,
// unlike a relative name, may be empty.
TEST(Names, ShortcutNamesAndGroupsStayInTheirFolders) {
    EXPECT_EQ(CheckSingleName("Hello World"), NameSound);
    EXPECT_EQ(CheckSingleName("..\\..\\Startup\\evil"), NameHasFolder);
    EXPECT_EQ(CheckSingleName("Tools\\Hello"), NameHasFolder);
    EXPECT_EQ(CheckSingleName(".."), NameDotPart);
    EXPECT_EQ(CheckSingleName("CON"), NameDevice);
    EXPECT_EQ(CheckSingleName("C:evil"), NameDrive);
    for (const char* group : {"", "Hello", "Tools\\Extra", "#Start Menu#", "#startup#", "#STARTUP#"})
        EXPECT_EQ(CheckGroupName(group), NameSound) << group;
    for (const char* group : {"..\\Startup", "Tools\\..\\..", "\\Windows", "C:\\Users", "Tools\\"})
        EXPECT_NE(CheckGroupName(group), NameSound) << group;
}

TEST(Names, JoinedPathsStayWithinTheEnginesPathBuffers) {
    // 100 + 1 for the backslash + 158 = 259 units, the greatest length accepted; 159 makes 260 and
    // is refused. A folder that already ends in a backslash gives 101 + 158 = 259 again.
    std::string folder(100, 'f');
    EXPECT_TRUE(JoinedPathFits(folder.c_str(), std::string(158, 'n').c_str()));
    EXPECT_FALSE(JoinedPathFits(folder.c_str(), std::string(159, 'n').c_str()));
    EXPECT_TRUE(JoinedPathFits((folder + "\\").c_str(), std::string(158, 'n').c_str()));  // no second backslash
    // 259 units of three-byte characters fit; one more does not.
    const std::string wide = "C:\\" + Times("\xD0\x96", 96);  // 99 units
    // 99 + 1 + 159 = 259 units, though the same path takes 673 bytes in UTF-8; a limit on bytes
    // would refuse it.
    EXPECT_TRUE(JoinedPathFits(wide.c_str(), Times("\xE4\xB8\xAD", 159).c_str()));
    EXPECT_FALSE(JoinedPathFits(wide.c_str(), Times("\xE4\xB8\xAD", 160).c_str()));
}

TEST(Names, FileListNamesAreCheckedInEveryString) {
    struct {
        int index;
        const char* text;
    } cases[] = {
        {StringRelativeName, "..\\x"},
        {StringShortcutName, "..\\..\\Startup\\x"},
        {StringGroupName, "..\\.."},
        {StringDesktopShortcutName, "sub\\x"},
    };
    for (const auto& c : cases) {
        Bytes list;
        // Both entries start with a sound relative name, so the string at c.index is the one
        // fault. Files are counted from zero, which makes the bad entry "file 1" in the message.
        FileEntryFields sound, bad;
        sound.strings[0] = "ok.txt";
        bad.strings[0] = "bad.txt";
        bad.strings[c.index] = c.text;
        AppendFileEntry(list, sound, 0);
        AppendFileEntry(list, bad, 0);
        char why[200] = "";
        EXPECT_FALSE(ValidateFileList(list.data(), list.size(), 2, CompressionDeflate, why, sizeof why)) << c.text;
        EXPECT_NE(std::string(why).find("file 1: name " + std::to_string(c.index)), std::string::npos) << why;
        // With a count of 1 the check ends after the first record; the bad one behind it in the
        // buffer is not reached.
        EXPECT_TRUE(ValidateFileList(list.data(), list.size(), 1, CompressionDeflate, why, sizeof why));
    }
}

// A text without "%s" passes whatever other percent signs it has, as it is not formatted. Once it
// has a "%s", that must be the only conversion, since a second one would read an argument nobody
// passed.
TEST(TextFormats, MessagesAreFormattedOnlyWithTheOneTextTheEnginePasses) {
    char why[200];
    struct {
        const char* text;
        bool sound;
    } messages[] = {
        {"Setup cannot install into this folder.", true},
        {"100% sure, %d", true},  // no "%s": copied as it stands
        {"Cannot use %s.", true},
        {"%s %s", false},
        {"%s and %n", false},
        {"%s of %d", false},
    };
    for (const auto& m : messages)
        EXPECT_EQ(CheckFormatText(m.text, TextFormat::StringIfAny, why, sizeof why), m.sound) << m.text;
    // The format depends on a text's place, given as list and index, not on its wording.
    EXPECT_EQ(FormatOf(6, 8), TextFormat::StringIfAny);
    EXPECT_EQ(FormatOf(6, 28), TextFormat::OneInteger);
    EXPECT_EQ(FormatOf(0, 1), TextFormat::Plain);
}

TEST(TextFormats, AListIsRefusedNamingItsFirstUnsafeText) {
    char why[200] = "";
    // Texts 0 and 7 of list 2 may take a "%s", and the empty ones between them pass. The bad list
    // differs in text 7 alone, so the message has to say "2.7".
    Bytes sound = MakeStringList({"%s", "", "", "", "", "", "", "%s"});
    EXPECT_TRUE(CheckListFormats(sound.data(), 2, why, sizeof why)) << why;
    Bytes bad = MakeStringList({"%s", "", "", "", "", "", "", "%u MB"});
    EXPECT_FALSE(CheckListFormats(bad.data(), 2, why, sizeof why));
    EXPECT_NE(std::string(why).find("text 2.7"), std::string::npos) << why;
}
