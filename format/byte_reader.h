// The formats' one bounded reader. It reads the fields of bytes [pos, end) in order,
// little-endian. A field that does not fit fails it: `ok` turns false and stays false, `pos`
// stays at the start of that field, and every later read gives 0 (or null) without moving. The
// reader reports nothing itself: the format's reader looks at `ok` where it suits, so that one
// test covers a run of fields, and reports the fault with its own check (check_failure.h) at
// `pos`. A check of the format's own fails the reader too (Fail), so that the reads after it
// stop as well.
//
// Headers of a fixed size, checked once against the bytes they need, are read by offset with
// byte_order.h instead.
#pragma once
#include <cstdint>
#include <cstring>

#include "format/byte_order.h"

namespace varnel {

struct ByteReader {
    const uint8_t* bytes;
    uint32_t pos;
    uint32_t end;  // pos <= end
    bool ok;

    uint32_t Left() const { return end - pos; }

    // Whether `n` more bytes are there; fails the reader when not.
    bool Has(uint32_t n) {
        if (ok && end - pos < n) ok = false;
        return ok;
    }
    // The next `n` bytes, passed over; null when they are not there.
    const uint8_t* Take(uint32_t n) {
        if (!Has(n)) return nullptr;
        pos += n;
        return bytes + pos - n;
    }
    // Goes on at `at` (a position from the start of `bytes`); fails when it lies beyond the end.
    bool Seek(uint32_t at) {
        if (ok && at > end) ok = false;
        if (ok) pos = at;
        return ok;
    }
    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? p[0] : 0;
    }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return p ? ReadU16(p) : 0;
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return p ? ReadU32(p) : 0;
    }
    // A text ended by a NUL, passed over with its NUL; null when no NUL ends it before the end.
    const char* NulText() {
        const void* nul = ok ? std::memchr(bytes + pos, 0, end - pos) : nullptr;
        if (!nul) return Fail(), nullptr;
        const char* text = reinterpret_cast<const char*>(bytes + pos);
        pos = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - bytes) + 1;
        return text;
    }
    bool Fail() { return ok = false; }
};

// A reader of [pos, end) of `bytes`.
inline ByteReader ReaderOf(const uint8_t* bytes, uint32_t pos, uint32_t end) { return ByteReader{bytes, pos, end, true}; }

}  // namespace varnel
