// Packing the files of a setup: in parallel, each file with the setup's method (LZMA with the
// x86 branch-call filter where that packs a 32-bit PE file smaller), or stored as it is when
// packing does not make it shorter.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "format/install_data_writer.h"

namespace varnel::builder {

struct PackedFile {
    Bytes bytes;
    uint8_t method = CompressionStored;  // CompressionMethod
    uint8_t filter = FilterNone;         // PackFilter
};

// Runs fn(0..count-1) on `threads` threads; the first exception is passed on.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& fn);

// Packs every input with `method` (CompressionDeflate or CompressionLzma) on `threads` threads
// and hands each result to `take` in input order, as soon as it and those before it are ready,
// from one thread at a time. `onPacked` is told of every input byte packed, from any thread. The
// bytes depend only on the inputs and the method, never on the number of threads.
void PackFiles(const std::vector<const Bytes*>& inputs, uint8_t method, unsigned threads,
               const std::function<void(uint64_t)>& onPacked, const std::function<void(size_t, PackedFile&&)>& take);

// True for a 32-bit x86 PE image ("MZ", a PE header, machine i386): where the filter may help.
bool IsX86Image(const Bytes& data);

}  // namespace varnel::builder
