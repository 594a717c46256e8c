// UTF-8, the form of every text of the install data, the uninstall log and the journal: decoding
// one character, checking a whole text, and its length in UTF-16 units, the unit in which
// Windows measures names and paths (a character above U+FFFF takes two).
//
// Well-formed means RFC 3629: no overlong forms, no surrogates (U+D800-U+DFFF), nothing above
// U+10FFFF, no sequence cut off. Portable and allocation-free: the engine and the builder share it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace varnel {

enum : size_t { Utf8Invalid = static_cast<size_t>(-1) };

// Decodes the character at `text` (`size` bytes available, at least 1) into `character`.
// Returns the bytes it takes (1 to 4), or 0 when the bytes there are not well-formed UTF-8
// (`character` is then 0).
size_t Utf8Decode(const char* text, size_t size, uint32_t* character);

// Writes `character` (at most U+10FFFF, no surrogate) as UTF-8 into `out` (room for 4 bytes).
// Returns the bytes written, or 0 for a value that is no character.
size_t Utf8Encode(uint32_t character, char* out);

// Whether the `size` bytes at `text` are well-formed UTF-8.
bool Utf8Valid(const char* text, size_t size);

// The UTF-16 units of the `size` bytes at `text`, or Utf8Invalid when they are not well-formed.
size_t Utf16Units(const char* text, size_t size);
// The same for a NUL-terminated text.
size_t Utf16Units(const char* text);

// The length of a text of the install data, the log or the journal in UTF-16 units, which is
// what their limits count: Utf16Units when the text is UTF-8; otherwise one unit a byte, for the
// texts that engines before install-data version 10 wrote in their system's ANSI code page
// (never fewer units than Windows counts for them).
size_t TextUnits(const char* text, size_t size);

// Whether a text of `size` bytes holds at most `maxUnits` units by TextUnits. A text of at most
// `maxUnits` units takes at most 3 * `maxUnits` bytes as UTF-8 (Utf8BufferSize with its NUL).
bool TextFits(const char* text, size_t size, size_t maxUnits);
constexpr size_t Utf8BufferSize(size_t maxUnits) { return 3 * maxUnits + 1; }

}  // namespace varnel
