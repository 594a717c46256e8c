// Narrowing the texts of loaded install-data blocks from UTF-8 to a legacy code page, in place;
// and widening those of an earlier uninstall program's install data from a code page to UTF-8.
//
// Where a process's code page is not UTF-8 (Windows before 10 version 1903, where the manifest's
// code page is not honoured, and Windows 95/NT, which have no UTF-8 conversion of their own), the
// engine turns every text of the install data into the system's code page once, at load, so that
// its ANSI calls take them as they are. A character of such a code page takes at most as many
// bytes as its UTF-8 form (ASCII one, every other character at least two in UTF-8 and at most
// two in a code page), so each text shrinks or keeps its length and the blocks are rewritten
// where they lie: a string list's texts move together, a file-list record keeps its size (NULs
// fill what its strings gave up), and the registry and INI blocks shrink (their new lengths are
// returned).
//
// A character that the code page cannot hold, or that is not well-formed UTF-8, is written as
// '?' and refuses the block: the setup cannot run there. So does, in a name or path, a
// double-byte character whose second byte is a backslash: the engine's path helpers split paths
// at every backslash byte, and on the double-byte code pages (932, 936, 949, 950) such a byte
// can be the second half of a character. Display texts may hold such characters.
//
// The walkers stop at the end of the block whatever its bytes say, so they are safe on any
// input; a block that is cut short is reported refused with an empty text. Portable, no Win32.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/uninstall_log.h"  // WidenText

namespace varnel {

// Turns one character of the Basic Multilingual Plane into the code page's bytes at `out` (room
// for 2). Returns the bytes written (1 or 2), or 0 when the code page cannot hold the character.
// (No ANSI code page holds a character above U+FFFF: those are refused without asking.)
using NarrowCharacter = size_t (*)(uint16_t character, char* out);

struct Narrowing {
    NarrowCharacter narrow;
    char* refused;      // receives the first text refused, narrowed ('?' where refused), cut to
    size_t refusedSize; // refusedSize bytes with its NUL
};

// Narrows the `size` bytes of UTF-8 at `text` into `out` (which may be `text`); `name`: the text
// is a name or path (see above). Returns the bytes written (at most `size`); *refused is set when
// a character is refused, and the first refused text is kept in `n`.
size_t NarrowText(Narrowing& n, const char* text, size_t size, char* out, bool name, bool* refused);

// The block walkers: false when a text was refused (or the block is cut short).
// Blocks of a u16 count and that many records (or, with a layout that begins with '=', of one
// record alone), `*length` bytes, which becomes their new length: records laid out by `layout`,
// one letter per field: a digit is that many bytes kept, 'n' a NUL-terminated name or path, 'x' a
// NUL-terminated text, 's' a LogString that is a name or path, 't' one that is a text, 'd' a
// u32 length and data, narrowed text by text when the record's second byte (the value's type)
// is a string type.
bool NarrowRecords(Narrowing& n, uint8_t* block, uint32_t* length, const char* layout);
// A string list (format/string_list.h); `names`: its texts are names or paths.
inline bool NarrowStringList(Narrowing& n, uint8_t* block, uint32_t length, bool names) {
    return NarrowRecords(n, block, &length, names ? "n" : "x");
}
// Blocks 23 and 24 (format/registry_entries.h); the INI file is a path, section, key and value
// are texts.
inline bool NarrowRegistryEntries(Narrowing& n, uint8_t* block, uint32_t* length) {
    return NarrowRecords(n, block, length, "3ssd");
}
inline bool NarrowIniEntries(Narrowing& n, uint8_t* block, uint32_t* length) {
    return NarrowRecords(n, block, length, "1sttt");
}
// A file list (format/file_entry.h) of `count` records: the names (relative name, shortcut and
// group names) and the shortcut arguments.
bool NarrowFileList(Narrowing& n, uint8_t* block, size_t size, uint32_t count);

// Widening. An uninstall program's install data of a version before 10 holds its texts as the
// earlier builder wrote them and the earlier engine took them: in the installing system's code
// page, as that engine's log does. A UTF-8 engine that reads such a program widens its blocks as
// it widens the log, so that what the log names is compared with names of one form. The
// walker takes the layouts of NarrowRecords, or null for a file list of `count` records (a
// record then takes the size of what it holds), and writes the widened block (`*length` bytes
// of `block`) into `out` (`room` bytes: 3 times the block's length always suffice); `*length`
// becomes the widened length. False when a text cannot be widened or does not fit, or the block
// is cut short.
bool WidenTexts(WidenText widen, const uint8_t* block, uint32_t* length, const char* layout, uint32_t count,
                uint8_t* out, size_t room);
}  // namespace varnel
