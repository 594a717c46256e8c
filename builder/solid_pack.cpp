#include "builder/solid_pack.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "builder/pack.h"
#include "format/byte_order.h"
#include "format/lzma_packer.h"

namespace varnel::builder {

namespace {

// Chunks are packed side by side only while their encoders and inputs fit 192 MiB and twelve
// dictionaries (one always runs): with the sources the builder holds, its memory stays near 256
// MiB and twelve dictionaries, whatever the number of cores.
uint64_t SolidBudget(uint32_t dictionary) { return (192u << 20) + 12ull * dictionary; }

// The bytes [from, from + length) of the inputs laid end to end; `starts` holds where each begins.
Bytes Gather(const std::vector<Bytes*>& inputs, const std::vector<uint64_t>& starts, uint64_t from, uint32_t length) {
    Bytes out;
    out.reserve(length);
    size_t i = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
    for (uint64_t at = from; out.size() < length; ++i) {
        const Bytes& b = *inputs[i];
        const size_t skip = static_cast<size_t>(at - starts[i]);
        const size_t take = std::min(b.size() - skip, static_cast<size_t>(length) - out.size());
        out.insert(out.end(), b.begin() + static_cast<ptrdiff_t>(skip), b.begin() + static_cast<ptrdiff_t>(skip + take));
        at += take;
    }
    return out;
}

}  // namespace

uint32_t SolidChunkLength(uint32_t dictionary) { return std::max<uint32_t>(2 * dictionary, 64u << 20); }

namespace {

// The kind of content of a file, in the order of the stream, from its packing plan.
enum SolidKind : int { KindCode, KindImage, KindText, KindFont, KindData, KindPacked };

SolidKind KindOf(const Bytes& d, const PackPlan& plan) {
    if (IsX86Image(d)) return plan.filter == FilterX86 ? KindCode : KindImage;
    if (plan.pretest) return KindPacked;
    if (plan.model.lc == 3 && plan.model.pb == 0) return KindText;
    if (plan.model.lc == 1 && plan.model.pb == 1) return KindFont;
    return KindData;
}

// LZMA's model for a chunk of one kind (PlanPacking's for a large file of it).
LzmaModel ModelOf(SolidKind kind, uint32_t dictionary) {
    LzmaModel m{.dictionary = dictionary};
    if (kind == KindCode || kind == KindImage) m.lc = 1, m.pb = 0;
    if (kind == KindText) m.pb = 0;
    if (kind == KindFont) m.lc = 1, m.pb = 1;
    return m;
}

struct Chunk {
    uint64_t from;
    uint32_t length;
    SolidKind kind;
};

}  // namespace

int SolidContentRank(const Bytes& d) { return KindOf(d, PlanPacking(d)); }

void PackSolid(const std::vector<Bytes*>& inputs, uint32_t dictionary, unsigned threads,
               const std::function<void(uint64_t)>& onPacked, PackedSpool& stream, std::vector<uint8_t>& filters) {
    filters.assign(inputs.size(), FilterNone);
    std::vector<SolidKind> kinds(inputs.size());
    ParallelFor(inputs.size(), threads, [&](size_t i) {
        const PackPlan plan = PlanPacking(*inputs[i]);
        kinds[i] = KindOf(*inputs[i], plan);
        if (plan.filter != FilterX86) return;
        Bytes filtered = FilteredForPacking(*inputs[i]);
        if (filtered.empty()) return;
        inputs[i]->swap(filtered);
        filters[i] = FilterX86;
    });
    // A chunk holds files of one kind (a new kind starts a new one: few repeats reach across
    // kinds, and each kind packs best with its own model), at most SolidChunkLength bytes.
    std::vector<uint64_t> starts;
    std::vector<Chunk> chunks;
    const uint32_t most = SolidChunkLength(dictionary);
    uint64_t total = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        starts.push_back(total);
        for (uint64_t left = inputs[i]->size(); left;) {
            if (chunks.empty() || chunks.back().kind != kinds[i] || chunks.back().length == most) chunks.push_back({total, 0, kinds[i]});
            const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(left, most - chunks.back().length));
            chunks.back().length += take;
            total += take;
            left -= take;
        }
    }
    if (total > 0xFFFFFFFFu) throw std::runtime_error("the files of a solid setup exceed 4 GB");

    // The longest chunks first, so that the last one to finish is a short one; each starts once
    // the memory of those running leaves room for it.
    std::vector<size_t> order(chunks.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return chunks[x].length > chunks[y].length; });
    auto memoryOf = [&](const Chunk& c) { return c.length + LzmaPackMemory(c.length, ModelOf(c.kind, dictionary)); };
    std::mutex lock;
    std::condition_variable freed;
    uint64_t used = 0;
    std::vector<Bytes> packed(chunks.size());
    ParallelFor(chunks.size(), threads, [&](size_t n) {
        const Chunk& c = chunks[order[n]];
        const uint64_t memory = memoryOf(c);
        {
            std::unique_lock<std::mutex> g(lock);
            freed.wait(g, [&] { return used == 0 || used + memory <= SolidBudget(dictionary); });
            used += memory;
        }
        struct Release {
            std::mutex& lock;
            std::condition_variable& freed;
            uint64_t& used;
            uint64_t memory;
            ~Release() {
                std::lock_guard<std::mutex> g(lock);
                used -= memory;
                freed.notify_all();
            }
        } release{lock, freed, used, memory};
        const Bytes data = Gather(inputs, starts, c.from, c.length);
        Bytes& out = packed[order[n]];
        PutU32(out, c.length);
        const Bytes lzma = *LzmaPack(data.data(), data.size(), std::nullopt, ModelOf(c.kind, dictionary));
        out.insert(out.end(), lzma.begin(), lzma.end());
        if (onPacked) onPacked(c.length);
    });
    uint64_t size = 0;
    for (const Bytes& p : packed) size += p.size();
    if (size > 0xFFFFFFFFu - stream.Size()) throw std::runtime_error("the packed files exceed 4 GB");
    for (const Bytes& p : packed) stream.Append(p);
    for (Bytes* b : inputs) Bytes().swap(*b);
}

}  // namespace varnel::builder
