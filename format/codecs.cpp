// The codec table of an image: compiled once per set of methods (VARNEL_CODEC_DEFLATE,
// VARNEL_CODEC_LZMA), so that an engine image carries only the decoders it needs.
#include "format/codec.h"
#include "format/install_data.h"

namespace varnel {

const Codec* FindCodec(uint8_t method) {
    switch (method) {
#ifdef VARNEL_CODEC_DEFLATE
    case CompressionDeflate: return &DeflateCodec;
#endif
#ifdef VARNEL_CODEC_LZMA
    case CompressionLzma: return &LzmaCodec;
#endif
    default: return nullptr;
    }
}

}  // namespace varnel
