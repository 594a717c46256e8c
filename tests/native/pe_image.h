// A small, valid PE32 image for tests: headers and one initialised data section holding
// `content`, no code. Windows would not run it; the builder and the resource code only need
// its layout.
#pragma once
#include <cstdint>
#include <vector>

#include "format/byte_order.h"

namespace varnel::testing_support {

inline std::vector<uint8_t> MinimalPeImage(const std::vector<uint8_t>& content) {
    const uint32_t headers = 0x200, fileAlign = 0x200, sectionAlign = 0x1000;
    uint32_t raw = (static_cast<uint32_t>(content.size()) + fileAlign - 1) / fileAlign * fileAlign;
    if (!raw) raw = fileAlign;
    std::vector<uint8_t> image(headers + raw, 0);
    uint8_t* p = image.data();
    p[0] = 'M', p[1] = 'Z';
    WriteU32(p + 0x3C, 0x40);
    WriteU32(p + 0x40, 0x00004550);  // "PE\0\0"
    uint8_t* coff = p + 0x44;
    WriteU16(coff, 0x14C);  // i386
    WriteU16(coff + 2, 1);
    WriteU16(coff + 16, 224);
    WriteU16(coff + 18, 0x0102);  // executable, 32-bit
    uint8_t* opt = coff + 20;
    WriteU16(opt, 0x10B);
    WriteU32(opt + 8, raw);  // initialised data
    WriteU32(opt + 28, 0x400000);
    WriteU32(opt + 32, sectionAlign);
    WriteU32(opt + 36, fileAlign);
    WriteU16(opt + 40, 4);  // OS version 4.0
    WriteU16(opt + 48, 4);  // subsystem version 4.0
    WriteU32(opt + 56, sectionAlign + (raw + sectionAlign - 1) / sectionAlign * sectionAlign);
    WriteU32(opt + 60, headers);
    WriteU16(opt + 68, 2);  // GUI
    WriteU32(opt + 92, 16);
    uint8_t* section = opt + 224;
    const char name[8] = {'.', 'd', 'a', 't', 'a', 0, 0, 0};
    for (int i = 0; i < 8; ++i) section[i] = static_cast<uint8_t>(name[i]);
    WriteU32(section + 8, static_cast<uint32_t>(content.size()));
    WriteU32(section + 12, sectionAlign);
    WriteU32(section + 16, raw);
    WriteU32(section + 20, headers);
    WriteU32(section + 36, 0xC0000040);  // initialised data, read, write
    std::copy(content.begin(), content.end(), image.begin() + headers);
    return image;
}

// The same image with the file header's machine field set to `machine` (0x8664: x64): enough
// for what reads only the file header, as the builder's bitness check does.
inline std::vector<uint8_t> MinimalPeImageFor(uint16_t machine, const std::vector<uint8_t>& content = {1, 2, 3}) {
    std::vector<uint8_t> image = MinimalPeImage(content);
    WriteU16(image.data() + 0x44, machine);
    return image;
}

}  // namespace varnel::testing_support
