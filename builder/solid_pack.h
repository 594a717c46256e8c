// Packing a solid setup's files into one stream (docs/format.md, "The solid stream"): their
// bytes one after another, each 32-bit program filtered on its own as for a file packed alone,
// cut into chunks, each packed with LZMA on its own and side by side. A chunk holds files of one
// kind and at most SolidChunkLength bytes: its boundaries follow from the files alone, so that
// the bytes depend only on the inputs and the dictionary, never on the number of threads.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "builder/pack.h"

namespace varnel::builder {

// The most unpacked bytes of a chunk: two dictionaries, at least 64 MiB. A chunk starts with an
// empty window: on the corpus of bench/, chunks of 32 MiB made the setup 1.1% larger than one
// stream, chunks of 64 MiB and of one kind each 0.2% smaller.
uint32_t SolidChunkLength(uint32_t dictionary);

// A solid setup's file as the build looked at it, piece by piece: its kind of content (files of
// one kind side by side pack smaller: programs with code, other programs, text, fonts, other
// data, and packed data last), its filter and its checksum.
struct SolidLook {
    int kind = 0;
    uint8_t filter = FilterNone;
    uint32_t checksum = 0;
};
SolidLook LookForSolid(const PackSource& source);

// Packs the inputs, in order, as the solid stream into `spool`, its chunks (of at most
// `chunkLength` bytes: SolidChunkLength) as files `file`, `file` + 1 and so on, on up to `threads`
// threads; looks[i] is input i's. Each input is read in
// pieces, never whole, and refused when its bytes no longer sum to its checksum. `onPacked` is
// told of every input byte packed, from any thread. Throws when the unpacked stream would exceed
// 4 GB.
void PackSolid(const std::vector<PackSource>& inputs, const std::vector<SolidLook>& looks, uint32_t dictionary, uint32_t chunkLength,
               unsigned threads, const std::function<void(uint64_t)>& onPacked, PackedSpool& spool, size_t file);

}  // namespace varnel::builder
