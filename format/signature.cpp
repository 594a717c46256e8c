/*
 * Finds records by testing every byte position, since they need no alignment, and counts them by
 * repeating that search.
 */
#include "format/signature.h"

#include "format/byte_order.h"

namespace varnel {

const uint8_t* FindSignature(const uint8_t* buffer, size_t length, uint32_t identifier) {
    // Also keeps length - 7 below from wrapping.
    if (length < 7) return nullptr;
    for (size_t p = 0; p <= length - 7; ++p) {
        if (buffer[p] == 0x77 && buffer[p + 1] == 0x77 && ReadU32(buffer + p + 2) == identifier)
            return buffer + p;
    }
    return nullptr;
}

uint8_t* FindSignature(uint8_t* buffer, size_t length, uint32_t identifier) {
    // The cast selects the const overload; without it this function would call itself.
    return const_cast<uint8_t*>(FindSignature(static_cast<const uint8_t*>(buffer), length, identifier));
}

size_t CountSignatures(const uint8_t* buffer, size_t length, uint32_t identifier) {
    size_t n = 0;
    const uint8_t* end = buffer + length;
    // Steps one byte past each match, or the same record would be found forever.
    for (const uint8_t* p = buffer; (p = FindSignature(p, static_cast<size_t>(end - p), identifier)); ++p) ++n;
    return n;
}

}  // namespace varnel
