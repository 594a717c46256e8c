#include "builder/pack.h"

#include <zlib.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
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
#include "format/checksum.h"
#include "format/lzma_packer.h"
#include "format/pe_image.h"
#include "format/x86_filter.h"

namespace varnel::builder {

namespace {

#ifdef __GLIBC__
// glibc raises its mmap threshold to the size of every large block freed, after which the
// encoders' tens of megabytes and the readers' pieces come from the heaps of the threads and stay
// there: a threshold fixed from the start gives each one back when its file is packed or looked
// at.
[[maybe_unused]] const bool FixedMmapThreshold = mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif

// Deflate's pieces, and the unit in which a large file is read.
constexpr size_t PieceSize = 1u << 20;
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

// Deflate: files of 2 MiB and more are cut into 1 MiB pieces packed at once, each primed with the
// 32 KiB before it, so one big file does not hold up the build; the joined stream is as small as
// a whole one (measured: within 0.05%). They are read piece by piece, each piece queued for any
// thread. LZMA streams cannot be joined: a file is packed by one thread, from memory up to
// 8 MiB, and a larger one as the encoder reads it.
constexpr uint64_t DeflatePiecesFrom = 2 * PieceSize;
constexpr uint64_t LzmaFromMemoryUpTo = 8u << 20;

// Files are packed side by side only while the memory they hold and their encoders use stays
// within the budget (one runs alone whatever it needs), so that the builder's memory depends
// neither on the number of cores nor on the size of the product. LZMA's binary tree takes some
// ten times the dictionary.
constexpr uint64_t DeflateBudget = 48u << 20;
constexpr uint64_t LzmaBudget = 128u << 20;

// LZMA's dictionary for a file of `size` bytes: files up to 2 MiB get one that holds them whole;
// a larger file a quarter of its size, at least 2 MiB, so that some four DLLs of 2 to 8 MiB pack
// side by side within the budget (measured on DLLs of 2 to 4 MiB: 0.15% larger than with one
// dictionary for the whole file, and a build under load 15% faster).
uint32_t DictionaryFor(uint64_t size) {
    constexpr uint64_t Least = 2u << 20;
    return size <= Least ? LzmaMaxDictionary : static_cast<uint32_t>(std::clamp<uint64_t>(size / 4, Least, LzmaMaxDictionary));
}

bool StartsWith(const uint8_t* d, size_t size, std::string_view magic) {
    return size >= magic.size() && std::equal(magic.begin(), magic.end(), d, [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

// Packed already (gzip, zip, PNG, JPEG, xz, bzip2, 7z, cabinet, zstd): LZMA rarely gains on it.
bool IsPackedData(const uint8_t* d, size_t size) {
    using namespace std::string_view_literals;
    for (std::string_view magic : {"\x1F\x8B"sv, "PK\x03\x04"sv, "\x89PNG"sv, "\xFF\xD8\xFF"sv, "\xFD" "7zXZ"sv, "BZh"sv,
                                   "7z\xBC\xAF\x27\x1C"sv, "MSCF"sv, "\x28\xB5\x2F\xFD"sv})
        if (StartsWith(d, size, magic)) return true;
    return false;
}

// TrueType and OpenType fonts and collections.
bool IsFont(const uint8_t* d, size_t size) {
    using namespace std::string_view_literals;
    return StartsWith(d, size, "\0\x01\0\0"sv) || StartsWith(d, size, "OTTO"sv) || StartsWith(d, size, "true"sv) || StartsWith(d, size, "ttcf"sv);
}

// Text, told by its first 4 KiB: no control characters but tabs, line and page breaks.
bool IsText(const uint8_t* d, size_t size) {
    return std::all_of(d, d + std::min<size_t>(size, 4096), [](uint8_t c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f'; });
}

bool IsX86Image(const uint8_t* d, size_t size) {
    PeImage image;
    return ReadPeFileHeader(d, size, &image) == PeRead && image.machine == PeMachineI386;
}

// Code, told by its calls: near CALLs whose target lies inside the file, at least one in 8 KiB.
// Images with so little code (forwarders, resources) pack as well or a few bytes smaller without
// the filter. In random bytes such a call turns up once in 2^40 / size bytes: far fewer. Counted
// over the file fed in pieces in order.
class CallCount {
  public:
    explicit CallCount(uint64_t size) : size_(size) {}
    void Feed(const uint8_t* data, size_t size) {
        held_.insert(held_.end(), data, data + size);
        size_t i = skip_;
        for (; i + 5 <= held_.size(); ++i) {
            if (held_[i] != 0xE8) continue;
            int64_t target = static_cast<int64_t>(at_ + i + 5) + static_cast<int32_t>(ReadU32(held_.data() + i + 1));
            if (target >= 0 && static_cast<uint64_t>(target) < size_) ++calls_, i += 4;
        }
        // The last bytes wait for the next piece: a call may begin among them.
        const size_t kept = i < held_.size() ? i : held_.size();
        skip_ = i - kept;
        at_ += kept;
        held_.erase(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(kept));
    }
    bool HasCode() const { return calls_ * 8192 >= size_; }

  private:
    uint64_t size_, at_ = 0, calls_ = 0;
    size_t skip_ = 0;
    Bytes held_;
};

bool HasCode(const Bytes& d) {
    CallCount count(d.size());
    count.Feed(d.data(), d.size());
    return count.HasCode();
}

// The x86 filter over a file fed in pieces in order: what it hands on is final, the few bytes at
// the end of a piece wait for the next (format/x86_filter.h); Finish hands them on as they are.
class X86Pieces {
  public:
    explicit X86Pieces(X86FilterDirection direction) : direction_(direction) {}
    void Feed(const uint8_t* data, size_t size, Bytes& out) {
        held_.insert(held_.end(), data, data + size);
        uint32_t done = X86Filter(held_.data(), static_cast<uint32_t>(held_.size()), position_, direction_);
        out.insert(out.end(), held_.begin(), held_.begin() + done);
        held_.erase(held_.begin(), held_.begin() + done);
        position_ += done;
    }
    void Finish(Bytes& out) {
        out.insert(out.end(), held_.begin(), held_.end());
        held_.clear();
    }

  private:
    X86FilterDirection direction_;
    uint32_t position_ = 0;
    Bytes held_;
};

// The filtered form of `data`, or nothing where unfiltering would not give `data` back
// (format/x86_filter.h). Tried in place, since filtering again what unfiltered to the file gives
// the same bytes.
Bytes FilteredForPacking(const Bytes& data) {
    Bytes filtered = data;
    const auto size = static_cast<uint32_t>(filtered.size());
    X86Filter(filtered.data(), size, 0, X86Encode);
    X86Filter(filtered.data(), size, 0, X86Decode);
    if (filtered != data) return {};
    X86Filter(filtered.data(), size, 0, X86Encode);
    return filtered;
}

// Whether unfiltering the filtered file gives it back, checked over the file fed in pieces.
class X86RoundTrip {
  public:
    void Feed(const uint8_t* data, size_t size) {
        original_.insert(original_.end(), data, data + size);
        filtered_.clear();
        encode_.Feed(data, size, filtered_);
        decode_.Feed(filtered_.data(), filtered_.size(), back_);
        Compare();
    }
    bool Holds() {
        filtered_.clear();
        encode_.Finish(filtered_);
        decode_.Feed(filtered_.data(), filtered_.size(), back_);
        decode_.Finish(back_);
        Compare();
        return same_ && original_.empty();
    }

  private:
    void Compare() {
        const size_t n = std::min(back_.size(), original_.size());
        same_ = same_ && std::equal(back_.begin(), back_.begin() + static_cast<ptrdiff_t>(n), original_.begin());
        back_.erase(back_.begin(), back_.begin() + static_cast<ptrdiff_t>(n));
        original_.erase(original_.begin(), original_.begin() + static_cast<ptrdiff_t>(n));
    }
    X86Pieces encode_{X86Encode}, decode_{X86Decode};
    Bytes original_, filtered_, back_;
    bool same_ = true;
};

// A source read from its start, its checksum summed on the way. Each Read but the last asks for
// a multiple of 4 bytes (the checksum's word grid restarts with each piece). A file is opened
// again for each reading, and refused once it no longer holds the size it had when the build
// looked at it.
class SourceReader {
  public:
    explicit SourceReader(const PackSource& s) : source_(s), left_(s.size) {
        if (s.bytes) return;
        std::error_code ec;
        if (std::filesystem::file_size(s.path, ec) != s.size || ec) Changed();
        file_.open(s.path, std::ios::binary);
        if (!file_) throw std::runtime_error("cannot open " + Utf8Of(s.path));
    }
    // Fills `into` with the next bytes, up to `room` of them; fewer only at the end.
    size_t Read(uint8_t* into, size_t room) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(room, left_));
        if (source_.bytes) {
            std::memcpy(into, source_.bytes->data() + (source_.size - left_), n);
        } else if (n && !file_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(n))) {
            Changed();
        }
        checksum_ = ChecksumBlock(into, static_cast<uint32_t>(n), checksum_);
        left_ -= n;
        return n;
    }
    Bytes ReadAll() {
        Bytes data(static_cast<size_t>(left_));
        Read(data.data(), data.size());
        return data;
    }
    uint32_t Checksum() const { return checksum_; }
    // After a second reading: the bytes must be those of the first.
    void ExpectChecksum(uint32_t first) const {
        if (checksum_ != first) Changed();
    }

  private:
    [[noreturn]] void Changed() const { throw std::runtime_error(Utf8Of(source_.path) + " changed while the setup was built"); }
    const PackSource& source_;
    std::ifstream file_;
    uint64_t left_;
    uint32_t checksum_ = 0;
};

// Puts a file's own bytes into the spool as it is read.
void StoreFile(const PackSource& source, size_t file, PackedSpool& spool, uint32_t checksum) {
    SourceReader reader(source);
    Bytes piece(PieceSize);
    for (size_t part = 0;; ++part) {
        size_t n = reader.Read(piece.data(), piece.size());
        if (!n) break;
        spool.Put(file, part, piece.data(), n);
    }
    reader.ExpectChecksum(checksum);
}

}  // namespace

PackPlan PlanPacking(const uint8_t* d, size_t headSize, uint64_t size, bool hasCode) {
    // LZMA's models fitted to each kind (measured on Windows DLLs, fonts and documentation: 0.4
    // to 1% smaller than with LZMA's defaults): code has no alignment and few literal contexts
    // worth learning; fonts are tables of 16-bit numbers; text is unaligned, and a short one
    // packs smaller with fewer literal contexts to learn.
    PackPlan plan;
    if (IsX86Image(d, headSize)) {
        plan.filter = hasCode ? uint8_t{FilterX86} : uint8_t{FilterNone};
        plan.model.lc = 1, plan.model.pb = 0;
    } else if (IsPackedData(d, headSize)) {
        plan.pretest = true;
    } else if (IsFont(d, headSize)) {
        plan.model.lc = 1, plan.model.pb = 1;
    } else if (IsText(d, headSize)) {
        plan.model.lc = size < 32768 ? 1 : 3, plan.model.pb = 0;
    }
    plan.model.dictionary = DictionaryFor(size);
    return plan;
}

PackPlan PlanPacking(const Bytes& d) { return PlanPacking(d.data(), d.size(), d.size(), IsX86Image(d) && HasCode(d)); }

bool IsX86Image(const Bytes& d) { return IsX86Image(d.data(), d.size()); }

SourceLook LookAtSource(const PackSource& source) {
    SourceLook look;
    Bytes piece(PieceSize), head;
    CallCount calls(source.size);
    X86RoundTrip roundTrip;
    SourceReader reader(source);
    for (size_t n; (n = reader.Read(piece.data(), piece.size())) != 0;) {
        if (head.empty()) {
            head.assign(piece.begin(), piece.begin() + static_cast<ptrdiff_t>(n));
            look.image = IsX86Image(head.data(), head.size());
        }
        if (!look.image) continue;
        calls.Feed(piece.data(), n);
        roundTrip.Feed(piece.data(), n);
    }
    look.checksum = reader.Checksum();
    look.plan = PlanPacking(head.data(), head.size(), source.size, calls.HasCode());
    if (look.plan.filter == FilterX86 && !roundTrip.Holds()) look.plan.filter = FilterNone;
    return look;
}

struct SourceStream::State {
    State(const PackSource& source, uint8_t filter) : reader(source), filter(filter) {}
    SourceReader reader;
    const uint8_t filter;
    X86Pieces filtering{X86Encode};
    Bytes raw = Bytes(PieceSize), ready;
    size_t readyAt = 0;
    bool ended = false;
};

SourceStream::SourceStream(const PackSource& source, uint8_t filter) : state_(std::make_unique<State>(source, filter)) {}

SourceStream::~SourceStream() = default;

size_t SourceStream::Read(uint8_t* into, size_t room) {
    State& s = *state_;
    size_t given = 0;
    while (given < room) {
        if (s.readyAt == s.ready.size()) {
            if (s.ended) break;
            s.ready.clear(), s.readyAt = 0;
            const size_t n = s.reader.Read(s.raw.data(), s.raw.size());
            s.ended = n == 0;
            if (s.filter != FilterX86) s.ready.assign(s.raw.begin(), s.raw.begin() + static_cast<ptrdiff_t>(n));
            else if (n) s.filtering.Feed(s.raw.data(), n, s.ready);
            else s.filtering.Finish(s.ready);
            continue;
        }
        const size_t k = std::min(room - given, s.ready.size() - s.readyAt);
        std::memcpy(into + given, s.ready.data() + s.readyAt, k);
        given += k, s.readyAt += k;
    }
    return given;
}

void SourceStream::ExpectChecksum(uint32_t checksum) const { state_->reader.ExpectChecksum(checksum); }

uint32_t ChecksumOfFile(const std::filesystem::path& file, uint64_t size) {
    PackSource source{file, nullptr, size};
    SourceReader reader(source);
    Bytes piece(PieceSize);
    while (reader.Read(piece.data(), piece.size())) {
    }
    return reader.Checksum();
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

void PackedSpool::Put(size_t file, size_t part, const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> g(lock_);
    file_.seekp(static_cast<std::streamoff>(end_));
    file_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file_) throw std::runtime_error("cannot write " + Utf8Of(path_) + " (disk full?)");
    if (parts_.size() <= file) parts_.resize(file + 1);
    parts_[file][part] = {end_, size};
    end_ += size;
    size_ += size;
}

void PackedSpool::Discard(size_t file) {
    std::lock_guard<std::mutex> g(lock_);
    if (file >= parts_.size()) return;
    for (const auto& [part, segment] : parts_[file]) size_ -= segment.size;
    parts_[file].clear();
}

uint64_t PackedSpool::Size() const {
    std::lock_guard<std::mutex> g(lock_);
    return size_;
}

void PackedSpool::CopyTo(std::ostream& out, uint64_t from, uint64_t count) {
    std::lock_guard<std::mutex> g(lock_);
    if (runs_.empty()) {
        uint64_t start = 0;
        for (const auto& parts : parts_)
            for (const auto& [part, segment] : parts) {
                runs_.push_back({start, segment});
                start += segment.size;
            }
    }
    file_.flush();
    auto run = std::upper_bound(runs_.begin(), runs_.end(), from, [](uint64_t at, const Run& r) { return at < r.start; });
    std::vector<char> buffer(PieceSize);
    while (count) {
        if (run == runs_.begin()) throw std::runtime_error("cannot read " + Utf8Of(path_));
        const Run& r = *(run - 1);
        const uint64_t skip = from - r.start;
        if (skip >= r.segment.size) {
            if (run == runs_.end()) throw std::runtime_error("cannot read " + Utf8Of(path_));
            ++run;
            continue;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>({count, r.segment.size - skip, buffer.size()}));
        file_.seekg(static_cast<std::streamoff>(r.segment.at + skip));
        if (!file_.read(buffer.data(), static_cast<std::streamsize>(n))) throw std::runtime_error("cannot read " + Utf8Of(path_));
        out.write(buffer.data(), static_cast<std::streamsize>(n));
        from += n, count -= n;
    }
    file_.clear();
}

MemoryBudget::Hold::Hold(MemoryBudget& budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {
    std::unique_lock<std::mutex> g(budget.lock_);
    budget.changed_.wait(g, [&] { return budget.held_ == 0 || budget.held_ + bytes <= budget.limit_; });
    budget.held_ += bytes;
}

MemoryBudget::Hold::~Hold() {
    std::lock_guard<std::mutex> g(budget_.lock_);
    budget_.held_ -= bytes_;
    budget_.changed_.notify_all();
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

// What a deflate piece holds while it is packed: its input with the window before it, zlib's
// state and its output.
constexpr uint64_t PieceMemory = PieceSize + Window + (PieceSize + PieceSize / 8) + (400u << 10);

// One run of PackFiles. Workers start bigger files first, to keep the cores busy to the end (a
// file that does not fit the budget lets smaller ones pass), and take the deflate pieces that
// readers of large files queue before anything else. `lock_` guards the state below it.
class PackRun {
  public:
    PackRun(const std::vector<PackSource>& sources, uint8_t method, const std::function<void(uint64_t)>& onPacked, PackedSpool& spool)
        : sources_(sources), method_(method), budget_(method == CompressionLzma ? LzmaBudget : DeflateBudget), onPacked_(onPacked),
          spool_(spool), results_(sources.size()), order_(sources.size()), started_(sources.size()), pending_(sources.size()) {
        std::iota(order_.begin(), order_.end(), 0);
        std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return sources[a].size > sources[b].size; });
    }

    void Work() {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            if (failure_) return;
            if (!pieces_.empty()) {
                Piece piece = std::move(pieces_.front());
                pieces_.pop_front();
                g.unlock();
                Run([&] { PackPiece(std::move(piece)); });
                g.lock();
                used_ -= PieceMemory;
                changed_.notify_all();
                continue;
            }
            while (nextFile_ < order_.size() && started_[order_[nextFile_]]) ++nextFile_;
            // Done once every file is started and no reader may queue another piece.
            if (nextFile_ == order_.size() && readers_ == 0) return;
            std::optional<size_t> pick;
            for (size_t at = nextFile_; at < order_.size() && !pick; ++at)
                if (!started_[order_[at]] && (used_ == 0 || used_ + Need(order_[at]) <= budget_)) pick = order_[at];
            if (!pick) {
                changed_.wait(g);
                continue;
            }
            const size_t f = *pick;
            started_[f] = 1;
            const uint64_t need = Need(f);
            const bool reader = WayOf(f) == Way::Pieces;
            used_ += need, readers_ += reader;
            g.unlock();
            Run([&] { PackFile(f); });
            g.lock();
            used_ -= need, readers_ -= reader;
            changed_.notify_all();
        }
    }

    std::vector<PackedInfo> Results() {
        if (failure_) std::rethrow_exception(failure_);
        return std::move(results_);
    }

  private:
    enum class Way { Empty, FromMemory, Pieces, Streamed };

    // A deflate piece of a large file: `length` bytes after the `window` bytes before them.
    struct Piece {
        size_t file, index;
        Bytes data;
        size_t window;
        bool last;
    };

    Way WayOf(size_t f) const {
        const uint64_t size = sources_[f].size;
        if (size == 0) return Way::Empty;
        if (method_ == CompressionLzma) return size <= LzmaFromMemoryUpTo ? Way::FromMemory : Way::Streamed;
        return size < DeflatePiecesFrom ? Way::FromMemory : Way::Pieces;
    }

    // The memory a file holds while it is packed (its deflate pieces handed on take their own).
    uint64_t Need(size_t f) const {
        const uint64_t size = sources_[f].size;
        switch (WayOf(f)) {
            case Way::Empty: return 0;
            case Way::Pieces: return PieceMemory;
            case Way::FromMemory:
                // The input (twice where it is filtered) and the encoder with its output.
                if (method_ != CompressionLzma) return 2 * size + (400u << 10);
                return 2 * size + LzmaPackMemory(static_cast<size_t>(size), {.dictionary = DictionaryFor(size)});
            case Way::Streamed: {
                // No input and output held, but the encoder's own buffer of one and a half
                // dictionaries beside its tree.
                const uint32_t dictionary = DictionaryFor(size);
                return LzmaPackMemory(static_cast<size_t>(size), {.dictionary = dictionary}) - size / 2 + dictionary * 3ull / 2 + 4 * PieceSize;
            }
        }
        return 0;
    }

    // Runs `work`; its exception stops the run.
    template <class Fn>
    void Run(Fn work) {
        try {
            work();
        } catch (...) {
            std::lock_guard<std::mutex> g(lock_);
            if (!failure_) failure_ = std::current_exception();
            changed_.notify_all();
        }
    }

    bool Failed() {
        std::lock_guard<std::mutex> g(lock_);
        return failure_ != nullptr;
    }

    void Packed(uint64_t bytes) {
        if (onPacked_) onPacked_(bytes);
    }

    void PackFile(size_t f) {
        switch (WayOf(f)) {
            case Way::Empty: results_[f] = {}; break;
            case Way::FromMemory: PackFromMemory(f); break;
            case Way::Pieces: ReadPieces(f); break;
            case Way::Streamed: PackStreamed(f); break;
        }
    }

    // A file read whole and packed from memory; where the filter is used, a filtered copy of it
    // is packed, and a file that does not shrink is stored as read. Deflate goes without the filter: it would pack DLLs
    // 0.7% smaller, but unfiltering slows a deflate setup's install by 5 to 15%.
    void PackFromMemory(size_t f) {
        SourceReader reader(sources_[f]);
        Bytes data = reader.ReadAll();
        PackedInfo& info = results_[f];
        info = {reader.Checksum(), static_cast<uint32_t>(data.size()), CompressionStored, FilterNone};
        if (method_ == CompressionLzma) {
            PackPlan plan = PlanPacking(data);
            Bytes filtered;
            if (plan.filter == FilterX86) filtered = FilteredForPacking(data);
            if (filtered.empty()) plan.filter = FilterNone;
            const Bytes& input = plan.filter == FilterX86 ? filtered : data;
            std::optional<Bytes> packed;
            if (!plan.pretest || LzmaPack(input.data(), input.size(), input.size(), {.quick = true}))
                packed = LzmaPack(input.data(), input.size(), input.size(), plan.model);
            if (packed) {
                info = {info.checksum, static_cast<uint32_t>(packed->size()), CompressionLzma, plan.filter};
                spool_.Put(f, 0, packed->data(), packed->size());
            }
        } else {
            Bytes packed = DeflatePiece(data.data(), 0, data.size(), true);
            if (packed.size() < data.size()) {
                info = {info.checksum, static_cast<uint32_t>(packed.size()), CompressionDeflate, FilterNone};
                spool_.Put(f, 0, packed.data(), packed.size());
            }
        }
        if (info.method == CompressionStored) spool_.Put(f, 0, data.data(), data.size());
        Packed(data.size());
    }

    // A large file for deflate, read piece by piece: each piece waits for a thread while the
    // budget allows, else it is packed here. The last to finish of the reading and the pieces
    // finishes the file.
    void ReadPieces(size_t f) {
        const uint64_t size = sources_[f].size;
        {
            std::lock_guard<std::mutex> g(lock_);
            pending_[f] = {static_cast<size_t>((size + PieceSize - 1) / PieceSize) + 1, 0, 0};
        }
        SourceReader reader(sources_[f]);
        Bytes tail;  // the window before the next piece
        for (size_t index = 0; !Failed(); ++index) {
            Piece piece{f, index, tail, tail.size(), false};
            piece.data.resize(tail.size() + PieceSize);
            const size_t n = reader.Read(piece.data.data() + piece.window, PieceSize);
            if (!n) break;
            piece.data.resize(piece.window + n);
            piece.last = index * PieceSize + n == size;
            const size_t keep = std::min(piece.data.size(), Window);
            tail.assign(piece.data.end() - static_cast<ptrdiff_t>(keep), piece.data.end());
            std::unique_lock<std::mutex> g(lock_);
            if (used_ + PieceMemory <= budget_) {
                used_ += PieceMemory;
                pieces_.push_back(std::move(piece));
                changed_.notify_one();
                continue;
            }
            g.unlock();
            PackPiece(std::move(piece));
        }
        std::unique_lock<std::mutex> g(lock_);
        pending_[f].checksum = reader.Checksum();
        if (--pending_[f].count == 0) {
            g.unlock();
            FinishPieces(f);
        }
    }

    void PackPiece(Piece piece) {
        const size_t length = piece.data.size() - piece.window;
        Bytes packed = DeflatePiece(piece.data.data(), piece.window, length, piece.last);
        spool_.Put(piece.file, piece.index, packed.data(), packed.size());
        Packed(length);
        std::unique_lock<std::mutex> g(lock_);
        Pending& p = pending_[piece.file];
        p.packed += packed.size();
        if (--p.count == 0) {
            g.unlock();
            FinishPieces(piece.file);
        }
    }

    // A file of pieces, all in the spool: deflated, or stored where that is not shorter.
    void FinishPieces(size_t f) {
        if (Failed()) return;
        const Pending p = [&] {
            std::lock_guard<std::mutex> g(lock_);
            return pending_[f];
        }();
        if (p.packed < sources_[f].size) {
            results_[f] = {p.checksum, static_cast<uint32_t>(p.packed), CompressionDeflate, FilterNone};
            return;
        }
        spool_.Discard(f);
        StoreFile(sources_[f], f, spool_, p.checksum);
        results_[f] = {p.checksum, static_cast<uint32_t>(sources_[f].size), CompressionStored, FilterNone};
    }

    // A large file for LZMA: read once for its plan and checksum, then again as the encoder takes
    // it, its packed bytes put into the spool as they come; stored where that is not shorter.
    void PackStreamed(size_t f) {
        const PackSource& source = sources_[f];
        const SourceLook look = LookAtSource(source);
        const PackPlan& plan = look.plan;
        const uint32_t checksum = look.checksum;
        const bool worth = !plan.pretest || Encode(f, plan.filter, {.quick = true}, checksum, false);
        const std::optional<uint64_t> packed = worth ? Encode(f, plan.filter, plan.model, checksum, true) : std::nullopt;
        if (packed) {
            results_[f] = {checksum, static_cast<uint32_t>(*packed), CompressionLzma, plan.filter};
            return;
        }
        spool_.Discard(f);
        StoreFile(source, f, spool_, checksum);
        results_[f] = {checksum, static_cast<uint32_t>(source.size), CompressionStored, FilterNone};
        if (!worth) Packed(source.size);
    }

    // One pass of the LZMA encoder over file `f`, filtered where `filter` says: the size of the
    // packed bytes, put into the spool where `keep` (in parts of about PieceSize), or none where
    // they would not be shorter than the file (some may be in the spool then).
    std::optional<uint64_t> Encode(size_t f, uint8_t filter, const LzmaModel& model, uint32_t checksum, bool keep) {
        const PackSource& source = sources_[f];
        SourceStream stream(source, filter);
        Bytes out;
        size_t part = 0;
        uint64_t total = 0, reported = 0;
        auto read = [&](uint8_t* into, size_t room) {
            const size_t n = stream.Read(into, room);
            if (keep) Packed(n), reported += n;
            return n;
        };
        auto write = [&](const uint8_t* data, size_t size) {
            total += size;
            if (!keep) return;
            out.insert(out.end(), data, data + size);
            if (out.size() >= PieceSize) spool_.Put(f, part++, out.data(), out.size()), out.clear();
        };
        const bool shorter = LzmaPackStream(static_cast<size_t>(source.size), read, write, static_cast<size_t>(source.size), model);
        if (keep) Packed(source.size - reported);
        if (!shorter) return std::nullopt;
        stream.ExpectChecksum(checksum);
        if (keep && !out.empty()) spool_.Put(f, part, out.data(), out.size());
        return total;
    }

    struct Pending {
        size_t count = 0;     // pieces not yet packed, and the reading
        uint64_t packed = 0;  // their packed bytes so far
        uint32_t checksum = 0;
    };

    const std::vector<PackSource>& sources_;
    const uint8_t method_;
    const uint64_t budget_;
    const std::function<void(uint64_t)>& onPacked_;
    PackedSpool& spool_;
    std::vector<PackedInfo> results_;  // each written by the one thread that finishes its file
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<size_t> order_;  // file numbers, bigger first
    std::vector<char> started_;
    size_t nextFile_ = 0;        // in order_: the files before it are started
    uint64_t used_ = 0;
    unsigned readers_ = 0;  // of files read piece by piece
    std::deque<Piece> pieces_;
    std::vector<Pending> pending_;
    std::exception_ptr failure_;
};

}  // namespace

std::vector<PackedInfo> PackFiles(const std::vector<PackSource>& sources, uint8_t method, unsigned threads,
                                  const std::function<void(uint64_t)>& onPacked, PackedSpool& spool) {
    PackRun run(sources, method, onPacked, spool);
    // No more threads than there are files and deflate pieces to pack.
    uint64_t work = 0;
    for (const PackSource& s : sources) work += method == CompressionLzma ? 1 : std::max<uint64_t>(1, s.size / PieceSize);
    std::vector<std::thread> pool;
    for (unsigned n = 0; n < std::clamp<uint64_t>(work, 1, std::max(1u, threads)); ++n) pool.emplace_back([&run] { run.Work(); });
    for (auto& th : pool) th.join();
    std::vector<PackedInfo> results = run.Results();
    if (spool.Size() > 0xFFFFFFFFu) throw std::runtime_error("the packed files exceed 4 GB");
    return results;
}

}  // namespace varnel::builder
