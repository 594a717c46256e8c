// Fuzz entry for narrowing texts in place and widening them into a buffer of three times the
// block: on any bytes every walker stays inside its block and its output, a narrowing one never
// writes past what it read, and a block it narrows still passes its validator (the registry and
// INI blocks are checked by theirs first, as the engine does; a widened block is checked after
// the widening, where a text may have grown past a limit).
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

// Latin-1 widened: one byte to one or two of UTF-8.
static size_t WidenLatin1(const char* text, size_t length, char* out, size_t room) {
    size_t put = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (put + 1 + (b >= 0x80) > room) return 0;
        if (b >= 0x80) out[put++] = static_cast<char>(0xC0 | b >> 6);
        out[put++] = static_cast<char>(b < 0x80 ? b : 0x80 | (b & 0x3F));
    }
    return put;
}

// Widens `length` bytes at `data` by `layout` (null: a file list of `count` records) into an
// output of exactly three times their size.
static void Widened(const uint8_t* data, uint32_t length, const char* layout, uint32_t count, std::vector<uint8_t>* out) {
    out->assign(3 * size_t{length}, 0);
    uint32_t made = length;
    const bool ok = WidenTexts(WidenLatin1, data, &made, layout, count, out->data(), out->size());
    if (ok) Check(made <= out->size());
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
    std::vector<uint8_t> wide;
    for (const char* layout : {"=x", "n", "3ssd", "1sttt"}) Widened(data, length, layout, 0, &wide);
    Widened(data, length, nullptr, size ? data[0] % 4 : 0, &wide);
    return 0;
}
