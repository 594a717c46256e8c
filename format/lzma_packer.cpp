#include "format/lzma_packer.h"

#include "LzmaEnc.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace varnel {

namespace {

void* Allocate(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc Allocator = {Allocate, Free};

CLzmaEncProps PropsFor(size_t size, const LzmaModel& model) {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    // Level 9 (binary tree with 4-byte hashes, 64-byte words) and the dictionary to the input's
    // size: the strongest per-file setting that stays within the window the engine keeps.
    props.level = 9;
    props.dictSize = model.dictionary;
    props.reduceSize = static_cast<uint32_t>(size);
    props.numThreads = 1;
    props.writeEndMark = 0;
    props.lc = model.lc;
    props.lp = model.lp;
    props.pb = model.pb;
    if (model.quick) props.level = 1, props.algo = 0, props.btMode = 0;
    return props;
}

}  // namespace

uint64_t LzmaPackMemory(size_t size, const LzmaModel& model) {
    CLzmaEncProps props = PropsFor(size, model);
    LzmaEncProps_Normalize(&props);
    // As LzFind.c allocates: per position of the dictionary two u32 links for the binary tree
    // (one for hash chains), and a hash table of about half as many u32 heads.
    uint64_t dict = props.dictSize;
    uint64_t heads = dict - 1;
    heads |= heads >> 1, heads |= heads >> 2, heads |= heads >> 4, heads |= heads >> 8;
    heads = (heads >> 1) | 0xFFFF;
    if (heads > (1u << 24)) heads >>= 1;
    heads += 1 + (1u << 10) + (1u << 16);
    // The encoder's own state, and the packed bytes: seldom more than half the input.
    return 4 * ((dict + 1) * (props.btMode ? 2 : 1) + heads) + (1u << 20) + size / 2;
}

std::optional<Bytes> LzmaPack(const uint8_t* data, size_t size, std::optional<size_t> limit, const LzmaModel& model) {
    if (size > 0xFFFFFFFFu) throw std::runtime_error("lzma: input larger than 4 GB");
    CLzmaEncProps props = PropsFor(size, model);
    CLzmaEncHandle encoder = LzmaEnc_Create(&Allocator);
    if (!encoder) throw std::runtime_error("lzma: out of memory");
    // The room for the output is not cleared: only what the encoder writes is touched, so that
    // the memory of a file that packs well stays near its packed size.
    std::unique_ptr<uint8_t[]> out;
    SizeT packed = 0;
    SRes r = LzmaEnc_SetProps(encoder, &props);
    if (r == SZ_OK) {
        SizeT propsSize = LZMA_PROPS_SIZE;
        size_t room = limit ? (*limit > LZMA_PROPS_SIZE ? *limit - 1 - LZMA_PROPS_SIZE : 0) : size + size / 2 + 1024;
        out.reset(new (std::nothrow) uint8_t[LZMA_PROPS_SIZE + room]);
        r = out ? LzmaEnc_WriteProperties(encoder, out.get(), &propsSize) : SZ_ERROR_MEM;
        packed = room;
        if (r == SZ_OK)
            r = LzmaEnc_MemEncode(encoder, out.get() + LZMA_PROPS_SIZE, &packed, data, size, 0, nullptr, &Allocator, &Allocator);
    }
    LzmaEnc_Destroy(encoder, &Allocator, &Allocator);
    if (r == SZ_ERROR_OUTPUT_EOF && limit) return std::nullopt;
    if (r != SZ_OK) throw std::runtime_error("lzma: the encoder failed (code " + std::to_string(r) + ")");
    return Bytes(out.get(), out.get() + LZMA_PROPS_SIZE + packed);
}

namespace {

// The encoder's streams over the caller's functions. The encoder is C: an exception must not pass
// through it, so it is kept here and passed on once the encoder has returned.
struct StreamIn {
    ISeqInStream vtable;
    const std::function<size_t(uint8_t*, size_t)>* read;
    std::exception_ptr fault;
};

struct StreamOut {
    ISeqOutStream vtable;
    const std::function<void(const uint8_t*, size_t)>* write;
    uint64_t written, limit;
    bool overLimit;
    std::exception_ptr fault;
};

SRes ReadIn(void* p, void* buffer, size_t* size) {
    auto* in = static_cast<StreamIn*>(p);
    try {
        *size = (*in->read)(static_cast<uint8_t*>(buffer), *size);
        return SZ_OK;
    } catch (...) {
        in->fault = std::current_exception();
        *size = 0;
        return SZ_ERROR_READ;
    }
}

size_t WriteOut(void* p, const void* data, size_t size) {
    auto* out = static_cast<StreamOut*>(p);
    if (out->written + size > out->limit) {
        out->overLimit = true;
        return 0;
    }
    try {
        (*out->write)(static_cast<const uint8_t*>(data), size);
    } catch (...) {
        out->fault = std::current_exception();
        return 0;
    }
    out->written += size;
    return size;
}

}  // namespace

bool LzmaPackStream(size_t size, const std::function<size_t(uint8_t*, size_t)>& read,
                    const std::function<void(const uint8_t*, size_t)>& write, std::optional<size_t> limit, const LzmaModel& model) {
    if (size > 0xFFFFFFFFu) throw std::runtime_error("lzma: input larger than 4 GB");
    CLzmaEncProps props = PropsFor(size, model);
    StreamIn in{{ReadIn}, &read, nullptr};
    // As LzmaPack: a result of `limit` bytes or more is none.
    StreamOut out{{WriteOut}, &write, 0, limit ? (*limit > 0 ? *limit - 1 : 0) : UINT64_MAX, false, nullptr};
    CLzmaEncHandle encoder = LzmaEnc_Create(&Allocator);
    if (!encoder) throw std::runtime_error("lzma: out of memory");
    Byte header[LZMA_PROPS_SIZE];
    SizeT headerSize = sizeof header;
    SRes r = LzmaEnc_SetProps(encoder, &props);
    if (r == SZ_OK) r = LzmaEnc_WriteProperties(encoder, header, &headerSize);
    if (r == SZ_OK) r = WriteOut(&out, header, headerSize) == headerSize ? SZ_OK : SZ_ERROR_WRITE;
    if (r == SZ_OK) r = LzmaEnc_Encode(encoder, &out.vtable, &in.vtable, nullptr, &Allocator, &Allocator);
    LzmaEnc_Destroy(encoder, &Allocator, &Allocator);
    if (in.fault) std::rethrow_exception(in.fault);
    if (out.fault) std::rethrow_exception(out.fault);
    if (out.overLimit) return false;
    if (r != SZ_OK) throw std::runtime_error("lzma: the encoder failed (code " + std::to_string(r) + ")");
    return true;
}

Bytes PackWith(uint8_t method, const uint8_t* data, size_t size) {
    if (method == CompressionLzma) return *LzmaPack(data, size);
    if (method == CompressionDeflate) return DeflateRaw(data, size);
    throw std::runtime_error("pack: unknown method " + std::to_string(method));
}

}  // namespace varnel
