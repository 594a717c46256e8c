// LZMA through the LZMA SDK's decoder (LzmaDec.c, Debian's lzma-dev): the stream's 5 property
// bytes, then LZMA data without end mark whose unpacked length the caller knows.
//
// The dictionary interface decodes straight into the window, which is kept between streams and
// only grows: a stream needs min(dictionary size, unpacked size) bytes of it, since no match can
// reach further back than the bytes produced so far. The decoder checks every distance against
// both, so a window of that size is never read outside.
#include "LzmaDec.h"

#include <cstdlib>

#include "format/codec.h"

namespace varnel {

namespace {

void* Allocate(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc Allocator = {Allocate, Free};

enum : uint32_t { MinWindow = 4096 };

struct LzmaState {
    CLzmaDec decoder;
    uint8_t* window;
    uint32_t windowSize;
    uint32_t size;      // unpacked bytes of the stream
    uint32_t produced;
    uint8_t props[LZMA_PROPS_SIZE];
    uint32_t propsHave;
};

bool Begin(void** state, uint32_t size) {
    LzmaState* z = static_cast<LzmaState*>(*state);
    if (!z) {
        z = static_cast<LzmaState*>(std::calloc(1, sizeof(LzmaState)));
        if (!z) return false;
        LzmaDec_Construct(&z->decoder);
        *state = z;
    }
    z->size = size;
    z->produced = 0;
    z->propsHave = 0;
    return true;
}

// After the property bytes: the decoder's probabilities and a window large enough for the stream.
CodecStatus Start(LzmaState* z) {
    // The window belongs to this state, not to the decoder: LzmaDec_AllocateProbs leaves it alone.
    z->decoder.dic = nullptr;
    SRes r = LzmaDec_AllocateProbs(&z->decoder, z->props, LZMA_PROPS_SIZE, &Allocator);
    if (r != SZ_OK) return r == SZ_ERROR_MEM ? CodecNoMemory : CodecBad;
    const uint32_t dictionary = z->decoder.prop.dicSize;
    uint32_t need = dictionary < z->size ? dictionary : z->size;
    if (need < MinWindow) need = MinWindow;
    if (z->windowSize < need) {
        std::free(z->window);
        z->windowSize = 0;
        z->window = static_cast<uint8_t*>(std::malloc(need));
        if (!z->window) return CodecNoMemory;
        z->windowSize = need;
    }
    z->decoder.dic = z->window;
    z->decoder.dicBufSize = z->windowSize;
    LzmaDec_Init(&z->decoder);
    return CodecMore;
}

CodecStatus Step(void* state, const uint8_t* in, uint32_t* inLen, uint32_t maxOut, const uint8_t** out,
                 uint32_t* outLen) {
    LzmaState* z = static_cast<LzmaState*>(state);
    uint32_t used = 0;
    *outLen = 0;
    while (z->propsHave < LZMA_PROPS_SIZE && used < *inLen) z->props[z->propsHave++] = in[used++];
    if (z->propsHave < LZMA_PROPS_SIZE) {
        *inLen = used;
        return CodecMore;
    }
    if (used) {  // the property bytes are complete only now
        CodecStatus s = Start(z);
        if (s != CodecMore) return s;
    }
    CLzmaDec& d = z->decoder;
    if (d.dicPos == d.dicBufSize) d.dicPos = 0;  // the window is a ring
    SizeT start = d.dicPos;
    SizeT room = d.dicBufSize - start;
    SizeT limit = start + (maxOut < room ? maxOut : room);
    SizeT srcLen = *inLen - used;
    ELzmaStatus status;
    SRes r = LzmaDec_DecodeToDic(&d, limit, in + used, &srcLen, LZMA_FINISH_ANY, &status);
    *inLen = used + static_cast<uint32_t>(srcLen);
    *out = d.dic + start;
    *outLen = static_cast<uint32_t>(d.dicPos - start);
    z->produced += *outLen;
    if (r != SZ_OK || status == LZMA_STATUS_FINISHED_WITH_MARK) return CodecBad;  // the format has no end mark
    if (z->produced < z->size) return CodecMore;
    // All bytes are out: a sound stream has used its range coder up exactly (code 0).
    return status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK ? CodecEnd : CodecBad;
}

void Release(void** state) {
    LzmaState* z = static_cast<LzmaState*>(*state);
    if (!z) return;
    z->decoder.dic = nullptr;
    LzmaDec_FreeProbs(&z->decoder, &Allocator);
    std::free(z->window);
    std::free(z);
    *state = nullptr;
}

}  // namespace

const Codec LzmaCodec = {Begin, Step, Release};

}  // namespace varnel
