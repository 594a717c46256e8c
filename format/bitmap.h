// The frame picture (block 17): the bytes of a BMP file, drawn by the wizard with
// StretchDIBits straight from the block. Portable: no Win32 calls.
#pragma once
#include <cstdint>

namespace varnel {

enum : uint32_t {
    BmpFileHeaderSize = 14,
    BmpInfoHeaderSize = 40,
    BmpRgb = 0,        // BI_RGB
    BmpBitFields = 3,  // BI_BITFIELDS
};

// True when `bmp` of `size` bytes is a BMP file that the wizard can draw without reading outside
// it: an uncompressed (or bit-field) DIB of 1, 4, 8, 16, 24 or 32 bits, at most 8192 pixels each
// way, whose colour table and pixel rows lie inside the block.
bool ValidatePicture(const uint8_t* bmp, uint32_t size);

}  // namespace varnel
