#include "format/bitmap.h"

#include "format/byte_order.h"

namespace varnel {

bool ValidatePicture(const uint8_t* bmp, uint32_t size) {
    if (!bmp || size < BmpFileHeaderSize + BmpInfoHeaderSize) return false;
    if (bmp[0] != 'B' || bmp[1] != 'M') return false;
    uint32_t bitsOffset = ReadU32(bmp + 10);
    const uint8_t* info = bmp + BmpFileHeaderSize;
    uint32_t infoSize = ReadU32(info);
    int32_t width = static_cast<int32_t>(ReadU32(info + 4));
    int32_t height = static_cast<int32_t>(ReadU32(info + 8));
    uint16_t planes = ReadU16(info + 12);
    uint16_t bits = ReadU16(info + 14);
    uint32_t compression = ReadU32(info + 16);
    uint32_t used = ReadU32(info + 32);
    if (infoSize < BmpInfoHeaderSize || infoSize > size - BmpFileHeaderSize || planes != 1) return false;
    if (width <= 0 || width > 8192 || height == 0 || height < -8192 || height > 8192) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (compression != BmpRgb && !(compression == BmpBitFields && (bits == 16 || bits == 32))) return false;
    uint32_t colours = bits <= 8 ? (used ? used : (1u << bits)) : 0;
    if (colours > 256) return false;
    // The header ends inside the file (checked above); the colour table and masks after it
    // take at most 1036 bytes more.
    const uint32_t headerEnd = BmpFileHeaderSize + infoSize;
    const uint32_t table = colours * 4 + (compression == BmpBitFields && infoSize == BmpInfoHeaderSize ? 12 : 0);
    // Width, height and bits are bounded above: the rows' size fits 32 bits (at most 2^28).
    uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    uint32_t stride = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
    return bitsOffset >= headerEnd && bitsOffset - headerEnd >= table && bitsOffset <= size &&
           stride * rows <= size - bitsOffset;
}

}  // namespace varnel
