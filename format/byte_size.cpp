#include "format/byte_size.h"

namespace varnel {

// The decimal digits of `n`, without a NUL; returns the end.
static char* WriteNumber(char* at, uint32_t n) {
    char digits[10];
    int count = 0;
    do digits[count++] = static_cast<char>('0' + n % 10);
    while (n /= 10);
    while (count) *at++ = digits[--count];
    return at;
}

void FormatByteSize(uint64_t bytes, char* text) {
    if (bytes < 1024) {
        char* at = WriteNumber(text, static_cast<uint32_t>(bytes));
        for (const char* unit = " bytes"; (*at++ = *unit++) != 0;) {
        }
        return;
    }
    // Unit k is 2^(10k) bytes; the whole part in EB is at most 15, so the search ends there.
    int shift = 10;
    const char* unit = "KMGTPE";
    while ((bytes >> shift) >= 1000) {
        shift += 10;
        ++unit;
    }
    const uint32_t whole = static_cast<uint32_t>(bytes >> shift);
    const uint64_t mask = (uint64_t{1} << shift) - 1;
    uint64_t rest = bytes & mask;
    char* at = WriteNumber(text, whole);
    int decimals = whole < 10 ? 2 : whole < 100 ? 1 : 0;
    if (decimals) *at++ = '.';
    // One digit at a time, so that rest * 10 stays below 2^64 (rest < 2^60).
    for (; decimals; --decimals) {
        rest *= 10;
        *at++ = static_cast<char>('0' + (rest >> shift));
        rest &= mask;
    }
    *at++ = ' ';
    *at++ = *unit;
    *at++ = 'B';
    *at = 0;
}

}  // namespace varnel
