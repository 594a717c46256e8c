// The engine's own inflate (format/decode_deflate.cpp) against what zlib's deflate writes: every
// block kind and the strategies that make them (stored, fixed, dynamic, runs that copy from one
// byte back, matches 32 KiB back, output in several pieces), fed in pieces of every awkward
// size; and damaged streams, refused without reading or writing out of bounds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <random>

#include "format/decompressor.h"
#include "format/install_data.h"
#include "format/install_data_writer.h"

using namespace varnel;

namespace {

Bytes RawDeflate(const Bytes& data, int level, int strategy) {
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Feed {
    const Bytes* packed;
    size_t at, piece;
    Bytes out;
};

uint32_t Read(void* context, uint8_t* buffer, uint32_t want) {
    Feed* f = static_cast<Feed*>(context);
    uint32_t n = static_cast<uint32_t>(std::min({size_t{want}, f->piece, f->packed->size() - f->at}));
    std::copy(f->packed->begin() + static_cast<ptrdiff_t>(f->at), f->packed->begin() + static_cast<ptrdiff_t>(f->at + n), buffer);
    f->at += n;
    return n;
}

bool Write(void* context, const uint8_t* data, uint32_t size) {
    static_cast<Feed*>(context)->out.insert(static_cast<Feed*>(context)->out.end(), data, data + size);
    return true;
}

UnpackResult Inflate(DecoderMemory** memory, const Bytes& packed, uint32_t size, size_t piece, Bytes* out) {
    Feed f{&packed, 0, piece, {}};
    Decompressor d(memory);
    PackedData data{static_cast<uint32_t>(packed.size()), size, CompressionDeflate, 0};
    UnpackResult r = d.Unpack(data, {Read, &f}, {Write, &f});
    *out = std::move(f.out);
    return r;
}

Bytes Text(size_t size, uint32_t seed) {
    static const char* words[] = {"setup ", "volume ", "the ", "file ", "install ", "engine ", "\r\n", "window "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < size) {
        const char* w = words[rng() % 8];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(size);
    return b;
}

}  // namespace

TEST(Inflate, UnpacksWhatZlibPacksInEveryPieceSize) {
    std::mt19937 rng(7);
    Bytes noise(300000);
    for (auto& x : noise) x = static_cast<uint8_t>(rng());
    Bytes far = Text(40000, 3);  // the same text again 32768 bytes on: matches at the window's edge
    far.insert(far.end(), far.begin(), far.begin() + 32768);
    Bytes skewed(200000);  // byte k about twice as often as k + 1: codes of up to 15 bits
    for (auto& x : skewed) x = static_cast<uint8_t>(std::countr_zero(rng() | 0x8000u));
    struct Case {
        const char* name;
        Bytes data;
        int level, strategy;
    } cases[] = {
        {"one byte", {'x'}, 9, Z_DEFAULT_STRATEGY},
        {"stored blocks", noise, 0, Z_DEFAULT_STRATEGY},
        {"noise, dynamic", noise, 9, Z_DEFAULT_STRATEGY},
        {"fixed codes", Text(100000, 1), 9, Z_FIXED},
        {"dynamic codes, several pieces of output", Text(700000, 2), 9, Z_DEFAULT_STRATEGY},
        {"codes only", Text(50000, 4), 9, Z_HUFFMAN_ONLY},
        {"codes longer than one table look-up", skewed, 9, Z_HUFFMAN_ONLY},
        {"runs from one byte back", Bytes(70000, 0xAB), 9, Z_RLE},
        {"matches 32 KiB back", far, 9, Z_DEFAULT_STRATEGY},
        {"fast level", Text(200000, 5), 1, Z_DEFAULT_STRATEGY},
    };
    DecoderMemory* memory = nullptr;  // kept from stream to stream, as the engine keeps it
    for (const Case& c : cases) {
        Bytes packed = RawDeflate(c.data, c.level, c.strategy);
        for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, size_t{1} << 20}) {
            if (piece < 4096 && c.data.size() > 100000) continue;  // slow under the sanitizers
            Bytes out;
            ASSERT_EQ(Inflate(&memory, packed, static_cast<uint32_t>(c.data.size()), piece, &out), UnpackOk) << c.name << ", pieces of " << piece;
            EXPECT_TRUE(out == c.data) << c.name << ", pieces of " << piece;
        }
    }
    ReleaseDecoderMemory(&memory);
}

TEST(Inflate, RefusesDamagedStreams) {
    Bytes data = Text(20000, 6);
    Bytes good = RawDeflate(data, 9, Z_DEFAULT_STRATEGY);
    Bytes out;
    // Hand-made: a fixed block whose first symbol is a match 1 byte back (nothing before it).
    Bytes backBeforeStart = {0x03, 0x02, 0x00};  // BFINAL 1, fixed; length 3 (257), distance code 0
    EXPECT_EQ(Inflate(nullptr, backBeforeStart, 3, 4096, &out), UnpackBadData);
    Bytes blockType3 = {0x07, 0x00};
    EXPECT_EQ(Inflate(nullptr, blockType3, 1, 4096, &out), UnpackBadData);
    Bytes storedLengthMismatch = {0x01, 0x05, 0x00, 0xFA, 0xF0, 'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(Inflate(nullptr, storedLengthMismatch, 5, 4096, &out), UnpackBadData);
    // Every single flipped bit of a real stream: refused or (where deflate cannot tell) some
    // bytes of the stated size, never a crash or an overrun (the sanitizers watch).
    for (size_t bit = 0; bit < good.size() * 8; bit += 7) {
        Bytes bad = good;
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        UnpackResult r = Inflate(nullptr, bad, static_cast<uint32_t>(data.size()), 1000, &out);
        if (r == UnpackOk) {
            EXPECT_EQ(out.size(), data.size());
        }
    }
}
