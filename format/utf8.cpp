#include "format/utf8.h"

#include <cstring>

namespace varnel {

size_t Utf8Decode(const char* text, size_t size, uint32_t* character) {
    *character = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    unsigned char lead = p[0];
    if (lead < 0x80) {
        *character = lead;
        return 1;
    }
    size_t length;
    uint32_t value, least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;  // a continuation byte, an overlong two-byte lead (C0, C1) or beyond U+10FFFF
    }
    if (size < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *character = value;
    return length;
}

size_t Utf8Encode(uint32_t character, char* out) {
    if ((character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF) return 0;
    size_t length = character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
    for (size_t i = length - 1; i; --i, character >>= 6) out[i] = static_cast<char>(0x80 | (character & 0x3F));
    // The lead byte: the character itself, or its top bits below 110, 1110 or 11110.
    out[0] = static_cast<char>(length == 1 ? character : (0xFF00 >> length & 0xFF) | character);
    return length;
}

size_t Utf16Units(const char* text, size_t size) {
    size_t units = 0;
    while (size) {
        uint32_t character;
        size_t length = Utf8Decode(text, size, &character);
        if (!length) return Utf8Invalid;
        units += length == 4 ? 2 : 1;
        text += length;
        size -= length;
    }
    return units;
}

size_t Utf16Units(const char* text) { return Utf16Units(text, std::strlen(text)); }

bool Utf8Valid(const char* text, size_t size) { return Utf16Units(text, size) != Utf8Invalid; }

size_t TextUnits(const char* text, size_t size) {
    size_t units = Utf16Units(text, size);
    return units == Utf8Invalid ? size : units;
}

bool TextFits(const char* text, size_t size, size_t maxUnits) {
    return size <= 3 * maxUnits && TextUnits(text, size) <= maxUnits;
}

}  // namespace varnel
