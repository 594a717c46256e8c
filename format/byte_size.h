// A size as people read it, written as Windows Explorer writes sizes (StrFormatByteSize):
// below 1024 bytes the number of bytes ("0 bytes", "1023 bytes"); from there the first of KB,
// MB, GB, TB, PB and EB (powers of 1024) in which the size is below 1000, with three significant
// digits, rounded down ("1.50 KB", "10.0 KB", "428 KB", "25.1 GB"). So 1000 KB and more is
// shown in MB, below 1 of it ("0.97 MB" for 1,024,000 bytes), and every 64-bit size has a unit
// ("15.9 EB" at the top). The point is '.' and the units are English whatever the product's
// language. Integer arithmetic only, no C runtime: the engine shows these on the directory page.
#pragma once
#include <cstdint>

namespace varnel {

enum : unsigned {
    ByteSizeTextSize = 12,  // the longest, "1023 bytes", and its NUL
};

// Writes the size into `text` (ByteSizeTextSize bytes), NUL-terminated.
void FormatByteSize(uint64_t bytes, char* text);

}  // namespace varnel
