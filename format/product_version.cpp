/*
 * Packs up to four dotted numbers into one integer and stores it through the pointer only after
 * the whole text has been accepted.
 */
#include "format/product_version.h"

namespace varnel {

bool ParseProductVersion(const char* text, uint64_t* version) {
    uint64_t result = 0;
    int parts = 0;
    const char* p = text;
    for (;;) {
        uint32_t part = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
            part = part * 10 + static_cast<uint32_t>(*p - '0');
            if (part > 0xFFFF) return false;
        }
        if (!digits || ++parts > 4) return false;
        // The first part lands in bits 48 to 63, so "2.5" gives 0x0002000500000000.
        result |= uint64_t{part} << (16 * (4 - parts));
        if (*p == 0) break;
        if (*p++ != '.') return false;
    }
    *version = result;
    return true;
}

}  // namespace varnel
