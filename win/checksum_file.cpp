#include "win/checksum_file.h"

#include "format/checksum.h"
#include "win/file_io.h"
#include "win/memory.h"

namespace varnel {

uint32_t ChecksumFile(HANDLE file) {
    enum : uint32_t { BlockSize = 16384 };  // a multiple of 4: the word grid runs on unbroken
    uint32_t left = FileLength(file);
    uint8_t* buffer = nullptr;
    if (!AllocBuffer(BlockSize, &buffer)) return 0;
    uint32_t sum = 0;
    while (left) {
        uint32_t n = left < BlockSize ? left : BlockSize;
        if (FileReadExact(file, buffer, n) != FileOk) break;
        sum = ChecksumBlock(buffer, n, sum);
        left -= n;
    }
    FreeBuffer(&buffer);
    return sum;
}

}  // namespace varnel
