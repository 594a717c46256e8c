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
    // Width and height of 1 to 8192 pixels; a negative height stands for rows stored top down.
    const uint32_t rows = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    if (infoSize < BmpInfoHeaderSize || infoSize > size - BmpFileHeaderSize || planes != 1) return false;
    if (static_cast<uint32_t>(width) - 1 >= 8192 || rows - 1 >= 8192) return false;
    // 1, 4 and 8 bits have a colour table of up to 256 colours; 16 and 32 may have bit-field masks.
    uint32_t table;
    if (bits == 1 || bits == 4 || bits == 8) {
        if (compression != BmpRgb || used > 256) return false;
        table = (used ? used : 1u << bits) * 4;
    } else if (bits == 16 || bits == 24 || bits == 32) {
        const bool masks = compression == BmpBitFields && bits != 24;
        if (compression != BmpRgb && !masks) return false;
        table = masks && infoSize == BmpInfoHeaderSize ? 12 : 0;
    } else {
        return false;
    }
    // The header ends inside the file (checked above); the colour table or masks after it take
    // at most 1024 bytes more. The rows' size fits 32 bits: at most 2^28.
    const uint32_t headerEnd = BmpFileHeaderSize + infoSize;
    const uint32_t stride = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
    return bitsOffset >= headerEnd && bitsOffset - headerEnd >= table && bitsOffset <= size &&
           stride * rows <= size - bitsOffset;
}

}  // namespace varnel
