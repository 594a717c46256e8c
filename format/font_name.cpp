#include "format/font_name.h"

#include <cstring>

#include "format/utf8.h"

namespace varnel {

const char TrueTypeSuffix[] = " (TrueType)";
// MaxFontFullName subtracts a literal 11 for this suffix, so a suffix of another length must
// change that constant too.
static_assert(sizeof TrueTypeSuffix - 1 == 11, "suffix length");

static uint16_t BigU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

static uint32_t BigU32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Mac Roman 0x80..0xFF as Unicode (0xDB the euro sign, 0xF0 the Apple logo of the private use area).
const uint16_t MacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7,
    0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5,
    0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9,
    0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248,
    0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7,
    0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD,
    0x02DB, 0x02C7};

// The Mac Roman `text` as UTF-8 into `out`; false when it does not fit `outSize` with its NUL.
bool MacRomanToUtf8(const uint8_t* text, uint32_t length, char* out, size_t outSize) {
    size_t at = 0;
    for (uint32_t i = 0; i < length; ++i) {
        char bytes[4];
        size_t n = Utf8Encode(text[i] < 0x80 ? text[i] : MacRomanHigh[text[i] - 0x80], bytes);
        if (outSize - at <= n) return false;
        std::memcpy(out + at, bytes, n);
        at += n;
    }
    out[at] = 0;
    return true;
}

enum : uint32_t {
    OffsetTableSize = 12,
    TableRecordSize = 16,
    NamingHeaderSize = 6,
    NameRecordSize = 12,
    MacintoshPlatform = 1,
    FullNameId = 4,
};

bool ReadFontFullName(FontReadFunction read, void* context, char* name, size_t nameSize) {
    if (!nameSize) return false;
    name[0] = 0;

    uint8_t header[OffsetTableSize];
    if (!read(context, 0, header, sizeof header)) return false;
    uint32_t tableCount = BigU16(header + 4);
    if (tableCount > MaxFontTableRecords) tableCount = MaxFontTableRecords;

    uint64_t tableOffset = 0;
    bool found = false;
    for (uint32_t i = 0; i < tableCount && !found; i++) {
        uint8_t record[TableRecordSize];
        if (!read(context, OffsetTableSize + uint64_t{i} * TableRecordSize, record, sizeof record)) return false;
        if (std::memcmp(record, "name", 4) == 0) {
            tableOffset = BigU32(record + 8);
            found = true;
        }
    }
    if (!found) return false;

    uint8_t naming[NamingHeaderSize];
    if (!read(context, tableOffset, naming, sizeof naming)) return false;
    uint32_t count = BigU16(naming + 2);
    uint64_t storage = tableOffset + BigU16(naming + 4);

    for (uint32_t i = 0; i < count; i++) {
        uint8_t record[NameRecordSize];
        // The records end where the file ends: a cut-off record ends the search, and the name
        // found before it stands.
        if (!read(context, tableOffset + NamingHeaderSize + uint64_t{i} * NameRecordSize, record, sizeof record))
            break;
        if (BigU16(record) != MacintoshPlatform || BigU16(record + 6) != FullNameId) continue;
        uint32_t length = BigU16(record + 8);
        if (length > MaxFontFullName) continue;
        // Write the caller's buffer only once the whole string is there and fits, so that a
        // string outside the file leaves the earlier name intact.
        uint8_t text[MaxFontFullName];
        char converted[FontValueNameSize];
        if (length && !read(context, storage + BigU16(record + 10), text, length)) continue;
        if (!MacRomanToUtf8(text, length, converted, sizeof converted) || std::strlen(converted) >= nameSize) continue;
        std::memcpy(name, converted, std::strlen(converted) + 1);
    }
    return name[0] != 0;
}

namespace {
struct ByteSource {
    const uint8_t* bytes;
    size_t size;
};

bool ReadBytes(void* context, uint64_t offset, uint8_t* buffer, uint32_t length) {
    const ByteSource* source = static_cast<const ByteSource*>(context);
    // The offset is compared first so that the subtraction cannot wrap. With size 100, offset 96
    // and length 12, only 4 bytes remain and the read is refused.
    if (offset > source->size || source->size - offset < length) return false;
    std::memcpy(buffer, source->bytes + offset, length);
    return true;
}
}  // namespace

bool FontFullNameFromBytes(const uint8_t* bytes, size_t size, char* name, size_t nameSize) {
    ByteSource source{bytes, size};
    return ReadFontFullName(ReadBytes, &source, name, nameSize);
}

bool MakeFontValueName(const char* fullName, char* out, size_t outSize) {
    if (!outSize) return false;
    out[0] = 0;
    size_t length = std::strlen(fullName);
    // The sizeof counts the suffix's NUL: a 248-character name needs 248 + 12 = 260 bytes and just
    // fits a FontValueNameSize buffer.
    if (!length || length + sizeof TrueTypeSuffix > outSize) return false;
    std::memcpy(out, fullName, length);
    std::memcpy(out + length, TrueTypeSuffix, sizeof TrueTypeSuffix);
    return true;
}

bool FontValueNameFromBytes(const uint8_t* bytes, size_t size, char* out, size_t outSize) {
    char name[FontValueNameSize];
    if (!FontFullNameFromBytes(bytes, size, name, sizeof name)) {
        // The failed search emptied only the local name, so the caller's buffer must be emptied
        // here.
        if (outSize) out[0] = 0;
        return false;
    }
    return MakeFontValueName(name, out, outSize);
}

const char* FontFileName(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

}  // namespace varnel
