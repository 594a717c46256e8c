#include "format/decompressor.h"

#include <cstdlib>
#include <cstring>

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

}  // namespace

struct DecoderMemory {
    uint8_t input[InputSize];
    uint32_t heldAt, held;  // stream bytes read ahead for the next unpacking: input[heldAt, +held)
    uint8_t filtered[FilterSize + FilterCarry];
    void* codecState[CodecSlots + 1];  // indexed by method
};

namespace {

// Unfilters the unpacked bytes on their way to the sink. The decoder's output cannot be changed
// in place (LZMA's lies in its window), so it is copied first.
struct FilterStage {
    uint8_t* buffer;
    uint32_t held;      // bytes at the front of buffer not yet filtered or written
    uint32_t position;  // offset in the file of buffer[0]
};

bool Emit(uint8_t filter, FilterStage& f, UnpackSink sink, const uint8_t* data, uint32_t n) {
    if (filter == FilterNone) return sink.write(sink.context, data, n);
    while (n) {
        uint32_t take = FilterSize + FilterCarry - f.held;
        if (take > n) take = n;
        std::memcpy(f.buffer + f.held, data, take);
        data += take;
        n -= take;
        uint32_t total = f.held + take;
        uint32_t done = X86Filter(f.buffer, total, f.position, X86Decode);
        if (done && !sink.write(sink.context, f.buffer, done)) return false;
        f.held = total - done;
        std::memmove(f.buffer, f.buffer + done, f.held);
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

// Up to `packedLeft` packed bytes at *at: those read ahead first, then a new read of the source,
// a whole buffer of it when the source allows reading ahead. 0 when the source has no more.
static uint32_t TakeInput(DecoderMemory* m, UnpackSource source, uint32_t packedLeft, const uint8_t** at) {
    if (m->held == 0) {
        uint32_t want = source.readAhead || packedLeft > InputSize ? InputSize : packedLeft;
        m->heldAt = 0;
        m->held = source.read(source.context, m->input, want);
    }
    uint32_t n = m->held < packedLeft ? m->held : packedLeft;
    *at = m->input + m->heldAt;
    m->heldAt += n;
    m->held -= n;
    return n;
}

void DiscardReadAhead(DecoderMemory* memory) {
    if (memory) memory->held = 0;
}

UnpackResult Decompressor::Unpack(const PackedData& data, UnpackSource source, UnpackSink sink) {
    if (!Acquire()) return UnpackNoMemory;
    // Bytes read ahead belong to the stream they were read from, and a memory that is not kept
    // has nowhere to keep them.
    if (!source.readAhead) memory_->held = 0;
    if (!keep_) source.readAhead = false;
    uint32_t packedLeft = data.packedSize;

    // Stored bytes, and any stream that nobody reads (a file skipped), are copied as they come.
    // An empty file has no packed bytes, whatever the method: no stream is smaller than nothing.
    const bool copy = !sink.write || data.method == CompressionStored || (data.size == 0 && data.packedSize == 0);
    const Codec* codec = nullptr;
    void** state = nullptr;
    if (copy) {
        if (sink.write && data.method == CompressionStored && (data.packedSize != data.size || data.filter != FilterNone))
            return UnpackBadData;
    } else {
        codec = data.size ? FindCodec(data.method) : nullptr;
        if (!codec || data.filter > FilterX86) return UnpackBadData;
        state = &memory_->codecState[data.method];
        if (!codec->begin(state, data.size)) return UnpackNoMemory;
    }

    FilterStage filter = {memory_->filtered, 0, 0};
    uint32_t produced = 0, have = 0;
    const uint8_t* next = nullptr;
    for (;;) {
        if (have == 0 && packedLeft) {
            have = TakeInput(memory_, source, packedLeft, &next);
            if (!have) return UnpackReadFailed;
            packedLeft -= have;
        }
        uint32_t used = have, n = have;
        const uint8_t* out = next;
        CodecStatus s = packedLeft ? CodecMore : CodecEnd;
        if (!copy) {
            s = codec->step(*state, next, &used, data.size - produced, &out, &n);
            if (s == CodecNoMemory) return UnpackNoMemory;
            if (s == CodecBad || (used == 0 && n == 0)) return UnpackBadData;
        }
        next += used;
        have -= used;
        produced += n;
        if (n && sink.write && !Emit(data.filter, filter, sink, out, n)) return UnpackWriteFailed;
        if (s == CodecEnd) break;
    }
    // The record and its data must agree: no packed bytes may be left over.
    if (have || packedLeft) return UnpackBadData;
    if (filter.held && !sink.write(sink.context, filter.buffer, filter.held)) return UnpackWriteFailed;
    return UnpackOk;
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
