/*
 * Rewrites branch operands in place in one forward pass, keeping no state between calls.
 */
#include "format/x86_filter.h"

namespace varnel {

uint32_t X86Filter(uint8_t* data, uint32_t size, uint32_t position, X86FilterDirection direction) {
    uint32_t i = 0;
    // Testing size first keeps the unsigned size - 5 from wrapping.
    for (; size >= 5 && i <= size - 5; ++i) {
        if ((data[i] & 0xFE) != 0xE8) continue;
        uint8_t* operand = data + i + 1;
        if (operand[3] != 0x00 && operand[3] != 0xFF) continue;
        uint32_t v = operand[0] | operand[1] << 8 | operand[2] << 16 | static_cast<uint32_t>(operand[3]) << 24;
        uint32_t next = position + i + 5;
        v = (direction == X86Encode ? v + next : v - next) & 0x01FFFFFFu;
        // Decoding 0 with next 0x10 leaves 0x01FFFFF0 after the mask; bit 24 is set, so v becomes
        // 0xFFFFFFF0.
        if (v & 0x01000000u) v |= 0xFF000000u;
        operand[0] = static_cast<uint8_t>(v);
        operand[1] = static_cast<uint8_t>(v >> 8);
        operand[2] = static_cast<uint8_t>(v >> 16);
        operand[3] = static_cast<uint8_t>(v >> 24);
        // With the loop's ++i this passes the operand, whose new bytes must not be taken for
        // opcodes.
        i += 4;
    }
    return i;
}

}  // namespace varnel
