#include "builder/solid_pack.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "builder/pack.h"
#include "format/byte_order.h"
#include "format/lzma_packer.h"

namespace varnel::builder {

namespace {

// Chunks are packed side by side only while their encoders and inputs fit 256 MiB and twelve
// dictionaries (one always runs), so that the builder's memory does not grow with the number of
// cores.
uint64_t SolidBudget(uint32_t dictionary) { return (256u << 20) + 12ull * dictionary; }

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

uint32_t SolidChunkLength(uint32_t dictionary) { return std::max<uint32_t>(4 * dictionary, 32u << 20); }

int SolidContentRank(const Bytes& d) {
    if (IsX86Image(d)) return PlanPacking(d).filter == FilterX86 ? 0 : 1;
    const PackPlan plan = PlanPacking(d);
    if (plan.pretest) return 5;
    if (plan.model.lc == 3 && plan.model.pb == 0) return 2;  // text
    if (plan.model.lc == 1 && plan.model.pb == 1) return 3;  // fonts
    return 4;
}

void PackSolid(const std::vector<Bytes*>& inputs, uint32_t dictionary, unsigned threads,
               const std::function<void(uint64_t)>& onPacked, PackedSpool& stream, std::vector<uint8_t>& filters) {
    filters.assign(inputs.size(), FilterNone);
    ParallelFor(inputs.size(), threads, [&](size_t i) {
        if (PlanPacking(*inputs[i]).filter != FilterX86) return;
        Bytes filtered = FilteredForPacking(*inputs[i]);
        if (filtered.empty()) return;
        inputs[i]->swap(filtered);
        filters[i] = FilterX86;
    });
    std::vector<uint64_t> starts;
    uint64_t total = 0;
    for (const Bytes* b : inputs) starts.push_back(total), total += b->size();
    if (total > 0xFFFFFFFFu) throw std::runtime_error("the files of a solid setup exceed 4 GB");

    const uint64_t chunk = SolidChunkLength(dictionary);
    const size_t count = static_cast<size_t>((total + chunk - 1) / chunk);
    const LzmaModel model{.dictionary = dictionary};
    const uint64_t each = chunk + LzmaPackMemory(static_cast<size_t>(chunk), model);
    const unsigned side = static_cast<unsigned>(std::clamp<uint64_t>(SolidBudget(dictionary) / each, 1, std::max(1u, threads)));
    std::vector<Bytes> packed(count);
    ParallelFor(count, side, [&](size_t k) {
        const uint64_t from = k * chunk;
        const auto length = static_cast<uint32_t>(std::min(chunk, total - from));
        const Bytes data = Gather(inputs, starts, from, length);
        Bytes& out = packed[k];
        PutU32(out, length);
        const Bytes lzma = *LzmaPack(data.data(), data.size(), std::nullopt, model);
        out.insert(out.end(), lzma.begin(), lzma.end());
        if (onPacked) onPacked(length);
    });
    uint64_t size = 0;
    for (const Bytes& p : packed) size += p.size();
    if (size > 0xFFFFFFFFu - stream.Size()) throw std::runtime_error("the packed files exceed 4 GB");
    for (const Bytes& p : packed) stream.Append(p);
    for (Bytes* b : inputs) Bytes().swap(*b);
}

}  // namespace varnel::builder
