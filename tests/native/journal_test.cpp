/*
 * Builds journals in memory with the encoder and reads them back with the decoder, so each side is
 * held to the other's byte layout. Samples supplies the records, Header the leading bytes, and
 * Journal joins them; the tests then walk the result from the header's size with one offset that
 * the decoder moves on. Damage is made by changing single bytes at fixed offsets or by passing a
 * shorter length. Encoding reports a refusal as size 0, decoding as false.
 */
#include "format/journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/byte_order.h"

using namespace varnel;

namespace {

// Keeps the pointer and copies nothing, so the string must outlive the JournalText. strlen stops
// at the first NUL, so no text from here can hold one.
JournalText T(const char* s) { return JournalText{s, static_cast<uint32_t>(std::strlen(s))}; }

// A text that a record lacks is a null pointer with length 0; it becomes an empty string, so
// absent and empty compare equal.
std::string S(const JournalText& t) { return std::string(t.text ? t.text : "", t.length); }

// One record of each kind, with every field its kind has; every other one a 64-bit product's.
std::vector<JournalRecord> Samples() {
    // Static because the returned records still point at these bytes after the function has ended.
    static const uint8_t old[] = {1, 0, 0, 0};
    std::vector<JournalRecord> out;
    auto add = [&](uint16_t tag) {
        JournalRecord r = {};
        r.tag = tag;
        r.flags = out.size() % 2 ? JournalRecord64 : 0;
        const uint32_t layout = JournalLayout(tag);
        if (layout & FieldRoot) r.root = 0x80000002u;
        const char* texts[] = {"C:\\App\\a.dll", "C:\\App\\a.$$0", "Key"};
        for (int i = 0; i < 3; ++i)
            if (layout & (FieldText0 << i)) r.text[i] = T(texts[i]);
        if (layout & FieldFlag) r.flag = 1;
        if (layout & FieldType) r.type = 4;
        if (layout & FieldData) {
            r.data = old;
            r.dataLength = sizeof old;
        }
        out.push_back(r);
    };
    // The order matters to other tests: MalformedRecordsAreRefused takes the registry value by
    // index 4, and CutLastRecordEndsTheJournal cuts the last entry but one. A new tag is covered
    // only once it is listed here.
    for (uint16_t tag : {JournalTempFile, JournalFileCreated, JournalFileReplaced, JournalDirectoryCreated,
                         JournalRegistryValue, JournalRegistryKey, JournalIniEntry, JournalFontAdded, JournalRestartMove,
                         JournalModuleRegistered, JournalFileRenamed, JournalTempNotCreated, JournalCommit})
        add(tag);
    return out;
}

std::vector<uint8_t> Header(const char* name = "Hello", const char* folder = "C:\\Program Files\\Hello",
                            const char* earlier = "C:\\Hello") {
    // Room for the fixed part, three two-byte lengths and three texts of the greatest length. The
    // resize then cuts it to the encoded size, so a refusal leaves it empty.
    std::vector<uint8_t> out(JournalHeaderSize + 6 + 3 * JournalMaxText);
    out.resize(EncodeJournalHeader(T(name), T(folder), T(earlier), out.data(), static_cast<uint32_t>(out.size())));
    EXPECT_FALSE(out.empty());
    return out;
}

std::vector<uint8_t> Journal(const std::vector<JournalRecord>& records) {
    std::vector<uint8_t> out = Header();
    for (const JournalRecord& r : records) {
        uint8_t buffer[256];
        uint32_t n = EncodeJournalRecord(r, buffer, sizeof buffer);
        EXPECT_NE(n, 0u) << r.tag;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

TEST(Journal, EveryKindOfRecordReadsBackAsWritten) {
    const auto records = Samples();
    const auto data = Journal(records);
    JournalHeader header;
    ASSERT_TRUE(DecodeJournalHeader(data.data(), data.size(), &header));
    EXPECT_EQ(header.version, 3u);
    EXPECT_EQ(S(header.uninstallName), "Hello");
    EXPECT_EQ(S(header.installDir), "C:\\Program Files\\Hello");
    EXPECT_EQ(S(header.earlierDir), "C:\\Hello");
    size_t at = header.size;
    for (const JournalRecord& want : records) {
        // Fields the kind lacks are compared too, and they are zero in `want`, so the decoder has
        // to clear them.
        JournalRecord got;
        ASSERT_TRUE(DecodeJournalRecord(data.data(), data.size(), &at, &got)) << want.tag;
        EXPECT_EQ(got.tag, want.tag);
        EXPECT_EQ(got.flags, want.flags) << want.tag;
        EXPECT_EQ(got.root, want.root);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(S(got.text[i]), S(want.text[i])) << want.tag;
        EXPECT_EQ(got.flag, want.flag);
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data), got.dataLength),
                  std::string(reinterpret_cast<const char*>(want.data), want.dataLength));
    }
    JournalRecord end;
    EXPECT_FALSE(DecodeJournalRecord(data.data(), data.size(), &at, &end));
    EXPECT_EQ(at, data.size());
}

// A kill may cut the last record anywhere: the records before it are read, the cut one never.
TEST(Journal, CutLastRecordEndsTheJournal) {
    const auto records = Samples();
    const auto whole = Journal(records);
    // With 13 samples these are the start and end of the twelfth record, so each cut leaves 11
    // whole records and drops the commit behind them. The first cut keeps no byte of the twelfth,
    // the last all but one.
    const size_t lastStart = Journal({records.begin(), records.end() - 2}).size();
    const size_t lastEnd = Journal({records.begin(), records.end() - 1}).size();
    for (size_t cut = lastStart; cut < lastEnd; ++cut) {
        size_t at = Header().size(), count = 0;
        JournalRecord r;
        while (DecodeJournalRecord(whole.data(), cut, &at, &r)) ++count;
        EXPECT_EQ(count, records.size() - 2) << "cut at " << cut;
    }
}

TEST(Journal, MalformedRecordsAreRefused) {
    JournalRecord value = Samples()[4];  // a registry value: every kind of field
    ASSERT_EQ(value.tag, JournalRegistryValue);
    uint8_t good[256];
    const uint32_t n = EncodeJournalRecord(value, good, sizeof good);
    ASSERT_NE(n, 0u);
    // The payload length stands at offset 4 and the payload starts at 8: four bytes of root, the
    // first text's length at 12, its characters from 14. Byte 7 is the top byte of the
    // little-endian payload length, so 0x10 there claims over 268 million bytes. The flag is
    // counted back from the record's end.
    struct Case {
        const char* name;
        size_t offset;
        uint8_t byte;
    } cases[] = {
        {"unknown tag", 0, 0x55},
        {"unknown record flag", 2, 4},
        {"payload longer than the file", 7, 0x10},
        {"text running past the payload", 12, 0xF0},
        {"text holding a NUL", 14, 0},
        {"flag other than 0 or 1", n - 13, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad(good, good + n);
        bad[c.offset] = c.byte;
        size_t at = 0;
        JournalRecord r;
        EXPECT_FALSE(DecodeJournalRecord(bad.data(), bad.size(), &at, &r)) << c.name;
        // A refused record must not move the offset, or a caller would carry on inside it.
        EXPECT_EQ(at, 0u) << c.name;
    }
    // A payload with bytes after its fields is not the record its tag says.
    std::vector<uint8_t> longer(good, good + n);
    longer.push_back(0);
    // The stored length grows with the payload, so it still matches the buffer and only the
    // surplus byte is wrong.
    WriteU32(longer.data() + 4, ReadU32(longer.data() + 4) + 1);
    size_t at = 0;
    JournalRecord r;
    EXPECT_FALSE(DecodeJournalRecord(longer.data(), longer.size(), &at, &r));

    // The writer refuses what the reader would.
    JournalRecord nul = value;
    // The length is given by hand, since T would stop at the NUL and yield "a".
    nul.text[1] = JournalText{"a\0b", 3};
    EXPECT_EQ(EncodeJournalRecord(nul, good, sizeof good), 0u);
    EXPECT_EQ(EncodeJournalRecord(value, good, n - 1), 0u);
    JournalRecord unknown = value;
    unknown.tag = 0x55;
    EXPECT_EQ(EncodeJournalRecord(unknown, good, sizeof good), 0u);
    JournalRecord unknownFlag = value;
    unknownFlag.flags = 4;
    EXPECT_EQ(EncodeJournalRecord(unknownFlag, good, sizeof good), 0u);
}

// The header says whose run the journal is; a version-1 header (no identity) and a version-2 one
// (texts of a code page) are still read, a later version's or a damaged one is not.
TEST(Journal, HeaderIsReadOnlyWhenWhole) {
    // These texts make a header of 25 bytes: 8 fixed, 2 + 5 for the name from offset 8, 2 + 6 for
    // the folder from 15, and 2 + 0 for the earlier folder from 23. The offsets of the cases below
    // rest on these lengths.
    const std::vector<uint8_t> good = Header("Hello", "C:\\App", "");
    const uint8_t first[] = {'V', 'J', 'R', 'N', 1, 0, 0, 0};
    JournalHeader h;
    ASSERT_TRUE(DecodeJournalHeader(first, sizeof first, &h));
    EXPECT_EQ(h.version, 1u);
    EXPECT_EQ(h.size, 8u);
    EXPECT_EQ(h.uninstallName.length + h.installDir.length + h.earlierDir.length, 0u);
    struct Case {
        const char* name;
        size_t offset;
        uint8_t byte;
    } cases[] = {
        {"not a journal", 0, 'X'},
        {"a later version", 4, 4},
        {"reserved not zero", 6, 1},
        {"name running past the end", 8, 0xFF},
        {"name holding a NUL", 10, 0},
        {"folder running past the end", 15, 0x20},
        {"earlier folder running past the end", 23, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.byte;
        EXPECT_FALSE(DecodeJournalHeader(bad.data(), bad.size(), &h)) << c.name;
    }
    std::vector<uint8_t> later = good;
    later[4] = 4;
    EXPECT_FALSE(DecodeJournalHeader(later.data(), later.size(), &h));
    EXPECT_EQ(h.version, 4u) << "a later version's journal is told from a damaged one";
    std::vector<uint8_t> codePage(good.size());
    codePage.resize(EncodeJournalHeader(T("Caf\xE9"), T("C:\\App"), T(""), codePage.data(),
                                        static_cast<uint32_t>(codePage.size()), JournalCodePageVersion));
    ASSERT_EQ(codePage.size(), good.size() - 1);
    ASSERT_TRUE(DecodeJournalHeader(codePage.data(), codePage.size(), &h));
    EXPECT_EQ(h.version, 2u);
    EXPECT_EQ(S(h.uninstallName), "Caf\xE9") << "a code page's text, one unit a byte";
    // This includes a cut at 8 bytes, the size of a whole version-1 header: the version decides
    // that more has to follow.
    for (size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(DecodeJournalHeader(good.data(), cut, &h)) << cut;
    ASSERT_TRUE(DecodeJournalHeader(good.data(), good.size(), &h));
    EXPECT_EQ(h.size, good.size());
    uint8_t room[64];
    const std::string tooLong(JournalMaxText + 1, 'a');
    EXPECT_EQ(EncodeJournalHeader(T(tooLong.c_str()), T("C:\\App"), T(""), room, sizeof room), 0u);
    EXPECT_EQ(EncodeJournalHeader(T("Hello"), T("C:\\App"), T(tooLong.c_str()), room, sizeof room), 0u);
    EXPECT_EQ(EncodeJournalHeader(T("Hello"), T("C:\\App"), T(""), room, static_cast<uint32_t>(good.size() - 1)), 0u);
}

TEST(Journal, FileNameFollowsTheUninstallNameWithoutRegardToCase) {
    char a[JournalNameSize], b[JournalNameSize], c[JournalNameSize], none[JournalNameSize];
    JournalFileName("Hello", a);
    JournalFileName("HELLO", b);
    JournalFileName("Hello 2", c);
    JournalFileName(nullptr, none);
    EXPECT_STREQ(a, b);
    EXPECT_STRNE(a, c);
    EXPECT_STREQ(none, "Varnel-811C9DC5.jnl");  // the hash of the empty name
    // JournalNameSize counts the closing NUL: 7 characters of prefix, 8 hex digits and 4 of
    // extension make 19, so it is 20.
    EXPECT_EQ(std::strlen(a), JournalNameSize - 1u);
    EXPECT_EQ(std::string(a).substr(0, 7), "Varnel-");
}

}  // namespace
