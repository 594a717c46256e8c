// Native speed of ChecksumBlock over 256 MB in 16 KB pieces, as ChecksumFile feeds it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "format/checksum.h"

int main() {
    std::vector<uint8_t> block(16384);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131);
    const int rounds = 16384;  // 256 MB
    uint32_t sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) sum = varnel::ChecksumBlock(block.data(), 16384, sum);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("ChecksumBlock native %8.2f GB/s  (target: at least 3; sum %08x)\n", 0.25 / s, sum);
}
