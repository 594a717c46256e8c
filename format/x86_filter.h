// The x86 branch-call filter: the relative targets of near CALL (E8) and JMP (E9) instructions in
// 32-bit x86 code turned into absolute ones before packing, and back after unpacking. Calls of one
// function from many places then carry the same four bytes, which the packer finds as repeats.
//
// Every offset i of the data is looked at in turn, from the first. When data[i] is 0xE8 or 0xE9,
// the four bytes after it lie inside the data, and their little-endian u32 v has a top byte of
// 0x00 or 0xFF (a displacement within 16 MiB either way), v is replaced and the scan goes on at
// i + 5; otherwise the byte stays and the scan goes on at i + 1. With p the offset of the next
// instruction in the whole file (position + i + 5) and sext25 the sign extension of bit 24:
//
//   filtering      v' = sext25((v + p) mod 2^25)
//   unfiltering    v  = sext25((v' - p) mod 2^25)
//
// Both keep the top byte 0x00 or 0xFF, so a replaced v is replaced back. The round trip does
// not give back every input: when an E8/E9 at i is passed over and one at i + 1 .. i + 3 is
// replaced, the replacement rewrites the byte at i + 4, and if that becomes 0x00 or 0xFF,
// unfiltering replaces at i too. Whoever filters must unfilter to check (the builder does and
// packs such a file without the filter). Four or fewer bytes at the end of a file never change.
#pragma once
#include <cstdint>

namespace varnel {

enum X86FilterDirection : int { X86Encode = 1, X86Decode = 2 };

// Filters or unfilters data[0, size) in place; `position` is the offset of data[0] in the file.
// Returns how far the scan got: the bytes from there on (at most four) have not been looked at
// yet. To work in pieces, carry them to the front of the next piece, whose position is
// position + the result; at the end of the file they stay as they are.
uint32_t X86Filter(uint8_t* data, uint32_t size, uint32_t position, X86FilterDirection direction);

}  // namespace varnel
