// The builder's packing of files: each kind of file gets its filter and LZMA model, packed data
// is stored without a full packing, and whatever was chosen unpacks to the file's own bytes; a
// large file read piece by piece packs to the bytes it would give packed whole.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "builder/pack.h"
#include "builder/solid_pack.h"
#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/decompressor.h"
#include "format/x86_filter.h"
#include "tests/native/builder_fixture.h"

using namespace varnel;
using namespace varnel::builder;
using varnel::testing_support::Noise;
using varnel::testing_support::Sandbox;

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

// The stream bytes of a test's source, handed out as asked.
struct StreamFeed {
    const Bytes& bytes;
    size_t at = 0;
};
uint32_t ReadFeed(void* context, uint8_t* buffer, uint32_t want) {
    StreamFeed* f = static_cast<StreamFeed*>(context);
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(want, f->bytes.size() - f->at));
    std::memcpy(buffer, f->bytes.data() + f->at, n);
    f->at += n;
    return n;
}
bool WriteBytes(void* context, const uint8_t* data, uint32_t size) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), data, data + size);
    return true;
}

// Packs `sources` into a spool beside `dir` and gives each file's info and stream bytes.
struct Packed {
    std::vector<PackedInfo> info;
    std::vector<Bytes> bytes;
};
Packed Pack(const std::vector<PackSource>& sources, uint8_t method, const std::filesystem::path& spoolFile) {
    PackedSpool spool(spoolFile);
    Packed out;
    out.info = PackFiles(sources, method, 4, nullptr, spool);
    uint64_t at = 0;
    for (const PackedInfo& f : out.info) {
        std::ostringstream part;
        spool.CopyTo(part, at, f.size);
        at += f.size;
        std::string b = part.str();
        out.bytes.emplace_back(b.begin(), b.end());
    }
    EXPECT_EQ(at, spool.Size());
    return out;
}

Bytes Unpacked(const PackedInfo& f, const Bytes& packed, size_t size) {
    Bytes out(size);
    Decompressor d;
    PackedData pd{static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(size), f.method, f.filter};
    EXPECT_EQ(d.UnpackBuffer(pd, packed.data(), out.data()), UnpackOk);
    return out;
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
        std::vector<PackSource> sources;
        for (const Case& c : cases) sources.push_back({{}, &c.data, c.data.size()});
        // The process id keeps test runs of other build trees on this machine out of the way.
        const Packed packed = Pack(sources, method, ::testing::TempDir() + "varnel-pack-test-spool-" + std::to_string(getpid()));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const PackedInfo& f = packed.info[i];
            const Bytes& bytes = packed.bytes[i];
            SCOPED_TRACE(std::string(c.name) + (method == CompressionLzma ? ", lzma" : ", deflate"));
            EXPECT_EQ(f.checksum, ChecksumBlock(c.data.data(), static_cast<uint32_t>(c.data.size()), 0));
            if (!c.packs) {
                EXPECT_EQ(f.method, CompressionStored);
                EXPECT_TRUE(bytes == c.data);
                continue;
            }
            EXPECT_EQ(f.method, method);
            EXPECT_EQ(f.filter, method == CompressionLzma ? c.filter : uint8_t{FilterNone});  // deflate goes without
            ASSERT_GT(bytes.size(), 5u);
            if (method == CompressionLzma) {
                EXPECT_EQ(bytes[0], c.model);
            }
            EXPECT_TRUE(Unpacked(f, bytes, c.data.size()) == c.data);
        }
    }
}

// Files larger than what is packed from memory (2 MiB for deflate, 8 MiB for LZMA) are read
// piece by piece: they pack to the bytes that packing them whole gives, are stored when that is
// not shorter, and a file that no longer holds what the build saw stops the build.
TEST(PackFiles, LargeFilesReadInPiecesPackAsWholeOnes) {
    Sandbox box;
    const Bytes code = Image(WithCalls(Text(9u << 20), 6, 5)), text = Text(5u << 20);
    const Bytes gzip = Prefixed("\x1F\x8B", Noise(9u << 20, 7)), noise = Noise(3u << 20, 8);
    struct Case {
        const char* name;
        const Bytes& data;
        uint8_t method, stored;  // stored: 1 where it does not shrink
    } cases[] = {
        {"code, lzma", code, CompressionLzma, 0},    {"packed data, lzma", gzip, CompressionLzma, 1},
        {"code, deflate", code, CompressionDeflate, 0}, {"text, deflate", text, CompressionDeflate, 0},
        {"noise, deflate", noise, CompressionDeflate, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box.Write("source", c.data);
        const Packed packed = Pack({{box.Path("source"), nullptr, c.data.size()}}, c.method, box.Path("spool"));
        const PackedInfo& f = packed.info[0];
        EXPECT_EQ(f.checksum, ChecksumBlock(c.data.data(), static_cast<uint32_t>(c.data.size()), 0));
        EXPECT_EQ(f.method, c.stored ? uint8_t{CompressionStored} : c.method);
        EXPECT_TRUE(Unpacked(f, packed.bytes[0], c.data.size()) == c.data);
        if (c.stored || c.method != CompressionLzma) continue;
        // Whole: the plan from all of it, the filter over all of it, one LZMA call.
        const PackPlan plan = PlanPacking(c.data);
        ASSERT_EQ(f.filter, plan.filter);
        Bytes input = c.data;
        if (plan.filter == FilterX86) X86Filter(input.data(), static_cast<uint32_t>(input.size()), 0, X86Encode);
        EXPECT_TRUE(packed.bytes[0] == *LzmaPack(input.data(), input.size(), std::nullopt, plan.model));
    }
    // A source whose size is no longer the one the build saw.
    box.Write("source", text);
    for (uint8_t method : {CompressionDeflate, CompressionLzma}) {
        PackedSpool spool(box.Path("spool"));
        try {
            PackFiles({{box.Path("source"), nullptr, text.size() + 1}}, method, 4, nullptr, spool);
            ADD_FAILURE() << "a changed file was packed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("changed while the setup was built"), std::string::npos) << e.what();
        }
    }
}

// A solid stream read from the sources in pieces: chunks that begin inside a filtered program
// and inside text, an empty file between, each file unpacking to itself with its checksum; and a
// file whose bytes changed after the build looked at it stops the build.
TEST(PackSolid, MembersReadInPiecesUnpackToThemselves) {
    Sandbox box;
    const std::vector<Bytes> files = {Image(WithCalls(Text(300000), 6, 5)), Text(200000), {}, Image(Text(150000)), Text(90000)};
    std::vector<PackSource> sources;
    std::vector<SolidLook> looks;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = "member" + std::to_string(i);
        box.Write(name, files[i]);
        sources.push_back({box.Path(name), nullptr, files[i].size()});
        looks.push_back(LookForSolid(sources.back()));
        EXPECT_EQ(looks[i].checksum, ChecksumBlock(files[i].data(), static_cast<uint32_t>(files[i].size()), 0)) << i;
    }
    EXPECT_EQ(looks[0].filter, FilterX86);
    EXPECT_NE(looks[0].kind, looks[3].kind);  // a program with code, one without
    Bytes stream;
    {
        PackedSpool spool(box.Path("spool"));
        PackSolid(sources, looks, 64u << 10, 128u << 10, 4, nullptr, spool, 0);
        std::ostringstream out;
        spool.CopyTo(out, 0, spool.Size());
        const std::string b = out.str();
        stream.assign(b.begin(), b.end());
    }
    uint64_t total = 0;
    for (const Bytes& f : files) total += f.size();
    DecoderMemory* kept = nullptr;
    StreamFeed feed{stream};
    for (size_t i = 0; i < files.size(); ++i) {
        PackedData data{i == 0 ? static_cast<uint32_t>(stream.size()) : 0u, static_cast<uint32_t>(files[i].size()), CompressionLzma,
                        looks[i].filter, true, i == 0 ? static_cast<uint32_t>(total) : 0u};
        Bytes out;
        Decompressor d(&kept);
        ASSERT_EQ(d.Unpack(data, {ReadFeed, &feed, true}, {WriteBytes, &out}), UnpackOk) << i;
        EXPECT_TRUE(out == files[i]) << i;
    }
    EXPECT_EQ(feed.at, stream.size());
    ReleaseDecoderMemory(&kept);

    Bytes changed = files[1];
    changed[1000] ^= 1;
    box.Write("member1", changed);
    PackedSpool spool(box.Path("spool"));
    try {
        PackSolid(sources, looks, 64u << 10, 128u << 10, 4, nullptr, spool, 0);
        ADD_FAILURE() << "a changed file was packed";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("changed while the setup was built"), std::string::npos) << e.what();
    }
}
