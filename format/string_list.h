// StringList: the form of one of the ten text lists in memory.
//   0  u16  count
//   2  ...  count NUL-terminated UTF-8 texts, back to back (an empty text is one NUL)
#pragma once
#include <cstddef>
#include <cstdint>

namespace varnel {

enum : int { StringListCount = 12 };

// Text `number` of the block, or the shared empty text when the block is null or the number is
// negative or not below the count. Never null. The block must have passed ValidateStringList.
const char* StringListText(const uint8_t* block, int number);

// Text `number` of list `list` (0..9) of the ten list blocks `lists`; any list outside 0..9,
// an absent list or a number out of range gives the empty text.
const char* GetListString(const uint8_t* const* lists, int list, int number);

// True when the block holds its count of NUL-terminated texts inside `size` bytes.
bool ValidateStringList(const uint8_t* block, size_t size);

// The shared empty text; never written.
extern const char EmptyText[1];

}  // namespace varnel
