#include "format/lzma_packer.h"

#include "LzmaEnc.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace varnel {

namespace {

void* Allocate(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc Allocator = {Allocate, Free};

}  // namespace

std::optional<Bytes> LzmaPack(const uint8_t* data, size_t size, std::optional<size_t> limit, bool quick) {
    if (size > 0xFFFFFFFFu) throw std::runtime_error("lzma: input larger than 4 GB");
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    // Level 9 (binary tree with 4-byte hashes, 64-byte words) and the dictionary to the input's
    // size: the strongest per-file setting that stays within the window the engine keeps.
    props.level = 9;
    props.dictSize = LzmaMaxDictionary;
    props.reduceSize = static_cast<uint32_t>(size);
    props.numThreads = 1;
    props.writeEndMark = 0;
    if (quick) props.level = 1, props.algo = 0, props.btMode = 0;
    CLzmaEncHandle encoder = LzmaEnc_Create(&Allocator);
    if (!encoder) throw std::runtime_error("lzma: out of memory");
    Bytes out;
    SRes r = LzmaEnc_SetProps(encoder, &props);
    if (r == SZ_OK) {
        SizeT propsSize = LZMA_PROPS_SIZE;
        size_t room = limit ? (*limit > LZMA_PROPS_SIZE ? *limit - 1 - LZMA_PROPS_SIZE : 0) : size + size / 2 + 1024;
        out.resize(LZMA_PROPS_SIZE + room);
        r = LzmaEnc_WriteProperties(encoder, out.data(), &propsSize);
        SizeT packed = room;
        if (r == SZ_OK)
            r = LzmaEnc_MemEncode(encoder, out.data() + LZMA_PROPS_SIZE, &packed, data, size, 0, nullptr, &Allocator,
                                  &Allocator);
        out.resize(LZMA_PROPS_SIZE + packed);
    }
    LzmaEnc_Destroy(encoder, &Allocator, &Allocator);
    if (r == SZ_ERROR_OUTPUT_EOF && limit) return std::nullopt;
    if (r != SZ_OK) throw std::runtime_error("lzma: the encoder failed (code " + std::to_string(r) + ")");
    return out;
}

Bytes PackWith(uint8_t method, const uint8_t* data, size_t size) {
    if (method == CompressionLzma) return *LzmaPack(data, size);
    if (method == CompressionDeflate) return DeflateRaw(data, size);
    throw std::runtime_error("pack: unknown method " + std::to_string(method));
}

}  // namespace varnel
