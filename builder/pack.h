// Packing the files of a setup: in parallel, each file with the setup's method (LZMA with the
// x86 branch-call filter on 32-bit PE files with code, and a model for the kind of file), or
// stored as it is when packing does not make it shorter.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "format/install_data_writer.h"
#include "format/lzma_packer.h"

namespace varnel::builder {

// A file to pack: read from `path`, which held `size` bytes when the build looked at it, or held
// in `bytes`.
struct PackSource {
    std::filesystem::path path;
    const Bytes* bytes = nullptr;
    uint64_t size = 0;
};

// How one file went into the packed stream.
struct PackedInfo {
    uint32_t checksum = 0;  // of the file's own bytes (format/checksum.h)
    uint32_t size = 0;      // its bytes in the stream
    uint8_t method = CompressionStored;  // CompressionMethod
    uint8_t filter = FilterNone;         // PackFilter
};

// Runs fn(0..count-1) on `threads` threads; the first exception is passed on.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& fn);

// Bytes that threads hold at once, kept within a limit: a Hold waits until its bytes fit beside
// those held, or until nothing else is held (so that a larger one still goes, alone).
class MemoryBudget {
  public:
    explicit MemoryBudget(uint64_t limit) : limit_(limit) {}
    class Hold {
      public:
        Hold(MemoryBudget& budget, uint64_t bytes);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        MemoryBudget& budget_;
        uint64_t bytes_;
    };

  private:
    const uint64_t limit_;
    uint64_t held_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
};

// The packed stream on its way into the setup: each file's packed bytes are put into a temporary
// file in parts, from any thread and in any order, as they are made, so that no more than the
// parts being made are held in memory; read back in file order at the end (the stream is the
// files' parts, files and parts in order). Removed with the object.
class PackedSpool {
  public:
    explicit PackedSpool(std::filesystem::path path);
    ~PackedSpool();
    PackedSpool(const PackedSpool&) = delete;
    PackedSpool& operator=(const PackedSpool&) = delete;
    // Puts part `part` of file `file`; a part is put once.
    void Put(size_t file, size_t part, const uint8_t* data, size_t size);
    // Drops the parts of file `file` put so far.
    void Discard(size_t file);
    uint64_t Size() const;
    // Copies `count` bytes of the stream from offset `from` to `out`, once every part is in;
    // throws when they cannot be read or written.
    void CopyTo(std::ostream& out, uint64_t from, uint64_t count);

  private:
    struct Segment {
        uint64_t at = 0, size = 0;  // in the temporary file
    };
    struct Run {
        uint64_t start;  // in the stream
        Segment segment;
    };
    std::filesystem::path path_;
    std::fstream file_;
    mutable std::mutex lock_;
    uint64_t end_ = 0, size_ = 0;
    std::vector<std::map<size_t, Segment>> parts_;  // file -> part number -> where it lies
    std::vector<Run> runs_;                         // the stream in order, made at the first CopyTo
};

// Packs every source with `method` (CompressionDeflate or CompressionLzma) on `threads` threads
// into `spool`, file i as file i, and says how each went in. Sources are read as they are packed,
// within a memory budget, and a large file piece by piece, never whole. `onPacked` is told of
// every source byte packed, from any thread. The bytes depend only on the sources and the method,
// never on the number of threads. Throws when a source cannot be read or no longer holds what it
// held when the build looked at it.
std::vector<PackedInfo> PackFiles(const std::vector<PackSource>& sources, uint8_t method, unsigned threads,
                                  const std::function<void(uint64_t)>& onPacked, PackedSpool& spool);

// The checksum of the `size` bytes of `file`, read piece by piece.
uint32_t ChecksumOfFile(const std::filesystem::path& file, uint64_t size);

// How one file is packed with LZMA, told cheaply from its bytes: the filter, LZMA's model for its
// kind, and whether it is packed data already, which LZMA packs in full only where
// a quick packing shrinks it.
struct PackPlan {
    uint8_t filter = FilterNone;
    LzmaModel model;
    bool pretest = false;
};
PackPlan PlanPacking(const Bytes& data);
// The same for a file of `size` bytes whose first `headSize` bytes are `head` (4 KiB or more, or
// all of them), `hasCode` saying whether its near calls make it code (asked of x86 images only).
PackPlan PlanPacking(const uint8_t* head, size_t headSize, uint64_t size, bool hasCode);

// A file looked at piece by piece, never held whole: its checksum and how LZMA packs it, an x86
// image's filter kept only where unfiltering gives the file back.
struct SourceLook {
    uint32_t checksum = 0;
    PackPlan plan;
    bool image = false;  // a 32-bit x86 PE image
};
SourceLook LookAtSource(const PackSource& source);

// A source read from its start in pieces, x86-filtered where `filter` says; refused once it no
// longer holds the size it had when the build looked at it.
class SourceStream {
  public:
    SourceStream(const PackSource& source, uint8_t filter);
    ~SourceStream();
    SourceStream(const SourceStream&) = delete;
    SourceStream& operator=(const SourceStream&) = delete;
    // Fills `into` with the next bytes, up to `room` of them; fewer only at the end.
    size_t Read(uint8_t* into, size_t room);
    // Once read to the end: throws unless the file's bytes summed to `checksum`.
    void ExpectChecksum(uint32_t checksum) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// True for a 32-bit x86 PE image ("MZ", a PE header, machine i386): where the filter may help.
bool IsX86Image(const Bytes& data);

}  // namespace varnel::builder
