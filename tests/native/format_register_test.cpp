// docs/format.md is the register of the numbers the formats use. These tests hold it and the
// format/ headers to the same format versions, block ids, option bits, log tags and journal tags:
// a number on one side only fails here.
//
// The tests see the enumerators through the tables below; each table is checked against the
// names its header's enumeration declares, so an enumerator added to a header without being
// added here fails too.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "format/dialog_templates.h"
#include "format/install_data.h"
#include "format/journal.h"
#include "format/registry_entries.h"
#include "format/string_list.h"
#include "format/text_formats.h"
#include "format/ui_contract.h"
#include "format/uninstall_log.h"
#include "tests/native/source_text.h"

using namespace varnel;

namespace {

// Takes the text and the value from one token, so a table entry cannot pair a name with another
// enumerator's number.
#define E(name) {#name, name}
// Holds what the enumeration declares, including BlockNone and BlockIdLast, which are no blocks of
// their own. The BlockIds test leaves those two out and fills in the ids between lists 0 and 8.
const Enumerator kBlockIds[] = {
    E(BlockNone),          E(BlockStringList0),     E(BlockStringList8),     E(BlockDialogTemplates),
    E(BlockFileList),      E(BlockDirRegKey),       E(BlockDirRegValue),     E(BlockDirIniFile),
    E(BlockDirIniSection), E(BlockDirIniKey),       E(BlockFramePicture),    E(BlockBackground1),
    E(BlockBackground2),   E(BlockProductTexts),    E(BlockStringList9),     E(BlockLicenseText),
    E(BlockRegistryEntries), E(BlockIniEntries),    E(BlockCopyBatch),       E(BlockStringList10),
    E(BlockComponents),    E(BlockStringList11),    E(BlockIdLast),
};
const Enumerator kOptionFlags[] = {
    E(OptionTitleInFrame), E(OptionAllowDirChange), E(OptionDirRegistry), E(OptionDirIni), E(OptionUninstaller), E(OptionX64),
    E(OptionSolid),
};
const Enumerator kLogTags[] = {
    E(UninstallDataTag), E(FileListTag), E(GroupShortcutTag), E(UninstallKeyTag),
    E(LogChecksumTag),   E(CreatedFolderTag), E(ChoicesTag), E(ComponentTag), E(EntryComponentTag), E(EndTag),
    E(SlotTag),
};
// Declared in another header than kLogTags, hence a table of its own; the LogTags test joins the
// two because the document lists them together.
const Enumerator kRegistryLogTags[] = {E(RegistryLogTag), E(IniLogTag)};
const Enumerator kJournalTags[] = {
    E(JournalTempFile),        E(JournalFileCreated), E(JournalFileReplaced), E(JournalDirectoryCreated),
    E(JournalRegistryValue),   E(JournalRegistryKey), E(JournalIniEntry),     E(JournalFontAdded),
    E(JournalRestartMove),     E(JournalModuleRegistered), E(JournalFileRenamed), E(JournalTempNotCreated),
    E(JournalCommit),
};
#undef E

// Splits at each pipe and trims spaces: "| a | b |" gives "a" and "b". Text before the first or
// after the last pipe is dropped, and a line without pipes gives no cells. A pipe inside a cell
// would split it too.
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    size_t at = row.find('|');
    while (at != std::string::npos) {
        const size_t next = row.find('|', at + 1);
        if (next == std::string::npos) break;
        std::string cell = row.substr(at + 1, next - at - 1);
        const size_t first = cell.find_first_not_of(' ');
        const size_t last = cell.find_last_not_of(' ');
        // A blank cell is kept as "" so that later cells hold their column index. It needs the
        // separate case because substr throws when it starts at npos.
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        at = next;
    }
    return cells;
}

// The cells of column `column` of the first table after the heading `heading` of docs/format.md.
std::vector<std::string> DocColumn(const std::string& heading, const std::string& column) {
    std::istringstream doc(vtest::ReadSourceFile("docs/format.md"));
    std::string line;
    bool inSection = false;
    while (!inSection && std::getline(doc, line)) inSection = line == heading;
    EXPECT_TRUE(inSection) << "docs/format.md has no heading \"" << heading << "\"";
    // Starts from the heading itself and stops at the first line that begins with a pipe, even if
    // another heading comes before it.
    while (inSection && line.rfind("|", 0) != 0 && std::getline(doc, line)) {}
    std::vector<std::string> cells;
    if (!inSection) return cells;
    const std::vector<std::string> header = Cells(line);
    size_t index = 0;
    while (index < header.size() && header[index] != column) ++index;
    // When the column is missing, index equals the header's size, so rows of normal width add
    // nothing below.
    EXPECT_LT(index, header.size()) << "the table under \"" << heading << "\" has no column " << column;
    std::getline(doc, line);  // |---|---|
    while (std::getline(doc, line) && line.rfind("|", 0) == 0) {
        const std::vector<std::string> row = Cells(line);
        // A row too short for the column is skipped, so two columns of one table can differ in
        // length. Callers that pair columns compare the sizes or stop at the shorter one.
        if (index < row.size()) cells.push_back(row[index]);
    }
    return cells;
}

// The meaning cell of row `field` of the table under `heading`.
std::string DocField(const std::string& heading, const std::string& field) {
    const std::vector<std::string> fields = DocColumn(heading, "Field");
    const std::vector<std::string> meanings = DocColumn(heading, "Meaning");
    for (size_t i = 0; i < fields.size() && i < meanings.size(); ++i)
        if (fields[i] == field) return meanings[i];
    // Does not end the test: the caller goes on with an empty text, in which no number is found.
    ADD_FAILURE() << "no field " << field << " under \"" << heading << "\"";
    return "";
}

// The number that begins at `text[at]` (decimal, or hexadecimal after 0x); `at` moves past it.
bool ReadNumber(const std::string& text, size_t& at, uint32_t* value) {
    // Tested before the conversion because stoul throws when there are no digits and would accept
    // leading spaces or a sign. On failure neither `at` nor `value` changes, and callers rely on
    // that.
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    // Receives the number of characters read, 6 for "0x7F7E". Base 0 also takes a leading 0 as
    // octal, so "010" would be 8.
    size_t used = 0;
    *value = static_cast<uint32_t>(std::stoul(text.substr(at), &used, 0));
    at += used;
    return true;
}

// Every number the cells name: "18, 19", "1..9" (a range), "0x7F7E"; with `hexOnly` only those
// written in hexadecimal.
std::set<uint32_t> Numbers(const std::vector<std::string>& cells, bool hexOnly = false) {
    std::set<uint32_t> out;
    for (const std::string& cell : cells)
        for (size_t at = 0; at < cell.size();) {
            const bool hex = cell.compare(at, 2, "0x") == 0;
            // Digits after a letter or digit belong to a longer word: "u16" does not give 16. It
            // also keeps a skipped decimal from being picked up again at its second digit.
            const bool wordStart = at == 0 || !std::isalnum(static_cast<unsigned char>(cell[at - 1]));
            uint32_t first = 0, last = 0;
            // ReadNumber comes last, so `at` moves past a number only when that number is wanted;
            // otherwise the scan goes on by one character.
            if (!wordStart || (hexOnly && !hex) || !ReadNumber(cell, at, &first)) {
                ++at;
                continue;
            }
            last = first;
            // `at` may equal the cell's size here, which compare accepts.
            if (cell.compare(at, 2, "..") == 0) {
                at += 2;
                // If no number follows the dots, `last` keeps the value of `first` and a single
                // number is added.
                ReadNumber(cell, at, &last);
            }
            for (uint32_t n = first; n <= last; ++n) out.insert(n);
        }
    return out;
}

// The numbers written between `before` and `after` anywhere in `text` ("from 3 on").
std::set<uint32_t> NumbersBetween(const std::string& text, const std::string& before, const std::string& after) {
    std::set<uint32_t> out;
    for (size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        // A copy, so that reading the number leaves `at` on the match and the next search starts
        // one character after it.
        size_t end = at + before.size();
        uint32_t value = 0;
        // With "from " and " on", the text "from 3 on" gives 3 and "from 3 to" gives nothing. The
        // comparison relies on ReadNumber having moved `end` first.
        if (ReadNumber(text, end, &value) && text.compare(end, after.size(), after) == 0) out.insert(value);
    }
    return out;
}

// Takes the array by reference so that its size is deduced. Enumerators with equal values fall
// together into one number.
template <size_t N>
std::set<uint32_t> Values(const Enumerator (&table)[N]) {
    std::set<uint32_t> out;
    for (const Enumerator& e : table) out.insert(e.value);
    return out;
}

TEST(FormatRegister, TablesListEveryEnumerator) {
    ExpectTableComplete(kBlockIds, "format/install_data.h", "enum BlockId");
    ExpectTableComplete(kOptionFlags, "format/install_data.h", "enum OptionFlags");
    ExpectTableComplete(kLogTags, "format/uninstall_log.h", "enum LogRecordTag");
    // This enumeration has no name, so it is found by its declaration up to the first enumerator.
    ExpectTableComplete(kRegistryLogTags, "format/registry_entries.h", "enum : uint16_t { RegistryLogTag");
    ExpectTableComplete(kJournalTags, "format/journal.h", "enum JournalTag");
}

TEST(FormatRegister, BlockIds) {
    // Lists 0..8 take the ids between their first and last enumerator.
    std::set<uint32_t> ids;
    for (uint32_t id = BlockStringList0; id <= BlockStringList8; ++id) ids.insert(id);
    // BlockIdLast is left out by name, not by value: it equals the highest real id, and skipping
    // the value would lose that block. If it stayed in, the last check below could not notice a
    // marker that had run ahead of the blocks.
    for (const Enumerator& e : kBlockIds)
        if (e.value != BlockNone && std::string(e.name) != "BlockIdLast") ids.insert(e.value);
    EXPECT_EQ(Numbers(DocColumn("### Blocks", "Id")), ids);
    EXPECT_EQ(*ids.rbegin(), BlockIdLast);
}

TEST(FormatRegister, OptionBits) {
    // Reads hexadecimal numbers only, so a decimal in the same cell is not taken for an option
    // bit.
    EXPECT_EQ(Numbers({DocField("## InstallDataHeader (at `dataOffset`, 40 bytes)", "`optionFlags`")}, true),
              Values(kOptionFlags));
}

TEST(FormatRegister, LogTags) {
    std::set<uint32_t> tags = Values(kLogTags);
    for (const Enumerator& e : kRegistryLogTags) tags.insert(e.value);
    EXPECT_EQ(Numbers(DocColumn("### The records", "Tag")), tags);
}

TEST(FormatRegister, JournalTags) {
    EXPECT_EQ(Numbers(DocColumn("## The journal of an installation", "Tag")), Values(kJournalTags));
}

// The texts that the table "Texts used as formats" names ("3.2, 6.16-6.22") and the rule of each
// row; "any other text of list 6" is the rule of every list 6 text that no row names.
TEST(FormatRegister, TextFormats) {
    const std::vector<std::string> texts = DocColumn("### Texts used as formats", "Texts");
    const std::vector<std::string> rules = DocColumn("### Texts used as formats", "Conversion");
    // Rules are paired with texts by row index below, so unequal columns must end the test here.
    ASSERT_EQ(texts.size(), rules.size());
    std::map<std::pair<int, int>, TextFormat> named;
    for (size_t row = 0; row < texts.size(); ++row) {
        const std::string& rule = rules[row];
        // The order decides: "or empty" and "one integer" are looked for anywhere and win over the
        // `%s` forms, which count only at the start of the rule. A rule that matches none of them
        // becomes StringIfAny.
        const TextFormat format = rule.find("or empty") != std::string::npos       ? TextFormat::EmptyOrString
                                  : rule.find("one integer") != std::string::npos  ? TextFormat::OneInteger
                                  : rule.rfind("two `%s`", 0) == 0                 ? TextFormat::TwoStrings
                                  : rule.rfind("one `%s`", 0) == 0                 ? TextFormat::OneString
                                                                                   : TextFormat::StringIfAny;
        const std::string& cell = texts[row];
        for (size_t at = 0; at < cell.size();) {
            uint32_t list = 0, first = 0, last = 0;
            // Reading cell[at] at the very end is allowed and gives NUL. "any other text of list
            // 6" has no dot after its 6, so it names nothing here; the default further down covers
            // it.
            if (!ReadNumber(cell, at, &list) || cell[at] != '.') {
                ++at;
                continue;
            }
            ++at;
            if (!ReadNumber(cell, at, &first)) continue;
            last = first;
            if (cell[at] == '-') {  // "6.16-6.22": the range ends at the number after the dot
                // For "6.16-6.22" this reads 6, the dot and 22, giving texts 16 to 22. It works on
                // a copy, so a dash without a full number behind it leaves the single text and
                // `at` as they were. The second list number is read but not compared.
                size_t end = at + 1;
                uint32_t endList = 0, endNumber = 0;
                if (ReadNumber(cell, end, &endList) && cell[end] == '.') {
                    ++end;
                    if (ReadNumber(cell, end, &endNumber)) {
                        last = endNumber;
                        at = end;
                    }
                }
            }
            for (uint32_t n = first; n <= last; ++n) named[{int(list), int(n)}] = format;
        }
    }
    // Without this, a table that yielded no texts would leave the loop below comparing against
    // defaults alone.
    ASSERT_FALSE(named.empty());
    // Tries numbers whether or not the document names them, so a format given in the code to an
    // undocumented text fails too. The bound of 64 has to stay above the highest text number.
    for (int list = 0; list < StringListCount; ++list)
        for (int number = 0; number < 64; ++number) {
            const auto row = named.find({list, number});
            const TextFormat documented = row != named.end()   ? row->second
                                          : list == ListMessages ? TextFormat::StringIfAny
                                                                 : TextFormat::Plain;
            EXPECT_EQ(FormatOf(list, number), documented) << "text " << list << "." << number;
        }
}

TEST(FormatRegister, Pages) {
    // The template table names template 1 + n as page n.
    const std::vector<std::string> templates = DocColumn("## The dialog templates (block 10)", "Template");
    const std::vector<std::string> windows = DocColumn("## The dialog templates (block 10)", "Window");
    ASSERT_EQ(templates.size(), windows.size());
    std::set<uint32_t> pages;
    for (size_t row = 0; row < windows.size(); ++row) {
        const std::set<uint32_t> page = NumbersBetween(windows[row], "page ", ",");
        // Windows that are not described as "page n," have no page number to compare.
        if (page.empty()) continue;
        pages.insert(*page.begin());
        // The template cell must hold exactly one number, the one the code computes for that page.
        EXPECT_EQ(Numbers({templates[row]}), std::set<uint32_t>{uint32_t(TemplateForPage(int(*page.begin())))}) << windows[row];
    }
    std::set<uint32_t> expected;
    for (uint32_t page = PageWelcome; page < PageCount; ++page) expected.insert(page);
    EXPECT_EQ(pages, expected);
    // With template 1 + n for page n, this says that no template follows the one of the last page.
    EXPECT_EQ(TemplateCount, TemplateForPage(PageCount));
}

TEST(FormatRegister, Versions) {
    // The header's version cell: the current version, then what each version from 3 on added;
    // the uninstall program's data is read from the earliest version it names.
    const std::string version = DocField("## InstallDataHeader (at `dataOffset`, 40 bytes)", "`formatVersion`");
    size_t at = 0;
    uint32_t current = 0;
    // Read from position 0, so the cell has to begin with the current version.
    EXPECT_TRUE(ReadNumber(version, at, &current));
    EXPECT_EQ(current, InstallDataVersion);
    const std::set<uint32_t> steps = NumbersBetween(version, "from ", " on");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(*steps.rbegin(), InstallDataVersion) << "the version list names what the current version added";
    // The steps must have no gap: 3, 4, 5 gives 5 - 3 + 1 = 3 entries, while 3, 5 has two and
    // fails.
    EXPECT_EQ(steps.size(), *steps.rbegin() - *steps.begin() + 1u) << "a version is missing from the list";
    EXPECT_EQ(NumbersBetween(version, "read from version ", " on"), std::set<uint32_t>{EarliestUninstallDataVersion});
    EXPECT_EQ(NumbersBetween(DocField("### AuxiliaryRecord (identifier `0x83725643`, 12 bytes, directly after the "
                                      "DataLocationRecord)",
                                      "`formatVersion`"),
                             "now ", ")"),
              std::set<uint32_t>{InstallDataVersion});

    // Searches the whole document, not one table. Comparing sets means that each place with this
    // wording must give the same version.
    const std::string doc = vtest::ReadSourceFile("docs/format.md");
    EXPECT_EQ(NumbersBetween(doc, "(\"VJRN\"), u16 version ", ","), std::set<uint32_t>{JournalVersion});
    EXPECT_EQ(NumbersBetween(doc, "version-", " journal (earlier engines)"), std::set<uint32_t>{JournalFirstVersion});
}

}  // namespace
