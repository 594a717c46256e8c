#include "format/checksum.h"

#include <cstring>

namespace varnel {

static inline uint32_t Rotl1(uint32_t a) { return (a << 1) | (a >> 31); }

uint32_t ChecksumBlock(const void* data, uint32_t length, uint32_t seed) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t a = seed;
    uint32_t words = length / 4;
    // The sum is a serial dependency chain (one rotate and one add per word), so the loop is
    // bound by latency; memcpy keeps the load unaligned-safe and compiles to one mov on x86.
    for (uint32_t i = 0; i < words; ++i, p += 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap32(w);
#endif
        a = Rotl1(a) + w;
    }
    for (uint32_t i = 0; i < length % 4; ++i) a = Rotl1(a) + p[i];
    return a;
}

}  // namespace varnel
