// The file checksum: a rotate-and-add sum over little-endian 32-bit words, then the trailing bytes.
//
//   a = seed
//   for each whole word w (little-endian):  a = rotl(a, 1) + w
//   for each remaining byte b:              a = rotl(a, 1) + b
//
// A file's checksum is ChecksumBlock(contents, size, 0). Because the word grid restarts at each
// call, data may be fed in pieces only when every piece but the last has a length that is a
// multiple of 4.
#pragma once
#include <cstdint>

namespace varnel {

uint32_t ChecksumBlock(const void* data, uint32_t length, uint32_t seed);

}  // namespace varnel
