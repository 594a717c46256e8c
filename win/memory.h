// Buffers of the engine: one heap, zero-filled blocks, released through the variable that holds
// them. AllocBuffer is for data loaded from the install data and the checksum's read buffer;
// AllocTextBuffer for message texts of 1024 or 2048 bytes that the caller fills.
#pragma once
#include <cstdint>

namespace varnel {

// Both store the block's address (null on failure) in *variable and return non-zero on success.
int AllocBlock(uint32_t size, void** variable);
void ReleaseBlock(void* block);

template <typename T>
int AllocBuffer(uint32_t size, T** variable) {
    void* block = nullptr;
    int ok = AllocBlock(size, &block);
    *variable = static_cast<T*>(block);
    return ok;
}
template <typename T>
int AllocTextBuffer(uint32_t size, T** variable) {
    return AllocBuffer(size, variable);
}
// Releases the block if the variable is not null, then sets it to null: a second call on the
// same variable does nothing.
template <typename T>
void FreeBuffer(T** variable) {
    if (*variable) ReleaseBlock(const_cast<void*>(static_cast<const void*>(*variable)));
    *variable = nullptr;
}

}  // namespace varnel
