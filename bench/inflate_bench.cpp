// The engine's own inflate (format/decode_deflate.cpp) against zlib's, on the same raw deflate-9
// streams of the files named on the command line (or of a generated mix when none are), natively,
// in one run: prints both speeds and the ratio. Run by bench/inflate-bench; not a test.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "format/decompressor.h"
#include "format/install_data.h"
#include "format/install_data_writer.h"

using namespace varnel;
using Clock = std::chrono::steady_clock;

namespace {

// Packs every input once, untimed, then has both decoders unpack all the streams in each round and
// compares every result with its original, so a wrong result ends the run with exit code 1 instead
// of a speed. Both sides carry state from stream to stream: zlib in one z_stream, the engine's
// decoder in the memory pointer handed to each new Decompressor. That memory is released only
// after the last round.
Bytes RawDeflate(const Bytes& data) {
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case for this size, so a single deflate call with Z_FINISH can
    // complete the stream; total_out then trims the buffer.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib as the engine used it: one state kept and reset, 256 KiB output pieces.
bool ZlibInflate(z_stream* z, const Bytes& packed, Bytes* out) {
    inflateReset(z);
    z->next_in = const_cast<Bytef*>(packed.data());
    z->avail_in = static_cast<uInt>(packed.size());
    static uint8_t piece[256 * 1024];
    out->clear();
    for (;;) {
        z->next_out = piece;
        z->avail_out = sizeof piece;
        int r = inflate(z, Z_NO_FLUSH);
        // A piece may be partly filled: 600,000 bytes arrive as two full pieces of 262,144 and one
        // of 75,712.
        out->insert(out->end(), piece, piece + (sizeof piece - z->avail_out));
        if (r == Z_STREAM_END) return true;
        // A stream that stops early ends here too, because inflate reports Z_BUF_ERROR once it can
        // make no progress.
        if (r != Z_OK) return false;
    }
}

// The context is the output vector; data is appended, so the caller must clear the vector before
// each stream.
bool Write(void* context, const uint8_t* data, uint32_t size) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), data, data + size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Bytes> files;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    if (files.empty()) {
        std::mt19937 rng(1);
        for (int i = 0; i < 40; ++i) {
            Bytes b(200000 + rng() % 400000);
            // Files 0, 4, 8 and so on use all 256 byte values and hardly shrink; the others use 24
            // values, about 4.6 bits of content per byte.
            for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(rng() % (i % 4 == 0 ? 256 : 24));
            files.push_back(std::move(b));
        }
    }
    std::vector<Bytes> packed;
    uint64_t total = 0;
    for (const Bytes& f : files) packed.push_back(RawDeflate(f)), total += f.size();

    // Each takes its turn in every round; the fastest round of each counts, the one least
    // disturbed by whatever else the machine runs.
    const int rounds = 7;
    z_stream z = {};
    // The negative window size means raw deflate without header or trailer, and has to match the
    // -15 used for packing.
    inflateInit2(&z, -15);
    Bytes out;
    DecoderMemory* memory = nullptr;
    double zs = 1e9, os = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        for (size_t i = 0; i < files.size(); ++i)
            if (!ZlibInflate(&z, packed[i], &out) || out != files[i]) return std::fprintf(stderr, "zlib failed\n"), 1;
        auto t1 = Clock::now();
        for (size_t i = 0; i < files.size(); ++i) {
            out.clear();
            Decompressor d(&memory);
            PackedData data{static_cast<uint32_t>(packed[i].size()), static_cast<uint32_t>(files[i].size()), CompressionDeflate, 0};
            struct Cursor { const Bytes* p; size_t at; } c{&packed[i], 0};
            UnpackSource source{[](void* context, uint8_t* buffer, uint32_t want) -> uint32_t {
                                    Cursor* c = static_cast<Cursor*>(context);
                                    // The last read is cut to what is left: with 10 bytes
                                    // remaining and 64 wanted it returns 10, and the next call
                                    // returns 0.
                                    uint32_t n = static_cast<uint32_t>(std::min<size_t>(want, c->p->size() - c->at));
                                    std::copy(c->p->begin() + static_cast<ptrdiff_t>(c->at), c->p->begin() + static_cast<ptrdiff_t>(c->at + n), buffer);
                                    c->at += n;
                                    return n;
                                },
                                &c};
            if (d.Unpack(data, source, {Write, &out}) != UnpackOk || out != files[i]) return std::fprintf(stderr, "own inflate failed\n"), 1;
        }
        auto t2 = Clock::now();
        zs = std::min(zs, std::chrono::duration<double>(t1 - t0).count());
        os = std::min(os, std::chrono::duration<double>(t2 - t1).count());
    }
    ReleaseDecoderMemory(&memory);
    inflateEnd(&z);
    double mb = total / 1e6;
    std::printf("%zu files, %.1f MB unpacked per round, fastest of %d rounds\n", files.size(), total / 1e6, rounds);
    std::printf("zlib inflate:  %7.1f MB/s\n", mb / zs);
    std::printf("own inflate:   %7.1f MB/s\n", mb / os);
    // Below 1 the engine's decoder is the faster one: 0.5 s against 1.0 s prints 0.50x.
    std::printf("own / zlib time: %.2fx\n", os / zs);
    return 0;
}
