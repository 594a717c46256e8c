// Raw deflate (RFC 1951) through zlib's inflate: a negative window size reads it without the
// zlib header. The inflate state and its 32 KiB window are kept between streams (inflateReset).
#include <zlib.h>

#include <cstdlib>

#include "data/codec.h"

namespace varnel {

namespace {

// Large output pieces keep inflate's copying into its window small against the output.
enum : uint32_t { OutputSize = 256 * 1024 };

struct DeflateState {
    z_stream z;
    uint8_t output[OutputSize];
};

bool Begin(void** state, uint32_t) {
    DeflateState* d = static_cast<DeflateState*>(*state);
    if (d) return inflateReset(&d->z) == Z_OK;
    d = static_cast<DeflateState*>(std::calloc(1, sizeof(DeflateState)));
    if (!d) return false;
    if (inflateInit2(&d->z, -MAX_WBITS) != Z_OK) {
        std::free(d);
        return false;
    }
    *state = d;
    return true;
}

CodecStatus Step(void* state, const uint8_t* in, uint32_t* inLen, uint32_t maxOut, const uint8_t** out,
                 uint32_t* outLen) {
    DeflateState* d = static_cast<DeflateState*>(state);
    z_stream& z = d->z;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = *inLen;
    z.next_out = d->output;
    z.avail_out = maxOut < OutputSize ? maxOut : OutputSize;
    const uint32_t room = z.avail_out;
    int r = inflate(&z, Z_NO_FLUSH);
    *inLen -= z.avail_in;
    *out = d->output;
    *outLen = room - z.avail_out;
    // The stream must end exactly at the stated size: earlier is a damaged record, and more
    // output than stated shows up as no progress once maxOut is 0.
    if (r == Z_STREAM_END) return *outLen == maxOut ? CodecEnd : CodecBad;
    if (r == Z_OK || r == Z_BUF_ERROR) return CodecMore;
    return r == Z_MEM_ERROR ? CodecNoMemory : CodecBad;
}

void Release(void** state) {
    DeflateState* d = static_cast<DeflateState*>(*state);
    if (!d) return;
    inflateEnd(&d->z);
    std::free(d);
    *state = nullptr;
}

}  // namespace

const Codec DeflateCodec = {Begin, Step, Release};

}  // namespace varnel
