// Packing a solid setup's files into one stream (docs/format.md, "The solid stream"): their
// bytes one after another, each 32-bit program filtered on its own as for a file packed alone,
// cut into chunks, each packed with LZMA on its own and side by side. A chunk holds files of one
// kind and at most SolidChunkLength bytes: its boundaries follow from the files alone, so that
// the bytes depend only on the inputs and the dictionary, never on the number of threads.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "format/install_data_writer.h"

namespace varnel::builder {

class PackedSpool;

// The most unpacked bytes of a chunk: two dictionaries, at least 64 MiB. A chunk starts with an
// empty window: on the corpus of bench/, chunks of 32 MiB made the setup 1.1% larger than one
// stream, chunks of 64 MiB and of one kind each 0.2% smaller.
uint32_t SolidChunkLength(uint32_t dictionary);

// A rank for ordering a solid stream's files: files of one kind of content side by side pack
// smaller (programs with code, other programs, text, fonts, other data, and packed data last).
int SolidContentRank(const Bytes& data);

// Packs the inputs, in order, into the solid stream appended to `stream`, on up to `threads`
// threads; filters[i] gets input i's PackFilter. Each input is emptied once packed. `onPacked`
// is told of every input byte packed, from any thread. Throws when the stream would exceed
// 4 GB.
void PackSolid(const std::vector<Bytes*>& inputs, uint32_t dictionary, unsigned threads,
               const std::function<void(uint64_t)>& onPacked, PackedSpool& stream, std::vector<uint8_t>& filters);

}  // namespace varnel::builder
