#include "builder/pack.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>

#include "format/byte_order.h"
#include "format/lzma_packer.h"
#include "format/x86_filter.h"

namespace varnel::builder {

namespace {

constexpr size_t ChunkSize = 1u << 20;
constexpr size_t Window = 32768;

// One piece of a raw deflate stream: `length` bytes at `offset`, primed with the window before
// it; a piece that is not the last ends on a byte boundary (sync flush), so pieces join.
Bytes DeflatePiece(const uint8_t* data, size_t offset, size_t length, bool last) {
    z_stream z{};
    // zlib's default memory level: its smaller blocks pack files of this kind better than 9.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate: cannot initialise zlib");
    if (offset > 0) {
        size_t dict = std::min(offset, Window);
        deflateSetDictionary(&z, data + offset - dict, static_cast<uInt>(dict));
    }
    Bytes out(deflateBound(&z, static_cast<uLong>(length)) + 64);
    z.next_in = const_cast<Bytef*>(data + offset);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    size_t produced = z.total_out;
    deflateEnd(&z);
    if ((last && rc != Z_STREAM_END) || (!last && (rc != Z_OK || z.avail_in != 0)))
        throw std::runtime_error("deflate: zlib did not finish the stream");
    out.resize(produced);
    return out;
}

// A unit of work: a deflate piece of a file, or a whole file packed with LZMA, filtered or not.
struct Task {
    size_t file, offset, length;
    bool last;          // deflate: the file's last piece
    uint8_t filter;     // lzma: the variant
};

// Deflate: files of 2 MiB and more are cut into 1 MiB pieces packed at once, each primed with the
// 32 KiB before it, so one big file does not hold up the build; the joined stream is as small as
// a whole one (measured: within 0.05%). LZMA streams cannot be joined, so a file is one task, and
// a 32-bit PE file a second one with the filter: the smaller wins.
std::vector<Task> CutTasks(const std::vector<const Bytes*>& inputs, uint8_t method) {
    std::vector<Task> tasks;
    for (size_t f = 0; f < inputs.size(); ++f) {
        size_t size = inputs[f]->size();
        if (size == 0) continue;  // stored: nothing to pack
        if (method == CompressionLzma) {
            tasks.push_back({f, 0, size, true, FilterNone});
            if (IsX86Image(*inputs[f])) tasks.push_back({f, 0, size, true, FilterX86});
        } else if (size < 2 * ChunkSize) {
            tasks.push_back({f, 0, size, true, FilterNone});
        } else {
            for (size_t off = 0; off < size; off += ChunkSize) {
                size_t len = std::min(ChunkSize, size - off);
                tasks.push_back({f, off, len, off + len == size, FilterNone});
            }
        }
    }
    return tasks;
}

}  // namespace

bool IsX86Image(const Bytes& d) {
    if (d.size() < 0x40 || d[0] != 'M' || d[1] != 'Z') return false;
    uint32_t pe = ReadU32(d.data() + 0x3C);
    return pe <= d.size() - 6 && std::equal(d.begin() + pe, d.begin() + pe + 4, "PE\0\0") && ReadU16(d.data() + pe + 4) == 0x14C;
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& fn) {
    if (threads <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i) fn(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::min<size_t>(threads, count); ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < count;) {
                try {
                    fn(i);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(failureLock);
                    if (!failure) failure = std::current_exception();
                    next = count;
                }
            }
        });
    for (auto& th : pool) th.join();
    if (failure) std::rethrow_exception(failure);
}

void PackFiles(const std::vector<const Bytes*>& inputs, uint8_t method, unsigned threads,
               const std::function<void(uint64_t)>& onPacked, const std::function<void(size_t, PackedFile&&)>& take) {
    std::vector<Task> tasks = CutTasks(inputs, method);
    // Bigger tasks start first to keep the cores busy.
    std::vector<size_t> order(tasks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tasks[a].length > tasks[b].length; });

    // Per file: the tasks still running, and what they have made so far.
    struct Slot {
        size_t pending = 0;
        std::vector<Bytes> pieces;              // deflate, in offset order
        std::optional<Bytes> variant[2];        // lzma, by filter; none = did not shrink
        bool done = false;
    };
    std::vector<Slot> slots(inputs.size());
    for (const Task& t : tasks) {
        ++slots[t.file].pending;
        if (method != CompressionLzma) slots[t.file].pieces.emplace_back();
    }
    for (size_t f = 0; f < inputs.size(); ++f) slots[f].done = slots[f].pending == 0;
    std::vector<size_t> pieceIndex(tasks.size());
    for (size_t i = 0, f = SIZE_MAX, k = 0; i < tasks.size(); ++i) {
        k = tasks[i].file == f ? k + 1 : 0;
        f = tasks[i].file;
        pieceIndex[i] = k;
    }

    std::mutex lock;
    size_t nextOut = 0;
    // Hands on every finished file at the front of the order; `lock` is held.
    auto flush = [&] {
        for (; nextOut < inputs.size() && slots[nextOut].done; ++nextOut) {
            Slot& s = slots[nextOut];
            const Bytes& data = *inputs[nextOut];
            PackedFile result;
            if (method == CompressionLzma) {
                // The filter must earn its place: on a tie the plain stream wins.
                int best = s.variant[1] && (!s.variant[0] || s.variant[1]->size() < s.variant[0]->size()) ? 1 : 0;
                if (s.variant[best]) result = {std::move(*s.variant[best]), CompressionLzma, static_cast<uint8_t>(best ? FilterX86 : FilterNone)};
            } else if (!data.empty()) {
                size_t total = 0;
                for (const Bytes& p : s.pieces) total += p.size();
                if (total < data.size()) {
                    result.method = CompressionDeflate;
                    result.bytes.reserve(total);
                    for (const Bytes& p : s.pieces) result.bytes.insert(result.bytes.end(), p.begin(), p.end());
                }
            }
            if (result.method == CompressionStored) result.bytes = data;  // packing did not shrink it
            s = Slot{};
            take(nextOut, std::move(result));
        }
    };
    {
        std::lock_guard<std::mutex> g(lock);
        flush();
    }
    ParallelFor(order.size(), threads, [&](size_t k) {
        size_t i = order[k];
        const Task& t = tasks[i];
        const Bytes& data = *inputs[t.file];
        std::optional<Bytes> lzma;
        Bytes deflated;
        if (method == CompressionLzma) {
            if (t.filter == FilterX86) {
                Bytes filtered = data;
                X86Filter(filtered.data(), static_cast<uint32_t>(filtered.size()), 0, X86Encode);
                lzma = LzmaPack(filtered.data(), filtered.size(), data.size());
            } else {
                lzma = LzmaPack(data.data(), data.size(), data.size());
            }
        } else {
            deflated = DeflatePiece(data.data(), t.offset, t.length, t.last);
        }
        if (onPacked) onPacked(t.filter == FilterNone ? t.length : 0);
        std::lock_guard<std::mutex> g(lock);
        Slot& s = slots[t.file];
        if (method == CompressionLzma) s.variant[t.filter == FilterX86] = std::move(lzma);
        else s.pieces[pieceIndex[i]] = std::move(deflated);
        s.done = --s.pending == 0;
        flush();
    });
}

}  // namespace varnel::builder
