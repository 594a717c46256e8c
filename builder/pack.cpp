#include "builder/pack.h"

#include <zlib.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "builder/host.h"
#include "format/byte_order.h"
#include "format/lzma_packer.h"
#include "format/pe_image.h"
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
    // Level 9 but for the longest chain of matches looked at, 1024 instead of 4096: a quarter
    // less time for 0.01% more bytes (measured on DLLs, fonts and documentation).
    deflateTune(&z, 32, 258, 258, 1024);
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

// A unit of work: a deflate piece of a file, or a whole file packed with LZMA.
struct Task {
    size_t file, offset, length;
    bool last;  // deflate: the file's last piece
};

// Deflate: files of 2 MiB and more are cut into 1 MiB pieces packed at once, each primed with the
// 32 KiB before it, so one big file does not hold up the build; the joined stream is as small as
// a whole one (measured: within 0.05%). LZMA streams cannot be joined, so a file is one task.
std::vector<Task> CutTasks(const std::vector<const Bytes*>& inputs, uint8_t method) {
    std::vector<Task> tasks;
    for (size_t f = 0; f < inputs.size(); ++f) {
        size_t size = inputs[f]->size();
        if (size == 0) continue;  // stored: nothing to pack
        if (method == CompressionLzma || size < 2 * ChunkSize) {
            tasks.push_back({f, 0, size, true});
        } else {
            for (size_t off = 0; off < size; off += ChunkSize) {
                size_t len = std::min(ChunkSize, size - off);
                tasks.push_back({f, off, len, off + len == size});
            }
        }
    }
    return tasks;
}

// Tasks run side by side only while the sum of what their encoders use stays within the budget
// (one runs alone whatever it needs), so that the builder's memory does not grow with the number
// of cores. LZMA's binary tree takes some ten times the dictionary.
constexpr uint64_t EncoderBudget = 96u << 20;

// LZMA's dictionary for a file of `size` bytes: files up to 2 MiB get one that holds them whole;
// a larger file a quarter of its size, at least 2 MiB, so that some four DLLs of 2 to 8 MiB pack
// side by side within the budget (measured on DLLs of 2 to 4 MiB: 0.15% larger than with one
// dictionary for the whole file, and a build under load 15% faster).
uint32_t DictionaryFor(size_t size) {
    constexpr size_t Least = 2u << 20;
    return size <= Least ? LzmaMaxDictionary : static_cast<uint32_t>(std::clamp<size_t>(size / 4, Least, LzmaMaxDictionary));
}

uint64_t TaskMemory(const Task& t, uint8_t method) {
    if (method != CompressionLzma) return 0;  // deflate: some 400 KiB a piece
    return LzmaPackMemory(t.length, {.dictionary = DictionaryFor(t.length)});
}

bool StartsWith(const Bytes& d, std::string_view magic) {
    return d.size() >= magic.size() && std::equal(magic.begin(), magic.end(), d.begin(), [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

// Packed already (gzip, zip, PNG, JPEG, xz, bzip2, 7z, cabinet, zstd): LZMA rarely gains on it.
bool IsPackedData(const Bytes& d) {
    using namespace std::string_view_literals;
    for (std::string_view magic : {"\x1F\x8B"sv, "PK\x03\x04"sv, "\x89PNG"sv, "\xFF\xD8\xFF"sv, "\xFD" "7zXZ"sv, "BZh"sv,
                                   "7z\xBC\xAF\x27\x1C"sv, "MSCF"sv, "\x28\xB5\x2F\xFD"sv})
        if (StartsWith(d, magic)) return true;
    return false;
}

// TrueType and OpenType fonts and collections.
bool IsFont(const Bytes& d) {
    using namespace std::string_view_literals;
    return StartsWith(d, "\0\x01\0\0"sv) || StartsWith(d, "OTTO"sv) || StartsWith(d, "true"sv) || StartsWith(d, "ttcf"sv);
}

// Text, told by its first 4 KiB: no control characters but tabs, line and page breaks.
bool IsText(const Bytes& d) {
    size_t n = std::min<size_t>(d.size(), 4096);
    return std::all_of(d.begin(), d.begin() + static_cast<ptrdiff_t>(n), [](uint8_t c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f'; });
}

// Code, told by its calls: near CALLs whose target lies inside the file, at least one in 8 KiB.
// Images with so little code (forwarders, resources) pack as well or a few bytes smaller without
// the filter. In random bytes such a call turns up once in 2^40 / size bytes: far fewer.
bool HasCode(const Bytes& d) {
    uint64_t calls = 0;
    for (size_t i = 0; i + 5 <= d.size(); ++i) {
        if (d[i] != 0xE8) continue;
        int64_t target = static_cast<int64_t>(i + 5) + static_cast<int32_t>(ReadU32(d.data() + i + 1));
        if (target >= 0 && target < static_cast<int64_t>(d.size())) ++calls, i += 4;
    }
    return calls * 8192 >= d.size();
}

}  // namespace

// Tried in place, since filtering again what unfiltered to the file gives the same bytes.
Bytes FilteredForPacking(const Bytes& data) {
    Bytes filtered = data;
    const auto size = static_cast<uint32_t>(filtered.size());
    X86Filter(filtered.data(), size, 0, X86Encode);
    X86Filter(filtered.data(), size, 0, X86Decode);
    if (filtered != data) return {};
    X86Filter(filtered.data(), size, 0, X86Encode);
    return filtered;
}

PackPlan PlanPacking(const Bytes& d) {
    // LZMA's models fitted to each kind (measured on Windows DLLs, fonts and documentation: 0.4
    // to 1% smaller than with LZMA's defaults): code has no alignment and few literal contexts
    // worth learning; fonts are tables of 16-bit numbers; text is unaligned, and a short one
    // packs smaller with fewer literal contexts to learn.
    PackPlan plan;
    if (IsX86Image(d)) {
        plan.filter = HasCode(d) ? uint8_t{FilterX86} : uint8_t{FilterNone};
        plan.model.lc = 1, plan.model.pb = 0;
    } else if (IsPackedData(d)) {
        plan.pretest = true;
    } else if (IsFont(d)) {
        plan.model.lc = 1, plan.model.pb = 1;
    } else if (IsText(d)) {
        plan.model.lc = d.size() < 32768 ? 1 : 3, plan.model.pb = 0;
    }
    plan.model.dictionary = DictionaryFor(d.size());
    return plan;
}

bool IsX86Image(const Bytes& d) {
    PeImage image;
    return ReadPeFileHeader(d.data(), d.size(), &image) == PeRead && image.machine == PeMachineI386;
}

PackedSpool::PackedSpool(std::filesystem::path path) : path_(std::move(path)) {
    file_.open(path_, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!file_) throw std::runtime_error("cannot create " + Utf8Of(path_));
}

PackedSpool::~PackedSpool() {
    file_.close();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

void PackedSpool::Append(const Bytes& bytes) {
    file_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file_) throw std::runtime_error("cannot write " + Utf8Of(path_) + " (disk full?)");
    size_ += bytes.size();
}

void PackedSpool::CopyTo(std::ostream& out, uint64_t from, uint64_t count) {
    file_.flush();
    file_.seekg(static_cast<std::streamoff>(from));
    std::vector<char> buffer(1u << 20);
    while (count) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
        if (!file_.read(buffer.data(), static_cast<std::streamsize>(n))) throw std::runtime_error("cannot read " + Utf8Of(path_));
        out.write(buffer.data(), static_cast<std::streamsize>(n));
        count -= n;
    }
    file_.clear();
    file_.seekp(0, std::ios::end);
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


namespace {

// Each file's plan, from its own bytes; where the filter is used, the input is filtered in place,
// and unfiltered again should it be stored. Deflate goes without the filter: it would pack DLLs
// 0.7% smaller, but unfiltering slows a deflate setup's install by 5 to 15%.
std::vector<PackPlan> PlanFiles(const std::vector<Bytes*>& inputs, uint8_t method, unsigned threads) {
    std::vector<PackPlan> plans(inputs.size());
    if (method == CompressionLzma) ParallelFor(inputs.size(), threads, [&](size_t f) {
        plans[f] = PlanPacking(*inputs[f]);
        if (plans[f].filter != FilterX86) return;
        Bytes filtered = FilteredForPacking(*inputs[f]);
        if (filtered.empty()) plans[f].filter = FilterNone;
        else inputs[f]->swap(filtered);
    });
    return plans;
}

// What one task made: an LZMA stream (none: it did not shrink) or a deflate piece.
struct TaskOutput {
    std::optional<Bytes> lzma;
    Bytes deflated;
};

// One task's packing, on its own: no lock is held.
TaskOutput PackTask(const Task& t, const Bytes& data, const PackPlan& plan, uint8_t method) {
    TaskOutput out;
    if (method == CompressionLzma) {
        if (!plan.pretest || LzmaPack(data.data(), data.size(), data.size(), {.quick = true}))
            out.lzma = LzmaPack(data.data(), data.size(), data.size(), plan.model);
    } else {
        out.deflated = DeflatePiece(data.data(), t.offset, t.length, t.last);
    }
    return out;
}

// The file's result from its tasks' output: the packed bytes, or the input itself where packing
// did not shrink it (unfiltered again). The input is left empty.
PackedFile AssembleFile(Bytes& data, const PackPlan& plan, uint8_t method, std::optional<Bytes>& lzma, const std::vector<Bytes>& pieces) {
    PackedFile result;
    if (method == CompressionLzma) {
        if (lzma) result = {std::move(*lzma), CompressionLzma, plan.filter};
    } else if (!data.empty()) {
        size_t total = 0;
        for (const Bytes& p : pieces) total += p.size();
        if (total < data.size()) {
            result = {{}, CompressionDeflate, plan.filter};
            result.bytes.reserve(total);
            for (const Bytes& p : pieces) result.bytes.insert(result.bytes.end(), p.begin(), p.end());
        }
    }
    if (result.method == CompressionStored) {
        if (plan.filter == FilterX86) X86Filter(data.data(), static_cast<uint32_t>(data.size()), 0, X86Decode);
        result.bytes = std::move(data);
    }
    Bytes().swap(data);
    return result;
}

// One run of PackFiles: the tasks waiting, each file's progress, and the workers' shared state,
// all guarded by `lock`.
class PackRun {
public:
    PackRun(const std::vector<Bytes*>& inputs, uint8_t method, std::vector<PackPlan> plans, const std::function<void(uint64_t)>& onPacked,
            const std::function<void(size_t, PackedFile&&)>& take)
        : inputs_(inputs), method_(method), plans_(std::move(plans)), onPacked_(onPacked), take_(take) {
        std::vector<const Bytes*> view(inputs.begin(), inputs.end());
        tasks_ = CutTasks(view, method);
        // Bigger tasks start first to keep the cores busy.
        waiting_.resize(tasks_.size());
        std::iota(waiting_.begin(), waiting_.end(), 0);
        std::stable_sort(waiting_.begin(), waiting_.end(), [&](size_t a, size_t b) { return tasks_[a].length > tasks_[b].length; });
        slots_.resize(inputs.size());
        pieceIndex_.resize(tasks_.size());
        for (size_t i = 0; i < tasks_.size(); ++i) {
            Slot& s = slots_[tasks_[i].file];
            ++s.pending;
            if (method != CompressionLzma) pieceIndex_[i] = s.pieces.size(), s.pieces.emplace_back();
        }
    }

    size_t TaskCount() const { return tasks_.size(); }

    // Hands on the empty files (stored) at the front of the order, before the workers start.
    void Start() {
        std::lock_guard<std::mutex> g(lock_);
        for (size_t f = 0; f < inputs_.size(); ++f)
            if (slots_[f].pending == 0) Finish(f);
        Flush();
    }

    // A worker: picks tasks and packs them until none is left or one has failed.
    void Work() {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            std::optional<size_t> picked = Pick(g);
            if (!picked) return;
            const size_t i = *picked;
            const Task& t = tasks_[i];
            const uint64_t memory = TaskMemory(t, method_);
            memoryUsed_ += memory;
            const Bytes& data = *inputs_[t.file];
            g.unlock();
            TaskOutput out;
            std::exception_ptr fault;
            try {
                out = PackTask(t, data, plans_[t.file], method_);
                if (onPacked_) onPacked_(t.length);
            } catch (...) {
                fault = std::current_exception();
            }
            g.lock();
            memoryUsed_ -= memory;
            changed_.notify_all();
            if (fault) {
                if (!failure_) failure_ = fault;
                return;
            }
            Slot& s = slots_[t.file];
            if (method_ == CompressionLzma) s.lzma = std::move(out.lzma);
            else s.pieces[pieceIndex_[i]] = std::move(out.deflated);
            if (--s.pending == 0) Finish(t.file);
            try {
                Flush();
            } catch (...) {
                if (!failure_) failure_ = std::current_exception();
                changed_.notify_all();
                return;
            }
        }
    }

    void RethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // Per file: the tasks still running, what they have made so far, and the result once whole.
    struct Slot {
        size_t pending = 0;
        std::vector<Bytes> pieces;        // deflate, in offset order
        std::optional<Bytes> lzma;        // none: did not shrink
        std::optional<PackedFile> result;
    };

    // The next task to run, taken off the waiting list, once the memory left allows it: a task
    // that does not fit lets smaller ones pass. None when all are taken or one has failed.
    std::optional<size_t> Pick(std::unique_lock<std::mutex>& g) {
        size_t pick = waiting_.size();
        changed_.wait(g, [&] {
            if (failure_ || waiting_.empty()) return true;
            for (pick = 0; pick < waiting_.size(); ++pick)
                if (memoryUsed_ == 0 || memoryUsed_ + TaskMemory(tasks_[waiting_[pick]], method_) <= EncoderBudget) return true;
            return false;
        });
        if (failure_ || waiting_.empty()) return std::nullopt;
        const size_t i = waiting_[pick];
        waiting_.erase(waiting_.begin() + static_cast<ptrdiff_t>(pick));
        return i;
    }

    // The file's result from its tasks' work; its input is released. `lock_` is held.
    void Finish(size_t f) {
        Slot& s = slots_[f];
        PackedFile result = AssembleFile(*inputs_[f], plans_[f], method_, s.lzma, s.pieces);
        s = Slot{};
        s.result = std::move(result);
    }

    // Hands on every finished file at the front of the order. `lock_` is held.
    void Flush() {
        for (; nextOut_ < inputs_.size() && slots_[nextOut_].result; ++nextOut_) {
            take_(nextOut_, std::move(*slots_[nextOut_].result));
            slots_[nextOut_].result.reset();
        }
    }

    const std::vector<Bytes*>& inputs_;
    const uint8_t method_;
    const std::vector<PackPlan> plans_;
    const std::function<void(uint64_t)>& onPacked_;
    const std::function<void(size_t, PackedFile&&)>& take_;
    std::vector<Task> tasks_;
    std::vector<size_t> waiting_;     // task numbers, bigger first
    std::vector<Slot> slots_;
    std::vector<size_t> pieceIndex_;  // task number -> its piece in its file's slot
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t memoryUsed_ = 0;
    size_t nextOut_ = 0;
    std::exception_ptr failure_;
};

}  // namespace

void PackFiles(const std::vector<Bytes*>& inputs, uint8_t method, unsigned threads, const std::function<void(uint64_t)>& onPacked,
               const std::function<void(size_t, PackedFile&&)>& take) {
#ifdef __GLIBC__
    // glibc raises its mmap threshold to the size of every large block freed, after which the
    // encoders' tens of megabytes come from the heaps of the threads and stay there: a fixed
    // threshold gives each one back when its file is packed.
    static const bool fixed = mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    (void)fixed;
#endif
    PackRun run(inputs, method, PlanFiles(inputs, method, threads), onPacked, take);
    run.Start();
    std::vector<std::thread> pool;
    for (unsigned n = 0; n < std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(std::max<size_t>(run.TaskCount(), 1)))); ++n)
        pool.emplace_back([&run] { run.Work(); });
    for (auto& th : pool) th.join();
    run.RethrowFailure();
}

}  // namespace varnel::builder
