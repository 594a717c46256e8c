// Packing with LZMA on the writer's side (builder, test fixtures; never the engine), through the
// LZMA SDK's encoder (LzmaEnc.c and LzFind.c of Debian's lzma-dev), built single-threaded: the
// same input gives the same bytes on every platform and with any number of the builder's threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "format/install_data_writer.h"

namespace varnel {

enum : uint32_t {
    // Largest LZMA dictionary the builder asks for; smaller inputs get one to their size. It is
    // also the most window memory an engine needs.
    LzmaMaxDictionary = 8u << 20,
};

// How LZMA models the data: its literal context bits, literal position bits and position bits
// (LZMA's own defaults 3, 0, 2 suit data of no known kind); the largest dictionary (the input's
// size rounded up to 2^n or 3 * 2^n where that is smaller); and `quick`, which packs some ten
// times faster and a little larger (LZMA's fast mode with hash chains): good enough to tell
// whether the data packs at all.
struct LzmaModel {
    int lc = 3, lp = 0, pb = 2;
    uint32_t dictionary = LzmaMaxDictionary;
    bool quick = false;
};

// The install data's LZMA form of `data` (docs/format.md): the 5 property bytes, then the LZMA
// data without end mark. With `limit` set, nothing when the result would not be shorter than
// `limit` bytes (the packer stops as soon as it knows). Throws on an encoder fault.
std::optional<Bytes> LzmaPack(const uint8_t* data, size_t size, std::optional<size_t> limit = std::nullopt,
                              const LzmaModel& model = {});

// The same bytes as LzmaPack for `size` bytes that the encoder reads as it goes: `read` fills up
// to `room` bytes at `into` and says how many (fewer only at the end of the input), and `write`
// takes the packed bytes, properties first, in order and in pieces. False when the result would
// not be shorter than `limit` bytes (`write` may have had part of it by then). Exceptions of
// `read` and `write` are passed on; throws on an encoder fault.
bool LzmaPackStream(size_t size, const std::function<size_t(uint8_t* into, size_t room)>& read,
                    const std::function<void(const uint8_t* data, size_t size)>& write, std::optional<size_t> limit = std::nullopt,
                    const LzmaModel& model = {});

// About the memory that LzmaPack takes for `size` bytes, beside its input.
uint64_t LzmaPackMemory(size_t size, const LzmaModel& model = {});

// The packed form of a block or file with `method` (CompressionDeflate or CompressionLzma).
Bytes PackWith(uint8_t method, const uint8_t* data, size_t size);

}  // namespace varnel
