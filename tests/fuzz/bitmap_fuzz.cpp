// Fuzz entry for the frame picture check: whatever ValidatePicture accepts, the wizard draws
// straight from the block, so its colour table and every pixel row must lie inside the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/bitmap.h"
#include "format/byte_order.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past the block.
    std::vector<uint8_t> block(data, data + size);
    if (!ValidatePicture(block.data(), static_cast<uint32_t>(size))) return 0;
    const uint8_t* info = block.data() + BmpFileHeaderSize;
    uint32_t bitsOffset = ReadU32(block.data() + 10);
    int32_t width = static_cast<int32_t>(ReadU32(info + 4));
    int32_t height = static_cast<int32_t>(ReadU32(info + 8));
    uint16_t bits = ReadU16(info + 14);
    uint64_t rows = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    if (bitsOffset > size || stride * rows > size - bitsOffset) std::abort();
    // Read what the painter reads: the last byte of the last row.
    volatile uint8_t last = rows && stride ? block[bitsOffset + stride * rows - 1] : 0;
    (void)last;
    return 0;
}
