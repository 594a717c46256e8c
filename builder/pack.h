// Packing the files of a setup: in parallel, each file with the setup's method (LZMA with the
// x86 branch-call filter on 32-bit PE files with code, and a model for the kind of file), or
// stored as it is when packing does not make it shorter.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "format/install_data_writer.h"
#include "format/lzma_packer.h"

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
// from one thread at a time. Each input is emptied once its file is packed. `onPacked` is told of
// every input byte packed, from any thread. The bytes depend only on the inputs and the method,
// never on the number of threads.
void PackFiles(const std::vector<Bytes*>& inputs, uint8_t method, unsigned threads, const std::function<void(uint64_t)>& onPacked,
               const std::function<void(size_t, PackedFile&&)>& take);

// The packed stream on its way into the setup: written in file order as the files are packed, so
// that no more than the files still waiting for an earlier one are held in memory, and copied into
// the setup file and its volumes at the end. A temporary file, removed with the object.
class PackedSpool {
  public:
    explicit PackedSpool(std::filesystem::path path);
    ~PackedSpool();
    PackedSpool(const PackedSpool&) = delete;
    PackedSpool& operator=(const PackedSpool&) = delete;
    void Append(const Bytes& bytes);
    uint64_t Size() const { return size_; }
    // Copies `count` bytes from offset `from` to `out`; throws when they cannot be read or written.
    void CopyTo(std::ostream& out, uint64_t from, uint64_t count);

  private:
    std::filesystem::path path_;
    std::fstream file_;
    uint64_t size_ = 0;
};

// How one file is packed with LZMA, told cheaply from its bytes: the filter, LZMA's model for its
// kind, and whether it is packed data already, which LZMA packs in full only where
// a quick packing shrinks it.
struct PackPlan {
    uint8_t filter = FilterNone;
    LzmaModel model;
    bool pretest = false;
};
PackPlan PlanPacking(const Bytes& data);

// The x86-filtered form of `data`, or nothing where unfiltering would not give `data` back
// (format/x86_filter.h).
Bytes FilteredForPacking(const Bytes& data);

// True for a 32-bit x86 PE image ("MZ", a PE header, machine i386): where the filter may help.
bool IsX86Image(const Bytes& data);

}  // namespace varnel::builder
