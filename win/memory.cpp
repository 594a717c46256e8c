#include "win/memory.h"

#include <windows.h>

namespace varnel {

int AllocBlock(uint32_t size, void** variable) {
    *variable = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    return *variable != nullptr;
}

void ReleaseBlock(void* block) { HeapFree(GetProcessHeap(), 0, block); }

}  // namespace varnel
