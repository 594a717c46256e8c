// The builder's packing of files: each kind of file gets its filter and LZMA model, packed data
// is stored without a full packing, and whatever was chosen unpacks to the file's own bytes.
#include <gtest/gtest.h>

#include <string>

#include "builder/pack.h"
#include "format/byte_order.h"
#include "format/decompressor.h"
#include "tests/native/builder_fixture.h"

using namespace varnel;
using namespace varnel::builder;
using varnel::testing_support::Noise;

namespace {

Bytes Text(size_t size) {
    static const char words[] = "the setup copies each file into its folder and checks it ";
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(words[(i * 7 + i / 97) % (sizeof words - 1)]);
    return out;
}

// A 32-bit PE image: its header (what does not matter of it `fill`), then `body`.
Bytes Image(const Bytes& body, const Bytes& fill = Bytes(0x58, 0)) {
    Bytes b(fill.begin(), fill.begin() + 0x58);
    b[0] = 'M', b[1] = 'Z';
    WriteU32(b.data() + 0x3C, 0x40);
    b[0x40] = 'P', b[0x41] = 'E', b[0x42] = b[0x43] = 0, b[0x44] = 0x4C, b[0x45] = 0x01;
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// `base` with a near call every `every` bytes, to one of `targets` places inside it.
Bytes WithCalls(Bytes base, size_t every, uint32_t targets) {
    for (size_t at = 0x100, i = 0; at + 5 <= base.size(); at += every, ++i) {
        uint32_t rel = static_cast<uint32_t>(0x40 * (i % targets)) - static_cast<uint32_t>(at + 5);
        base[at] = 0xE8;
        WriteU32(base.data() + at + 1, rel);
    }
    return base;
}

Bytes Prefixed(std::string magic, const Bytes& rest) {
    Bytes b(magic.begin(), magic.end());
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// Noise without E8 or E9 bytes (the filter then changes only the calls put in), the others as
// evenly spread as before.
Bytes NoiseWithoutCalls(size_t size, uint32_t seed) {
    Bytes b = Noise(size, seed);
    for (size_t i = 0; i < b.size(); ++i)
        if ((b[i] & 0xFE) == 0xE8) b[i] = static_cast<uint8_t>(b[(i + 1) % b.size()] & 0xE7);
    return b;
}

}  // namespace

TEST(PackFiles, EachKindGetsItsFilterAndModelAndUnpacksToItself) {
    struct Case {
        const char* name;
        Bytes data;
        bool packs;      // else stored
        uint8_t filter;  // where packed with LZMA
        int model;       // LZMA's property byte (pb * 5 + lp) * 9 + lc
    } cases[] = {
        {"image with code", Image(WithCalls(Text(200000), 6, 5)), true, FilterX86, 1},
        {"image of text, no code", Image(Text(100000)), true, FilterNone, 1},
        // Filtered in place before packing: stored, it must be the file's bytes again.
        {"image with code that does not shrink", Image(WithCalls(NoiseWithoutCalls(20000, 2), 4096, 1000), NoiseWithoutCalls(0x58, 4)), false, FilterNone, 0},
        {"gzip data", Prefixed("\x1F\x8B", Noise(100000, 3)), false, FilterNone, 0},
        {"gzip name on text", Prefixed("\x1F\x8B", Text(100000)), true, FilterNone, 93},
        {"font", Prefixed(std::string("\0\x01\0\0", 4), Text(50000)), true, FilterNone, 46},
        {"short text", Text(5000), true, FilterNone, 1},
        {"long text", Text(100000), true, FilterNone, 3},
        {"other data", Prefixed(std::string("\0\0\0\x07", 4), Text(50000)), true, FilterNone, 93},
    };
    for (uint8_t method : {CompressionDeflate, CompressionLzma}) {
        std::vector<Bytes> copies;
        for (const Case& c : cases) copies.push_back(c.data);
        std::vector<Bytes*> inputs;
        for (Bytes& b : copies) inputs.push_back(&b);
        std::vector<PackedFile> packed(std::size(cases));
        PackFiles(inputs, method, 4, nullptr, [&](size_t i, PackedFile&& f) { packed[i] = std::move(f); });
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const PackedFile& f = packed[i];
            SCOPED_TRACE(std::string(c.name) + (method == CompressionLzma ? ", lzma" : ", deflate"));
            if (!c.packs) {
                EXPECT_EQ(f.method, CompressionStored);
                EXPECT_TRUE(f.bytes == c.data);
                continue;
            }
            EXPECT_EQ(f.method, method);
            EXPECT_EQ(f.filter, method == CompressionLzma ? c.filter : uint8_t{FilterNone});  // deflate goes without
            ASSERT_GT(f.bytes.size(), 5u);
            if (method == CompressionLzma) {
                EXPECT_EQ(f.bytes[0], c.model);
            }
            Bytes out(c.data.size());
            Decompressor d;
            PackedData pd{static_cast<uint32_t>(f.bytes.size()), static_cast<uint32_t>(c.data.size()), f.method, f.filter};
            ASSERT_EQ(d.UnpackBuffer(pd, f.bytes.data(), out.data()), UnpackOk);
            EXPECT_TRUE(out == c.data);
        }
    }
}
