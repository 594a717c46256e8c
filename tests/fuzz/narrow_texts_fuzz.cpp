// Fuzz entry for narrowing texts in place: on any bytes every walker stays inside its block, never
// writes past what it read, and a block it accepts still passes its validator (the registry and
// INI blocks are checked by theirs first, as the engine does).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/narrow_texts.h"
#include "format/registry_entries.h"

using namespace varnel;

static void Check(bool condition) {
    if (!condition) std::abort();
}

// Latin-1 and one double-byte character with a backslash as its second byte.
static size_t Latin1(uint16_t c, char* out) {
    if (c < 0x100) return out[0] = static_cast<char>(c), 1;
    if (c == 0x8868) return out[0] = '\x95', out[1] = '\\', 2;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char first[16];
    Narrowing n{Latin1, first, sizeof first};
    std::vector<uint8_t> block(data, data + size);
    NarrowStringList(n, block.data(), static_cast<uint32_t>(block.size()), size & 1);
    block.assign(data, data + size);
    NarrowFileList(n, block.data(), block.size(), size ? data[0] % 4 : 0);
    char why[200];
    const uint32_t length = static_cast<uint32_t>(size);
    block.assign(data, data + size);
    uint32_t narrowed = length;
    if (ValidateRegistryEntries(block.data(), length, why, sizeof why) && NarrowRegistryEntries(n, block.data(), &narrowed))
        Check(narrowed <= length && ValidateRegistryEntries(block.data(), narrowed, why, sizeof why));
    block.assign(data, data + size);
    narrowed = length;
    if (ValidateIniEntries(block.data(), length, why, sizeof why) && NarrowIniEntries(n, block.data(), &narrowed))
        Check(narrowed <= length && ValidateIniEntries(block.data(), narrowed, why, sizeof why));
    return 0;
}
