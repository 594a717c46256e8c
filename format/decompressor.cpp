#include "format/decompressor.h"

#include <cstdlib>
#include <cstring>

#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/codec.h"
#include "format/install_data.h"
#include "format/x86_filter.h"

// Faults are not thrown (the engine is built without exceptions): each step returns its result
// and the operation returns at once.

namespace varnel {

namespace {

enum : uint32_t {
    InputSize = 64 * 1024,
    FilterSize = 64 * 1024,  // unfiltered bytes are written in pieces of this size
    FilterCarry = 4,         // bytes the filter holds back for the next piece
};

// Unfilters the unpacked bytes on their way to the sink. The decoder's output cannot be changed
// in place (LZMA's lies in its window), so it is copied first.
struct FilterStage {
    uint32_t held;      // bytes at the front of the filter buffer not yet filtered or written
    uint32_t position;  // offset in the file of its first byte
};

// The stream that the codec decodes: a file's own, or the solid stream across files.
struct CodecStream {
    uint32_t packedLeft;  // its packed bytes not yet taken from the input
    uint32_t chunkLeft;   // unpacked bytes left of the codec's present stream (a chunk)
    uint32_t sizeLeft;    // unpacked bytes left of the whole stream, chunks to come included
    uint32_t headerHave;  // solid: bytes of the next chunk's header gathered so far
    uint8_t header[SolidChunkHeaderSize];
    bool solid;
    bool open;            // the codec's present stream has not ended
};

// The file being unpacked.
struct UnpackJob {
    PackedData data;
    uint32_t produced;
    bool decode, write;
    FilterStage filter;
    uint32_t sum, pendingCount;  // the checksum of the bytes written; its word grid waits for
    uint8_t pending[4];          // up to three bytes of the next word
};

}  // namespace

struct DecoderMemory {
    uint8_t input[InputSize];
    uint32_t heldAt, held;  // stream bytes read ahead for the next unpacking: input[heldAt, +held)
    uint8_t filtered[FilterSize + FilterCarry];
    void* codecState[CodecSlots + 1];  // indexed by method
    CodecStream stream;
    UnpackJob job;
};

namespace {

bool Sink(UnpackJob& j, UnpackSink sink, const uint8_t* data, uint32_t n) {
    if (!sink.write(sink.context, data, n)) return false;
    while (j.pendingCount && j.pendingCount < 4 && n) {
        j.pending[j.pendingCount++] = *data++;
        --n;
    }
    if (j.pendingCount == 4) j.sum = ChecksumBlock(j.pending, 4, j.sum), j.pendingCount = 0;
    const uint32_t whole = n & ~3u;
    j.sum = ChecksumBlock(data, whole, j.sum);
    for (uint32_t i = whole; i < n; ++i) j.pending[j.pendingCount++] = data[i];
    return true;
}

bool Emit(DecoderMemory* m, UnpackSink sink, const uint8_t* data, uint32_t n) {
    UnpackJob& j = m->job;
    if (j.data.filter == FilterNone) return Sink(j, sink, data, n);
    FilterStage& f = j.filter;
    while (n) {
        uint32_t take = FilterSize + FilterCarry - f.held;
        if (take > n) take = n;
        std::memcpy(m->filtered + f.held, data, take);
        data += take;
        n -= take;
        uint32_t total = f.held + take;
        uint32_t done = X86Filter(m->filtered, total, f.position, X86Decode);
        if (done && !Sink(j, sink, m->filtered, done)) return false;
        f.held = total - done;
        std::memmove(m->filtered, m->filtered + done, f.held);
        f.position += done;
    }
    return true;
}

}  // namespace

Decompressor::Decompressor(DecoderMemory** keep) : keep_(keep), memory_(keep ? *keep : nullptr) {}

Decompressor::~Decompressor() {
    if (keep_) *keep_ = memory_;
    else ReleaseDecoderMemory(&memory_);
}

bool Decompressor::Acquire() {
    if (!memory_) memory_ = static_cast<DecoderMemory*>(std::calloc(1, sizeof(DecoderMemory)));
    if (keep_) *keep_ = memory_;
    return memory_ != nullptr;
}

void ReleaseDecoderMemory(DecoderMemory** memory) {
    DecoderMemory* m = *memory;
    if (!m) return;
    for (int method = 1; method <= CodecSlots; ++method)
        if (const Codec* codec = FindCodec(static_cast<uint8_t>(method))) codec->release(&m->codecState[method]);
    std::free(m);
    *memory = nullptr;
}

void DiscardReadAhead(DecoderMemory* memory) {
    if (memory) memory->held = 0, memory->stream.solid = false;
}

UnpackResult Decompressor::Begin(const PackedData& data, bool write) {
    if (!Acquire()) return UnpackNoMemory;
    UnpackJob& j = memory_->job;
    CodecStream& st = memory_->stream;
    j = UnpackJob{data, 0, true, write, {0, 0}, 0, 0, {}};
    if (data.solid) {
        if (data.solidSize) st = CodecStream{data.packedSize, 0, data.solidSize, 0, {}, true, false};
        else if (data.packedSize || (!st.solid && data.size)) return UnpackBadData;  // bytes of its own, or none begun
        // Every file takes the next bytes of the stream, which must hold them.
        if (data.size > st.sizeLeft || !FindCodec(data.method) || data.filter > FilterX86) return UnpackBadData;
        return UnpackMore;
    }
    st = CodecStream{data.packedSize, data.size, data.size, 0, {}, false, true};
    // Stored bytes, and any stream that nobody reads (a file skipped), are copied as they come.
    // An empty file has no packed bytes, whatever the method: no stream is smaller than nothing.
    j.decode = write && data.method != CompressionStored && !(data.size == 0 && data.packedSize == 0);
    if (!j.decode) {
        if (write && data.method == CompressionStored && (data.packedSize != data.size || data.filter != FilterNone))
            return UnpackBadData;
        return UnpackMore;
    }
    const Codec* codec = data.size ? FindCodec(data.method) : nullptr;
    if (!codec || data.filter > FilterX86) return UnpackBadData;
    return codec->begin(&memory_->codecState[data.method], data.size) ? UnpackMore : UnpackNoMemory;
}

UnpackResult Decompressor::Step(UnpackSource source, UnpackSink sink) {
    DecoderMemory* m = memory_;
    UnpackJob& j = m->job;
    CodecStream& st = m->stream;
    if (!keep_) source.readAhead = false;
    const Codec* codec = j.decode ? FindCodec(j.data.method) : nullptr;
    uint32_t out = 0;
    for (;;) {
        // A copied stream ends with its packed bytes, a decoded file with its unpacked ones; one
        // that ends with the codec's stream waits for the codec to say so (it may have bits to
        // read after the last byte).
        if (j.decode ? j.produced == j.data.size && !(st.open && st.chunkLeft == 0) : st.packedLeft == 0) break;
        if (out >= StepOutput) return UnpackMore;
        if (m->held == 0 && st.packedLeft) {
            const uint32_t want = source.readAhead || st.packedLeft > InputSize ? InputSize : st.packedLeft;
            m->heldAt = 0;
            m->held = source.read(source.context, m->input, want);
            if (!m->held) return UnpackReadFailed;
        }
        const uint32_t have = m->held < st.packedLeft ? m->held : st.packedLeft;
        const uint8_t* next = m->input + m->heldAt;
        uint32_t used = have, n = have;
        if (j.decode && !st.open) {
            // The solid stream's next chunk: its length, then a codec stream of that length.
            used = n = 0;
            while (st.headerHave < SolidChunkHeaderSize && used < have) st.header[st.headerHave++] = next[used++];
            if (used == 0) return UnpackBadData;  // the stream ends before the chunk
            if (st.headerHave == SolidChunkHeaderSize) {
                const uint32_t length = ReadU32(st.header);
                st.headerHave = 0;
                if (length == 0 || length > st.sizeLeft) return UnpackBadData;
                if (!codec->begin(&m->codecState[j.data.method], length)) return UnpackNoMemory;
                st.chunkLeft = length;
                st.open = true;
            }
        } else if (j.decode) {
            // Deflate is given what is left of its stream and hands out at most a window's worth;
            // LZMA decodes into its window as far as it is let, which is this file's bytes of the
            // step.
            uint32_t want = st.chunkLeft;
            if (j.data.method == CompressionLzma) {
                if (want > j.data.size - j.produced) want = j.data.size - j.produced;
                if (want > StepOutput - out) want = StepOutput - out;
            }
            const CodecStatus s = codec->step(m->codecState[j.data.method], next, &used, want, &next, &n);
            if (s == CodecNoMemory) return UnpackNoMemory;
            if (s == CodecBad || (s != CodecEnd && used == 0 && n == 0) || n > st.chunkLeft) return UnpackBadData;
            st.chunkLeft -= n;
            st.sizeLeft -= n;
            if (s == CodecEnd) {
                if (st.chunkLeft) return UnpackBadData;
                st.open = false;
            }
        }
        m->heldAt += used;
        m->held -= used;
        st.packedLeft -= used;
        j.produced += n;
        out += n;
        if (n && j.write && !Emit(m, sink, next, n)) return UnpackWriteFailed;
    }
    // The record and its data must agree: no packed bytes may be left over once the stream ends.
    if (j.decode && st.sizeLeft == 0 && st.packedLeft) return UnpackBadData;
    if (j.write && j.filter.held && !Sink(j, sink, m->filtered, j.filter.held)) return UnpackWriteFailed;
    return UnpackOk;
}

uint32_t Decompressor::Checksum() const {
    const UnpackJob& j = memory_->job;
    return ChecksumBlock(j.pending, j.pendingCount, j.sum);
}

uint32_t Decompressor::Produced() const { return memory_ ? memory_->job.produced : 0; }

UnpackResult Decompressor::Unpack(const PackedData& data, UnpackSource source, UnpackSink sink) {
    UnpackResult r = Begin(data, sink.write != nullptr);
    // Bytes read ahead belong to the stream they were read from, and a memory that is not kept
    // has nowhere to keep them.
    if (r == UnpackMore && !data.solid && (!source.readAhead || !keep_)) memory_->held = 0;
    while (r == UnpackMore) r = Step(source, sink);
    return r;
}

namespace {

struct BufferCursor {
    const uint8_t* at;
    uint8_t* out;
};

uint32_t ReadBuffer(void* context, uint8_t* buffer, uint32_t want) {
    BufferCursor* c = static_cast<BufferCursor*>(context);
    std::memcpy(buffer, c->at, want);
    c->at += want;
    return want;
}

bool WriteBuffer(void* context, const uint8_t* data, uint32_t size) {
    BufferCursor* c = static_cast<BufferCursor*>(context);
    std::memcpy(c->out, data, size);
    c->out += size;
    return true;
}

}  // namespace

UnpackResult Decompressor::UnpackBuffer(const PackedData& data, const uint8_t* packed, uint8_t* out) {
    // Unpack never hands the sink more than data.size bytes in all, nor asks the source for
    // more than packedSize.
    BufferCursor cursor = {packed, out};
    return Unpack(data, {ReadBuffer, &cursor}, {WriteBuffer, &cursor});
}

}  // namespace varnel
