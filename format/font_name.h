// The name a TrueType font is registered under in the Fonts key: its full name (name id 4) from
// the Macintosh platform record of the `name` table, followed by " (TrueType)".
//
// TrueType integers are big-endian. What is read:
//   offset table (at 0)      4 u16 numTables
//   table records (at 12)    16 bytes each: 0 tag "name", 8 u32 offset of the table
//   naming table header      0 u16 format, 2 u16 count, 4 u16 stringOffset (from the table)
//   name records (at +6)     12 bytes each: 0 platformID, 2 encodingID, 4 languageID,
//                            6 nameID, 8 length, 10 offset (from the string storage)
//
// Only the first 40 table records are searched for "name". Among the name records the last one
// with platform 1 and name id 4 wins; its bytes are Mac Roman, converted to UTF-8. A font
// that names itself only for the Windows platform (3) gets no name and is therefore not
// registered under a value of its own. The file is untrusted: a record or string that lies
// outside the file is passed over, never read.
//
// C-style and allocation-free: the engine calls it through a positional read of the font file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace varnel {

enum : uint32_t {
    MaxFontTableRecords = 40,
    // The full name plus " (TrueType)" must fit a value name of 259 UTF-16 units; a longer name
    // record is passed over rather than cut, so that no font is registered under a wrong name.
    // Every Mac Roman character is one unit and at most 3 bytes of UTF-8.
    MaxFontFullName = 259 - 11,
    FontValueNameSize = 3 * 259 + 1,  // the name buffers, UTF-8 with the NUL
};

extern const char TrueTypeSuffix[];  // " (TrueType)"

// Reads exactly `length` bytes at `offset` of the font file into `buffer`; false when fewer
// bytes are there or the read fails.
typedef bool (*FontReadFunction)(void* context, uint64_t offset, uint8_t* buffer, uint32_t length);

// The font's full name into `name` (NUL-terminated UTF-8, at most MaxFontFullName characters;
// a record whose name does not fit `nameSize` is passed over). Returns true when a non-empty
// name was found; otherwise `name` is empty. `nameSize` is at least 1.
bool ReadFontFullName(FontReadFunction read, void* context, char* name, size_t nameSize);
bool FontFullNameFromBytes(const uint8_t* bytes, size_t size, char* name, size_t nameSize);

// fullName + " (TrueType)" into `out`; false (and `out` empty) when the name is empty or the
// result does not fit `outSize` with its NUL.
bool MakeFontValueName(const char* fullName, char* out, size_t outSize);

// The value name for the font in `bytes` ("DejaVu Sans (TrueType)"), or false when the font
// gets none.
bool FontValueNameFromBytes(const uint8_t* bytes, size_t size, char* out, size_t outSize);

// The part of `path` after its last backslash (the whole path when it has none): the data of
// the Fonts value.
const char* FontFileName(const char* path);

}  // namespace varnel
