// The x86 filter and the Decompressor: round trips through every method and filter, fed in small
// pieces, with the working memory kept from one unpacking to the next; the files of a solid
// stream, in steps; and the faults of packed data, each with the result the engine turns into its
// error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/decompressor.h"
#include "format/install_data.h"
#include "format/lzma_packer.h"
#include "format/x86_filter.h"

using namespace varnel;

namespace {

Bytes Noise(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Code-like bytes: calls and jumps to a few targets among noise, the filter's kind of input.
Bytes Calls(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (size_t i = 0; i < size;) {
        if (i + 5 <= size && rng() % 3 == 0) {
            uint32_t target = 0x1000 * (rng() % 8);
            uint32_t rel = target - static_cast<uint32_t>(i + 5);
            b[i] = rng() % 2 ? 0xE8 : 0xE9;
            for (int k = 0; k < 4; ++k) b[i + 1 + k] = static_cast<uint8_t>(rel >> (8 * k));
            i += 5;
        } else {
            b[i++] = static_cast<uint8_t>(rng() % 16);
        }
    }
    return b;
}

Bytes Filtered(Bytes b, X86FilterDirection d, size_t piece) {
    // In pieces of `piece` bytes with the held-back bytes carried, as the Decompressor does.
    Bytes out;
    Bytes work;
    uint32_t position = 0;
    for (size_t at = 0; at < b.size(); at += piece) {
        work.insert(work.end(), b.begin() + at, b.begin() + std::min(b.size(), at + piece));
        uint32_t done = X86Filter(work.data(), static_cast<uint32_t>(work.size()), position, d);
        out.insert(out.end(), work.begin(), work.begin() + done);
        work.erase(work.begin(), work.begin() + done);
        position += done;
    }
    out.insert(out.end(), work.begin(), work.end());
    return out;
}

}  // namespace

TEST(X86Filter, ConvertsNearTargetsAndLeavesTheRest) {
    struct Case {
        const char* name;
        Bytes in;
        uint32_t position;
        Bytes out;
    } cases[] = {
        {"call to the next instruction", {0xE8, 0, 0, 0, 0}, 0, {0xE8, 5, 0, 0, 0}},
        {"jump back, at a later position", {0x90, 0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, 0x100, {0x90, 0xE9, 0x01, 0x01, 0, 0}},
        {"far target stays", {0xE8, 1, 2, 3, 0x12}, 0, {0xE8, 1, 2, 3, 0x12}},
        {"operand past the end stays", {0x90, 0xE8, 0, 0, 0}, 0, {0x90, 0xE8, 0, 0, 0}},
        {"operand not scanned again", {0xE8, 0xE8, 0, 0, 0, 0, 0, 0}, 0, {0xE8, 0xED, 0, 0, 0, 0, 0, 0}},
        {"wraps within 25 bits", {0xE8, 0xFF, 0xFF, 0xFF, 0x00}, 0, {0xE8, 0x04, 0, 0, 0xFF}},
    };
    for (Case& c : cases) {
        Bytes b = c.in;
        X86Filter(b.data(), static_cast<uint32_t>(b.size()), c.position, X86Encode);
        EXPECT_EQ(b, c.out) << c.name;
        X86Filter(b.data(), static_cast<uint32_t>(b.size()), c.position, X86Decode);
        EXPECT_EQ(b, c.in) << c.name;
    }
}

TEST(X86Filter, BothWaysRoundTripAndPiecesMatchTheWhole) {
    Bytes calls(5000, 0);  // a call to the next instruction at every fifth byte
    for (size_t i = 0; i < calls.size(); i += 5) calls[i] = 0xE8;
    for (const Bytes& data : {Calls(100000, 1), Noise(100000, 2), calls}) {
        Bytes whole = Filtered(data, X86Encode, data.size());
        EXPECT_NE(whole, data);
        for (size_t piece : {1, 3, 5, 4096}) {
            EXPECT_EQ(Filtered(data, X86Encode, piece), whole) << piece;
            EXPECT_EQ(Filtered(whole, X86Decode, piece), data) << piece;
            // Unfiltering first and filtering back gives these inputs back too. It does not for
            // every input (a skipped E8/E9 can become a call once a later one is converted), which
            // is why the builder undoes each filtered file before it keeps the filter.
            EXPECT_EQ(Filtered(Filtered(data, X86Decode, piece), X86Encode, piece), data) << piece;
        }
    }
}

namespace {

struct Feed {
    const Bytes* packed;
    size_t at = 0;
    size_t piece;
    Bytes out;
};

uint32_t Read(void* context, uint8_t* buffer, uint32_t want) {
    Feed* f = static_cast<Feed*>(context);
    uint32_t n = static_cast<uint32_t>(std::min({static_cast<size_t>(want), f->piece, f->packed->size() - f->at}));
    std::memcpy(buffer, f->packed->data() + f->at, n);
    f->at += n;
    return n;
}

bool Write(void* context, const uint8_t* data, uint32_t size) {
    Feed* f = static_cast<Feed*>(context);
    f->out.insert(f->out.end(), data, data + size);
    return true;
}

struct Packed {
    Bytes bytes;
    PackedData data;
};

Packed Pack(const Bytes& in, uint8_t method, uint8_t filter) {
    Bytes src = in;
    if (filter == FilterX86) X86Filter(src.data(), static_cast<uint32_t>(src.size()), 0, X86Encode);
    Bytes p = method == CompressionStored ? src : PackWith(method, src.data(), src.size());
    return {p, {static_cast<uint32_t>(p.size()), static_cast<uint32_t>(in.size()), method, filter}};
}

UnpackResult UnpackFed(Decompressor& d, const Packed& p, size_t piece, Bytes* out) {
    Feed f{&p.bytes, 0, piece, {}};
    UnpackResult r = d.Unpack(p.data, {Read, &f}, {Write, &f});
    if (out) *out = f.out;
    return r;
}

}  // namespace

TEST(Decompressor, EveryMethodAndFilterRoundTripsWithItsMemoryKept) {
    DecoderMemory* kept = nullptr;
    struct Case {
        uint8_t method, filter;
        Bytes data;
    } cases[] = {
        {CompressionLzma, FilterX86, Calls(300000, 3)},
        {CompressionDeflate, FilterNone, Calls(200000, 4)},
        {CompressionLzma, FilterNone, Bytes(3 << 20, 'a')},  // a larger window than the first
        {CompressionStored, FilterNone, Noise(1000, 5)},
        {CompressionDeflate, FilterX86, Calls(70000, 6)},
        {CompressionLzma, FilterNone, Calls(5000, 7)},        // the big window serves a small file
        {CompressionStored, FilterNone, {}},
    };
    for (const Case& c : cases) {
        Packed p = Pack(c.data, c.method, c.filter);
        for (size_t piece : {size_t{7}, size_t{1} << 20}) {
            Decompressor d(&kept);
            Bytes out;
            EXPECT_EQ(UnpackFed(d, p, piece, &out), UnpackOk) << int(c.method) << "/" << int(c.filter) << " in pieces of " << piece;
            EXPECT_TRUE(out == c.data) << int(c.method) << "/" << int(c.filter);
        }
        ASSERT_NE(kept, nullptr);
    }
    ReleaseDecoderMemory(&kept);
    EXPECT_EQ(kept, nullptr);
    ReleaseDecoderMemory(&kept);  // harmless the second time
}

// An LZMA stream without end mark that is said to hold more than it does may decode a few bytes
// more from its last range-coder bits: that fault only the file's checksum shows.
TEST(Decompressor, DamagedDataIsRefusedNeverOverrun) {
    Bytes data = Calls(20000, 8);
    struct Case {
        const char* name;
        Packed p;
        void (*damage)(Packed&);
        UnpackResult result;
    } cases[] = {
        {"deflate cut off", Pack(data, CompressionDeflate, 0), [](Packed& p) { p.data.packedSize -= 3; }, UnpackBadData},
        {"lzma cut off", Pack(data, CompressionLzma, 0), [](Packed& p) { p.data.packedSize -= 3; }, UnpackBadData},
        {"lzma properties cut off", Pack(data, CompressionLzma, 0), [](Packed& p) { p.data.packedSize = 3; }, UnpackBadData},
        {"deflate with bytes after it", Pack(data, CompressionDeflate, 0), [](Packed& p) { p.bytes.push_back(0); ++p.data.packedSize; }, UnpackBadData},
        {"lzma with bytes after it", Pack(data, CompressionLzma, 0), [](Packed& p) { p.bytes.push_back(0); ++p.data.packedSize; }, UnpackBadData},
        {"deflate states more", Pack(data, CompressionDeflate, 0), [](Packed& p) { ++p.data.size; }, UnpackBadData},
        {"deflate states less", Pack(data, CompressionDeflate, 0), [](Packed& p) { --p.data.size; }, UnpackBadData},
        {"lzma states less", Pack(data, CompressionLzma, 0), [](Packed& p) { --p.data.size; }, UnpackBadData},
        {"lzma bad properties", Pack(data, CompressionLzma, 0), [](Packed& p) { p.bytes[0] = 225; }, UnpackBadData},
        {"lzma damaged in the middle", Pack(data, CompressionLzma, 0), [](Packed& p) { p.bytes[p.bytes.size() / 2] ^= 0x55; }, UnpackBadData},
        {"not deflate at all", Pack(data, CompressionDeflate, 0), [](Packed& p) { p.bytes[0] = 0x07; }, UnpackBadData},
        {"stored of another size", Pack(data, CompressionStored, 0), [](Packed& p) { --p.data.size; }, UnpackBadData},
        {"stored with a filter", Pack(data, CompressionStored, 0), [](Packed& p) { p.data.filter = FilterX86; }, UnpackBadData},
        {"unknown method", Pack(data, CompressionDeflate, 0), [](Packed& p) { p.data.method = 9; }, UnpackBadData},
        {"unknown filter", Pack(data, CompressionDeflate, 0), [](Packed& p) { p.data.filter = 2; }, UnpackBadData},
        {"empty but with packed bytes", Pack(data, CompressionLzma, 0), [](Packed& p) { p.data.size = 0; }, UnpackBadData},
        {"source runs dry", Pack(data, CompressionLzma, 0), [](Packed& p) { p.bytes.resize(100); }, UnpackReadFailed},
    };
    DecoderMemory* kept = nullptr;
    for (Case& c : cases) {
        c.damage(c.p);
        Decompressor d(&kept);
        Bytes out;
        EXPECT_EQ(UnpackFed(d, c.p, 4096, &out), c.result) << c.name;
        EXPECT_LE(out.size(), c.p.data.size) << c.name;
    }
    // The memory of a failed unpacking serves the next one.
    Decompressor d(&kept);
    Bytes out;
    EXPECT_EQ(UnpackFed(d, Pack(data, CompressionLzma, 0), 4096, &out), UnpackOk);
    EXPECT_TRUE(out == data);
    ReleaseDecoderMemory(&kept);
}

TEST(Decompressor, SkippingReadsThePackedBytesAndWritesNothing) {
    Packed p = Pack(Calls(50000, 9), CompressionLzma, 0);
    p.bytes[10] ^= 0xFF;  // not looked at
    Feed f{&p.bytes, 0, 1000, {}};
    Decompressor d;
    EXPECT_EQ(d.Unpack(p.data, {Read, &f}, {nullptr, nullptr}), UnpackOk);
    EXPECT_EQ(f.at, p.bytes.size());
    EXPECT_TRUE(f.out.empty());
}

TEST(LzmaPack, GivesUpWhenTheResultWouldNotBeShorter) {
    Bytes noise = Noise(10000, 10), text(10000, 'x');
    EXPECT_FALSE(LzmaPack(noise.data(), noise.size(), noise.size()).has_value());
    auto packed = LzmaPack(text.data(), text.size(), text.size());
    ASSERT_TRUE(packed.has_value());
    EXPECT_LT(packed->size(), 100u);
    EXPECT_EQ(*packed, *LzmaPack(text.data(), text.size()));  // the limit does not change the bytes
}

// Fed in pieces of any size, the streaming encoder gives LzmaPack's bytes, also for an input many
// times its dictionary (the encoder's window then moves), and gives up as LzmaPack does.
TEST(LzmaPack, TheStreamingEncoderGivesTheSameBytes) {
    Bytes data = Calls(600000, 11), noise = Noise(100000, 12);
    data.insert(data.end(), noise.begin(), noise.end());
    const LzmaModel models[] = {{}, {.lc = 1, .pb = 0, .dictionary = 1u << 16}, {.dictionary = 1u << 16, .quick = true}};
    for (const LzmaModel& model : models) {
        for (size_t piece : {size_t{1}, size_t{4093}, size_t{1} << 20}) {
            SCOPED_TRACE("dictionary " + std::to_string(model.dictionary) + ", pieces of " + std::to_string(piece));
            size_t at = 0;
            Bytes out;
            auto read = [&](uint8_t* into, size_t room) {
                size_t n = std::min({room, piece, data.size() - at});
                std::memcpy(into, data.data() + at, n);
                return at += n, n;
            };
            auto write = [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
            ASSERT_TRUE(LzmaPackStream(data.size(), read, write, std::nullopt, model));
            EXPECT_TRUE(out == *LzmaPack(data.data(), data.size(), std::nullopt, model));
            at = 0;
            EXPECT_FALSE(LzmaPackStream(noise.size(), [&](uint8_t* into, size_t room) {
                size_t n = std::min(room, noise.size() - at);
                std::memcpy(into, noise.data() + at, n);
                return at += n, n;
            }, [](const uint8_t*, size_t) {}, noise.size(), model));
        }
    }
}

// Several files from one stream, read ahead: each gets exactly its own bytes, whatever the read
// sizes, and a source without read-ahead starts afresh.
TEST(Decompressor, ReadAheadHandsEachFileItsOwnBytes) {
    std::vector<Packed> files = {Pack(Calls(300, 11), CompressionDeflate, 0), Pack(Noise(50, 12), CompressionStored, 0),
                                 Pack(Calls(200000, 13), CompressionDeflate, FilterX86), Pack(Calls(10, 14), CompressionStored, 0)};
    Bytes stream;
    for (const Packed& p : files) stream.insert(stream.end(), p.bytes.begin(), p.bytes.end());
    DecoderMemory* kept = nullptr;
    for (size_t piece : {size_t{13}, size_t{1} << 20}) {
        Feed f{&stream, 0, piece, {}};
        for (const Packed& p : files) {
            Decompressor d(&kept);
            f.out.clear();
            ASSERT_EQ(d.Unpack(p.data, {Read, &f, true}, {Write, &f}), UnpackOk) << piece;
            Bytes expected = p.bytes;
            if (p.data.method != CompressionStored) {
                expected.resize(p.data.size);
                Decompressor alone;
                ASSERT_EQ(alone.UnpackBuffer(p.data, p.bytes.data(), expected.data()), UnpackOk);
            }
            EXPECT_TRUE(f.out == expected) << piece;
        }
        EXPECT_EQ(f.at, stream.size());
        DiscardReadAhead(kept);
    }
    ReleaseDecoderMemory(&kept);
}

namespace {

// A solid stream of `files` (each filtered where asked) in chunks of `chunk` unpacked bytes, and
// each file's PackedData as the file list gives it.
struct Solid {
    Bytes stream;
    std::vector<PackedData> data;
};

Solid MakeSolid(const std::vector<std::pair<Bytes, uint8_t>>& files, size_t chunk) {
    Bytes all;
    Solid s;
    for (const auto& [bytes, filter] : files) {
        Bytes b = bytes;
        if (filter == FilterX86) X86Filter(b.data(), static_cast<uint32_t>(b.size()), 0, X86Encode);
        all.insert(all.end(), b.begin(), b.end());
        s.data.push_back({0, static_cast<uint32_t>(bytes.size()), CompressionLzma, filter, true, 0});
    }
    for (size_t at = 0; at < all.size(); at += chunk) {
        const size_t n = std::min(chunk, all.size() - at);
        PutU32(s.stream, static_cast<uint32_t>(n));
        Bytes p = PackWith(CompressionLzma, all.data() + at, n);
        s.stream.insert(s.stream.end(), p.begin(), p.end());
    }
    s.data[0].packedSize = static_cast<uint32_t>(s.stream.size());
    s.data[0].solidSize = static_cast<uint32_t>(all.size());
    return s;
}

}  // namespace

// The files of one solid stream, unpacked in turn from one source read ahead: chunks that end
// inside files and between them, files dropped (decoded, not written) without upsetting the
// next, a large file in steps with source and sink given anew, and the checksum of each.
TEST(Decompressor, SolidStreamHandsEachFileItsBytes) {
    const std::vector<std::pair<Bytes, uint8_t>> files = {
        {Calls(150000, 21), FilterX86}, {{}, FilterNone},          {Noise(3000, 22), FilterNone},
        {Calls(90000, 23), FilterNone}, {Bytes(70000, 'q'), FilterNone}, {Calls(5, 24), FilterX86}};
    const Solid s = MakeSolid(files, 50000);
    DecoderMemory* kept = nullptr;
    for (size_t piece : {size_t{13}, size_t{1} << 20}) {
        for (size_t dropped : {size_t{99}, size_t{0}, size_t{3}}) {
            Feed f{&s.stream, 0, piece, {}};
            for (size_t i = 0; i < files.size(); ++i) {
                const bool write = i != dropped;
                f.out.clear();
                Decompressor d(&kept);
                UnpackResult r = d.Begin(s.data[i], write);
                int steps = 0;
                while (r == UnpackMore) {
                    Decompressor again(&kept);  // a later step, as the engine's next one
                    r = again.Step({Read, &f, true}, {Write, &f});
                    ++steps;
                }
                ASSERT_EQ(r, UnpackOk) << i << " in pieces of " << piece;
                if (!write) {
                    EXPECT_TRUE(f.out.empty()) << i;
                    continue;
                }
                EXPECT_TRUE(f.out == files[i].first) << i << " in pieces of " << piece;
                EXPECT_EQ(d.Checksum(), ChecksumBlock(files[i].first.data(), static_cast<uint32_t>(files[i].first.size()), 0)) << i;
                EXPECT_GE(steps, static_cast<int>(files[i].first.size() / (StepOutput + 1)) + 1) << i;
            }
            EXPECT_EQ(f.at, s.stream.size());
            DiscardReadAhead(kept);
        }
    }
    // Files that are all empty have no stream at all.
    for (int i = 0; i < 2; ++i) {
        Decompressor d(&kept);
        Bytes none;
        Feed f{&none, 0, 1, {}};
        EXPECT_EQ(d.Unpack({0, 0, CompressionLzma, FilterNone, true, 0}, {Read, &f, true}, {Write, &f}), UnpackOk);
    }
    ReleaseDecoderMemory(&kept);
}

TEST(Decompressor, DamagedSolidStreamsAreRefused) {
    const std::vector<std::pair<Bytes, uint8_t>> files = {{Calls(30000, 31), FilterNone}, {Calls(30000, 32), FilterNone}};
    struct Case {
        const char* name;
        void (*damage)(Solid&);
        UnpackResult result;
    } cases[] = {
        {"chunk of no bytes", [](Solid& s) { WriteU32(s.stream.data(), 0); }, UnpackBadData},
        {"chunk beyond the stream", [](Solid& s) { WriteU32(s.stream.data(), 70000); }, UnpackBadData},
        {"bytes after the stream", [](Solid& s) { s.stream.push_back(0), ++s.data[0].packedSize; }, UnpackBadData},
        {"stream cut off", [](Solid& s) { s.data[0].packedSize -= 3; }, UnpackBadData},
        {"header cut off", [](Solid& s) { s.data[0].packedSize = 2; }, UnpackBadData},
        {"a later file with packed bytes of its own", [](Solid& s) { s.data[1].packedSize = 1; }, UnpackBadData},
        {"a file beyond the stream", [](Solid& s) { ++s.data[1].size; }, UnpackBadData},
        {"no stream begun", [](Solid& s) { s.data[0].solidSize = 0; }, UnpackBadData},
        {"source runs dry", [](Solid& s) { s.stream.resize(s.stream.size() / 2); }, UnpackReadFailed},
    };
    for (const Case& c : cases) {
        Solid s = MakeSolid(files, 20000);
        c.damage(s);
        DecoderMemory* kept = nullptr;
        Feed f{&s.stream, 0, 4096, {}};
        UnpackResult r = UnpackOk;
        for (size_t i = 0; i < s.data.size() && r == UnpackOk; ++i) {
            Decompressor d(&kept);
            r = d.Unpack(s.data[i], {Read, &f, true}, {Write, &f});
        }
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_LE(f.out.size(), 60000u) << c.name;
        ReleaseDecoderMemory(&kept);
    }
}
