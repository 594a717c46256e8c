/*
 * Finds a text in a counted block by stepping over the NULs before it, and checks a block with the
 * same walk under a bound, so that lookups can do without one.
 */
#include "format/string_list.h"

#include <cstring>

#include "format/byte_reader.h"

namespace varnel {

const char EmptyText[1] = {0};

const char* StringListText(const uint8_t* block, int number) {
    if (!block || number < 0 || number >= ReadU16(block)) return EmptyText;
    const char* s = reinterpret_cast<const char*>(block + 2);
    for (int i = 0; i < number; ++i) s += std::strlen(s) + 1;
    return s;
}

const char* GetListString(const uint8_t* const* lists, int list, int number) {
    if (list < 0 || list >= StringListCount) return EmptyText;
    return StringListText(lists[list], number);
}

bool ValidateStringList(const uint8_t* block, size_t size) {
    if (!block || size < 2) return false;
    // A larger size is held at the highest 32-bit end, not truncated to a small one.
    ByteReader r = ReaderOf(block, 2, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
    for (uint32_t count = ReadU16(block); r.ok && count; --count) r.NulText();
    return r.ok;
}

}  // namespace varnel
