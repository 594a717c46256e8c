// Packing with LZMA on the writer's side (builder, test fixtures; never the engine), through the
// LZMA SDK's encoder (LzmaEnc.c and LzFind.c of Debian's lzma-dev), built single-threaded: the
// same input gives the same bytes on every platform and with any number of the builder's threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "format/install_data_writer.h"

namespace varnel {

enum : uint32_t {
    // Largest LZMA dictionary the builder asks for; smaller inputs get one to their size. It is
    // also the most window memory an engine needs.
    LzmaMaxDictionary = 8u << 20,
};

// The install data's LZMA form of `data` (docs/format.md): the 5 property bytes, then the LZMA
// data without end mark. With `limit` set, nothing when the result would not be shorter than
// `limit` bytes (the packer stops as soon as it knows). Throws on an encoder fault.
// `quick` packs some ten times faster and a little larger (LZMA's fast mode with hash chains):
// good enough to compare two forms of the same input.
std::optional<Bytes> LzmaPack(const uint8_t* data, size_t size, std::optional<size_t> limit = std::nullopt, bool quick = false);

// The packed form of a block or file with `method` (CompressionDeflate or CompressionLzma).
Bytes PackWith(uint8_t method, const uint8_t* data, size_t size);

}  // namespace varnel
