/*
 * Finds a text by stepping from NUL to NUL, as a block stores no offsets, and checks that such a
 * walk stays inside the block.
 */
#include "format/string_list.h"

#include <cstring>

#include "format/byte_order.h"

namespace varnel {

const char EmptyText[1] = {0};

const char* StringListText(const uint8_t* block, int number) {
    if (!block || number < 0 || number >= ReadU16(block)) return EmptyText;
    const char* s = reinterpret_cast<const char*>(block + 2);
    // For the texts "a", "" and "b", number 2 starts 3 bytes after the count.
    for (int i = 0; i < number; ++i) s += std::strlen(s) + 1;
    return s;
}

const char* GetListString(const uint8_t* const* lists, int list, int number) {
    if (list < 0 || list >= StringListCount) return EmptyText;
    return StringListText(lists[list], number);
}

bool ValidateStringList(const uint8_t* block, size_t size) {
    if (!block || size < 2) return false;
    uint32_t count = ReadU16(block);
    size_t pos = 2;
    for (uint32_t i = 0; i < count; ++i) {
        // Keeps size - pos above zero when the count promises more texts than there are.
        if (pos >= size) return false;
        const void* nul = std::memchr(block + pos, 0, size - pos);
        if (!nul) return false;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(nul) - block) + 1;
    }
    // Bytes after the last text are accepted.
    return true;
}

}  // namespace varnel
