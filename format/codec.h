// The decoders behind the Decompressor, one per packing method (format/install_data.h).
//
// Each keeps its state in one allocation that the Decompressor's working memory holds between
// unpackings: Begin makes it at the first stream and resets it for every later one. Step decodes
// some of the stream: it uses bytes of in[0, *inLen) (*inLen gets how many) and produces at most
// maxOut bytes, handed back in *out/*outLen (valid until the next call). A stream ends (CodecEnd)
// exactly when it has produced all the bytes it was begun with; for deflate maxOut is what is left
// of them, LZMA takes any smaller bound (the Decompressor's steps, a file of the solid stream).
// A call that neither uses input nor produces output is no progress: the caller treats the stream
// as damaged.
//
// Which decoders an image carries is decided by the codec table it links (codecs.cpp): every
// image links one of the varnel_codecs* libraries (cmake/codecs.cmake).
#pragma once
#include <cstdint>

namespace varnel {

enum CodecStatus : int { CodecMore = 0, CodecEnd = 1, CodecBad = 2, CodecNoMemory = 3 };

struct Codec {
    // Prepares *state for a new stream of `size` unpacked bytes; false when out of memory.
    bool (*begin)(void** state, uint32_t size);
    CodecStatus (*step)(void* state, const uint8_t* in, uint32_t* inLen, uint32_t maxOut, const uint8_t** out,
                        uint32_t* outLen);
    void (*release)(void** state);
};

extern const Codec DeflateCodec;  // decode_deflate.cpp
extern const Codec LzmaCodec;     // decode_lzma.cpp

// The decoder of `method`, or null when this image does not carry it. Methods index the kept
// states: 1 .. CodecSlots.
enum : int { CodecSlots = 2 };
const Codec* FindCodec(uint8_t method);

}  // namespace varnel
