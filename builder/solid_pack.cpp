#include "builder/solid_pack.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "format/byte_order.h"
#include "format/lzma_packer.h"

namespace varnel::builder {

namespace {

// Chunks are packed side by side only while their encoders fit 128 MiB and twelve dictionaries
// (one always runs): with what the rest of the build holds, the builder's memory stays within
// 256 MiB and twelve dictionaries, whatever the number of cores and the size of the product
// (measured: 16 copies of the corpus of bench/, 1 GB).
uint64_t SolidBudget(uint32_t dictionary) { return (128u << 20) + 12ull * dictionary; }

// The unit in which a chunk's packed bytes go into the spool.
constexpr size_t PartSize = 1u << 20;

// The kind of content of a file, in the order of the stream, from its packing plan.
enum SolidKind : int { KindCode, KindImage, KindText, KindFont, KindData, KindPacked };

SolidKind KindOf(const SourceLook& look) {
    const PackPlan& plan = look.plan;
    if (look.image) return plan.filter == FilterX86 ? KindCode : KindImage;
    if (plan.pretest) return KindPacked;
    if (plan.model.lc == 3 && plan.model.pb == 0) return KindText;
    if (plan.model.lc == 1 && plan.model.pb == 1) return KindFont;
    return KindData;
}

// LZMA's model for a chunk of one kind (PlanPacking's for a large file of it).
LzmaModel ModelOf(int kind, uint32_t dictionary) {
    LzmaModel m{.dictionary = dictionary};
    if (kind == KindCode || kind == KindImage) m.lc = 1, m.pb = 0;
    if (kind == KindText) m.pb = 0;
    if (kind == KindFont) m.lc = 1, m.pb = 1;
    return m;
}

struct Chunk {
    uint64_t from;
    uint32_t length;
    int kind;
};

// The bytes [from, from + length) of the inputs laid end to end, filtered, read as the encoder
// asks for them; `starts` holds where each input begins. A chunk that begins inside an input
// reads that input from its start; the chunk where an input ends checks its checksum.
class ChunkReader {
  public:
    ChunkReader(const std::vector<PackSource>& inputs, const std::vector<SolidLook>& looks, const std::vector<uint64_t>& starts,
                const Chunk& c)
        : inputs_(inputs), looks_(looks), starts_(starts), at_(c.from), end_(c.from + c.length) {
        input_ = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at_) - starts.begin()) - 1;
    }

    size_t Read(uint8_t* into, size_t room) {
        size_t given = 0;
        while (given < room && at_ < end_) {
            while (EndOf(input_) <= at_) ++input_;  // empty inputs
            if (!stream_) Open();
            const size_t want = static_cast<size_t>(std::min<uint64_t>(room - given, std::min(EndOf(input_), end_) - at_));
            // The source's reader refuses a file that ends early.
            const size_t n = stream_->Read(into + given, want);
            given += n, at_ += n;
            if (at_ != EndOf(input_)) continue;
            stream_->ExpectChecksum(looks_[input_].checksum);
            stream_.reset();
            ++input_;
        }
        return given;
    }

  private:
    uint64_t EndOf(size_t i) const { return starts_[i] + inputs_[i].size; }

    void Open() {
        stream_ = std::make_unique<SourceStream>(inputs_[input_], looks_[input_].filter);
        Bytes skipped(PartSize);
        for (uint64_t skip = at_ - starts_[input_]; skip;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(skip, skipped.size()));
            stream_->Read(skipped.data(), n);
            skip -= n;
        }
    }

    const std::vector<PackSource>& inputs_;
    const std::vector<SolidLook>& looks_;
    const std::vector<uint64_t>& starts_;
    uint64_t at_, end_;
    size_t input_;
    std::unique_ptr<SourceStream> stream_;
};

}  // namespace

uint32_t SolidChunkLength(uint32_t dictionary) { return std::max<uint32_t>(2 * dictionary, 64u << 20); }

SolidLook LookForSolid(const PackSource& source) {
    const SourceLook look = LookAtSource(source);
    return {KindOf(look), look.plan.filter, look.checksum};
}

void PackSolid(const std::vector<PackSource>& inputs, const std::vector<SolidLook>& looks, uint32_t dictionary, uint32_t chunkLength,
               unsigned threads, const std::function<void(uint64_t)>& onPacked, PackedSpool& spool, size_t file) {
    // A chunk holds files of one kind (a new kind starts a new one: few repeats reach across
    // kinds, and each kind packs best with its own model), at most chunkLength bytes.
    std::vector<uint64_t> starts;
    std::vector<Chunk> chunks;
    const uint32_t most = chunkLength;
    uint64_t total = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        starts.push_back(total);
        for (uint64_t left = inputs[i].size; left;) {
            if (chunks.empty() || chunks.back().kind != looks[i].kind || chunks.back().length == most)
                chunks.push_back({total, 0, looks[i].kind});
            const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(left, most - chunks.back().length));
            chunks.back().length += take;
            total += take;
            left -= take;
        }
    }
    if (total > 0xFFFFFFFFu) throw std::runtime_error("the files of a solid setup exceed 4 GB");

    // The longest chunks first, so that the last one to finish is a short one; each starts once
    // the memory of those running leaves room for it: its encoder, with no input or output held
    // but the encoder's buffer of one and a half dictionaries and a few pieces.
    std::vector<size_t> order(chunks.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return chunks[x].length > chunks[y].length; });
    MemoryBudget budget(SolidBudget(dictionary));
    ParallelFor(chunks.size(), threads, [&](size_t n) {
        const size_t k = order[n];
        const Chunk& c = chunks[k];
        const LzmaModel model = ModelOf(c.kind, dictionary);
        MemoryBudget::Hold hold(budget, LzmaPackMemory(c.length, model) - c.length / 2 + dictionary * 3ull / 2 + 4 * PartSize);
        size_t part = 0;
        Bytes out;
        PutU32(out, c.length);
        ChunkReader reader(inputs, looks, starts, c);
        auto read = [&](uint8_t* into, size_t room) {
            const size_t given = reader.Read(into, room);
            if (onPacked) onPacked(given);
            return given;
        };
        auto write = [&](const uint8_t* data, size_t size) {
            out.insert(out.end(), data, data + size);
            if (out.size() >= PartSize) spool.Put(file + k, part++, out.data(), out.size()), out.clear();
        };
        LzmaPackStream(c.length, read, write, std::nullopt, model);
        if (!out.empty()) spool.Put(file + k, part, out.data(), out.size());
    });
}

}  // namespace varnel::builder
