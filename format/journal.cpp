/*
 * Converts journal headers and records to and from their little-endian bytes, working on buffers
 * the caller provides. JournalLayout says which fields a tag has, and encoder and decoder both
 * follow it in one fixed order: root, texts, flag, type, data. A change to that order or to the
 * table must therefore suit both sides. Encoders return the size written or 0, decoders return
 * false for malformed bytes, and decoded texts and data are pointers as the reader hands them out,
 * not copies made here.
 */
#include "format/journal.h"

#include <cstring>

#include "format/byte_reader.h"
#include "format/utf8.h"

namespace varnel {

static const uint8_t Magic[4] = {'V', 'J', 'R', 'N'};

// The table is indexed by tag, so its rows must stay in the order of the tag numbers. A result of
// 0 means an unknown tag, which both record functions refuse.
uint32_t JournalLayout(uint16_t tag) {
    static const uint8_t layouts[] = {
        0,                                                                       // none
        FieldText0,                                                              // TempFile
        FieldText0,                                                              // FileCreated
        FieldText0 | FieldText1 | FieldType,                                     // FileReplaced
        FieldText0,                                                              // DirectoryCreated
        FieldRoot | FieldText0 | FieldText1 | FieldFlag | FieldType | FieldData,  // RegistryValue
        FieldRoot | FieldText0,                                                  // RegistryKey
        FieldText0 | FieldText1 | FieldText2 | FieldFlag | FieldData,            // IniEntry
        FieldText0,                                                              // FontAdded
        FieldText0 | FieldText1 | FieldFlag,                                     // RestartMove
        FieldText0,                                                              // ModuleRegistered
        FieldText0 | FieldText1,                                                 // FileRenamed
        FieldText0,                                                              // TempNotCreated
    };
    // Any value other than 0 gets past the callers' test for unknown tags.
    if (tag == JournalCommit) return 0x80;  // known, without fields
    return tag < sizeof layouts ? layouts[tag] : 0;
}

// The encoders' counterpart of the checks in ReadText, so that a text which could not be read back
// is not written. An empty text may have a null pointer.
static bool SoundText(const JournalText& t) {
    return t.length == 0 || (t.text && TextFits(t.text, t.length, JournalMaxText) && !std::memchr(t.text, 0, t.length));
}

// Reads a text into `text`; fails the reader when it is cut or malformed.
static void ReadText(ByteReader& r, JournalText* text) {
    const uint32_t n = r.U16();
    const char* s = reinterpret_cast<const char*>(r.Take(n));
    if (!s || !TextFits(s, n, JournalMaxText) || std::memchr(s, 0, n)) {
        // The callers read on and look at the reader's ok only once at the end, so a bad text is
        // recorded there.
        r.Fail();
        return;
    }
    *text = JournalText{s, n};
}

// Returns the position behind the text, which lets calls be chained or nested.
static uint8_t* WriteText(uint8_t* p, const JournalText& t) {
    WriteU16(p, static_cast<uint16_t>(t.length));
    if (t.length) std::memcpy(p + 2, t.text, t.length);
    return p + 2 + t.length;
}

uint32_t EncodeJournalHeader(const JournalText& uninstallName, const JournalText& installDir,
                             const JournalText& earlierDir, uint8_t* out, uint32_t capacity, uint16_t version) {
    if (!SoundText(uninstallName) || !SoundText(installDir) || !SoundText(earlierDir)) return 0;
    // The 6 bytes are the three u16 lengths. Texts of 5, 9 and 0 bytes add 6 + 14 = 20 to the
    // fixed header.
    const uint32_t size = JournalHeaderSize + 6 + uninstallName.length + installDir.length + earlierDir.length;
    if (size > capacity) return 0;
    std::memcpy(out, Magic, 4);
    WriteU16(out + 4, version);
    WriteU16(out + 6, 0);
    // The innermost call runs first, so the order in the file is uninstallName, installDir,
    // earlierDir, as the decoder reads them.
    WriteText(WriteText(WriteText(out + JournalHeaderSize, uninstallName), installDir), earlierDir);
    return size;
}

bool DecodeJournalHeader(const uint8_t* data, size_t size, JournalHeader* header) {
    *header = JournalHeader{};
    if (size < JournalHeaderSize || std::memcmp(data, Magic, 4) != 0) return false;
    header->version = ReadU16(data + 4);
    if (ReadU16(data + 6) != 0) return false;
    // The reader counts in 32 bits, so a larger size is capped instead of being cut to its low
    // bits.
    ByteReader r = ReaderOf(data, JournalHeaderSize, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
    // A header of JournalFirstVersion has no texts; its three fields stay at their defaults.
    if (header->version == JournalVersion || header->version == JournalCodePageVersion) {
        ReadText(r, &header->uninstallName);
        ReadText(r, &header->installDir);
        ReadText(r, &header->earlierDir);
    } else if (header->version != JournalFirstVersion) {
        return false;
    }
    header->size = r.pos;
    return r.ok;
}

// Works in two passes: the first checks the fields and adds up the size, the second writes.
// Nothing has been written to the buffer when 0 is returned.
uint32_t EncodeJournalRecord(const JournalRecord& r, uint8_t* out, uint32_t capacity) {
    const uint32_t layout = JournalLayout(r.tag);
    if (!layout || (r.flags & ~KnownJournalRecordFlags)) return 0;
    uint32_t size = JournalRecordHeaderSize;
    if (layout & FieldRoot) size += 4;
    for (uint32_t i = 0; i < JournalTextCount; ++i) {
        if (!(layout & (FieldText0 << i))) continue;
        if (!SoundText(r.text[i])) return 0;
        size += 2 + r.text[i].length;
    }
    if (layout & FieldFlag) size += 1;
    if (layout & FieldType) size += 4;
    if (layout & FieldData) {
        if (r.dataLength > JournalMaxData || (r.dataLength && !r.data)) return 0;
        size += 4 + r.dataLength;
    }
    if (size > capacity) return 0;

    uint8_t* p = out;
    WriteU16(p, r.tag);
    WriteU16(p + 2, r.flags);
    // The stored length leaves out the record header. A record with a single text of 8 bytes
    // states 2 + 8 = 10.
    WriteU32(p + 4, size - JournalRecordHeaderSize);
    p += JournalRecordHeaderSize;
    if (layout & FieldRoot) {
        WriteU32(p, r.root);
        p += 4;
    }
    for (uint32_t i = 0; i < JournalTextCount; ++i)
        if (layout & (FieldText0 << i)) p = WriteText(p, r.text[i]);
    if (layout & FieldFlag) *p++ = r.flag;
    if (layout & FieldType) {
        WriteU32(p, r.type);
        p += 4;
    }
    if (layout & FieldData) {
        WriteU32(p, r.dataLength);
        if (r.dataLength) std::memcpy(p + 4, r.data, r.dataLength);
    }
    return size;
}

// Moves the offset on only after a sound record, so on failure it still points at the start of the
// record that could not be read; the record's contents are then not to be used.
bool DecodeJournalRecord(const uint8_t* data, size_t size, size_t* offset, JournalRecord* r) {
    size_t at = *offset;
    // Compared by subtraction, after at > size is ruled out, so that no sum can overflow.
    if (at > size || size - at < JournalRecordHeaderSize) return false;
    const uint16_t tag = ReadU16(data + at);
    const uint32_t layout = JournalLayout(tag);
    const uint32_t length = ReadU32(data + at + 4);
    const uint16_t flags = ReadU16(data + at + 2);
    if (!layout || (flags & ~KnownJournalRecordFlags) || length > size - at - JournalRecordHeaderSize) return false;
    // Limited to this record's payload, so a wrong text length cannot reach into the next record.
    ByteReader in = ReaderOf(data + at + JournalRecordHeaderSize, 0, length);
    *r = JournalRecord{};
    r->tag = tag;
    r->flags = flags;
    if (layout & FieldRoot) r->root = in.U32();
    for (uint32_t i = 0; i < JournalTextCount; ++i)
        if (layout & (FieldText0 << i)) ReadText(in, &r->text[i]);
    if (layout & FieldFlag) {
        r->flag = in.U8();
        if (r->flag > 1) in.Fail();
    }
    if (layout & FieldType) r->type = in.U32();
    if (layout & FieldData) {
        r->dataLength = in.U32();
        r->data = in.Take(r->dataLength);
        if (r->dataLength > JournalMaxData) in.Fail();
    }
    // The fields must use up the payload exactly; surplus bytes are refused too. A commit record
    // has no fields, so its length has to be 0.
    if (!in.ok || in.pos != in.end) return false;
    *offset = at + JournalRecordHeaderSize + length;
    return true;
}

// Writes 20 bytes to `out`: 7 of prefix, 8 hex digits and 5 for the extension with its NUL. The
// digits are the 32-bit FNV-1a hash of the name, so the same name leads to the same file again.
void JournalFileName(const char* uninstallName, char* out) {
    uint32_t hash = 0x811C9DC5u;
    for (const char* c = uninstallName ? uninstallName : ""; *c; ++c) {
        uint8_t b = static_cast<uint8_t>(*c);
        // Only ASCII letters are folded, so names differing just in their case share one journal;
        // other bytes are hashed as they are.
        if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
        hash = (hash ^ b) * 0x01000193u;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::memcpy(out, "Varnel-", 7);
    // Highest digit first: i = 0 shifts by 28, i = 7 by 0.
    for (int i = 0; i < 8; ++i) out[7 + i] = hex[(hash >> (28 - 4 * i)) & 0xF];
    std::memcpy(out + 15, ".jnl", 5);
}

}  // namespace varnel
