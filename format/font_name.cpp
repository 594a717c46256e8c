/*
 * Finds a TrueType font's full name in its naming table and builds the Fonts value name from it.
 * All font data comes through a read callback at explicit offsets, so one search serves both an
 * open file and a block in memory, which ByteSource wraps. The name is found first and the suffix
 * joined afterwards, and a failure leaves an empty string in the caller's buffer.
 */
#include "format/font_name.h"

#include <cstring>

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
        // A table record that cannot be read fails the whole call, because no name has been found
        // yet. Record 2 is read at 12 + 2 * 16 = 44.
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
    // The sum is 64-bit, so a table offset near 4 GiB cannot wrap round to a small offset that
    // would read as valid.
    uint64_t storage = tableOffset + BigU16(naming + 4);

    size_t limit = MaxFontFullName;
    if (nameSize - 1 < limit) limit = nameSize - 1;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t record[NameRecordSize];
        // The records end where the file ends: a cut-off record ends the search, and the name
        // found before it stands.
        if (!read(context, tableOffset + NamingHeaderSize + uint64_t{i} * NameRecordSize, record, sizeof record))
            break;
        if (BigU16(record) != MacintoshPlatform || BigU16(record + 6) != FullNameId) continue;
        uint32_t length = BigU16(record + 8);
        // The limit never exceeds MaxFontFullName, so this test also keeps the read below inside
        // text.
        if (length > limit) continue;
        // Read into the caller's buffer only once the whole string is there, so that a string
        // outside the file leaves the earlier name intact.
        uint8_t text[MaxFontFullName];
        if (length && !read(context, storage + BigU16(record + 10), text, length)) continue;
        std::memcpy(name, text, length);
        name[length] = 0;
    }
    // A last matching record of length 0 empties the buffer, which counts as no name.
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
