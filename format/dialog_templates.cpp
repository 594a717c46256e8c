#include "format/dialog_templates.h"

#include "format/byte_order.h"
#include "format/check_failure.h"

namespace varnel {

namespace {

// Called with VARNEL_CHECK(code, text) for what is wrong with template `number` at `offset`.
void Say(char* why, size_t whySize, uint16_t code, [[maybe_unused]] const char* text, [[maybe_unused]] int number,
         uint32_t offset) {
    VARNEL_WHY(code, why, whySize, offset, "dialog template %d at block offset %u: %s", number, offset, text);
}

// Skips a sz_Or_Ord field (0x0000 none, 0xFFFF and an ordinal, or a NUL-terminated UTF-16 text)
// starting at *pos; false when it runs past `end`.
bool SkipNameOrOrdinal(const uint8_t* block, uint32_t* pos, uint32_t end) {
    if (*pos > end || end - *pos < 2) return false;
    uint16_t first = ReadU16(block + *pos);
    if (first == 0xFFFF) {
        if (end - *pos < 4) return false;
        *pos += 4;
        return true;
    }
    while (true) {
        if (*pos > end || end - *pos < 2) return false;
        uint16_t c = ReadU16(block + *pos);
        *pos += 2;
        if (c == 0) return true;
    }
}

bool SkipText(const uint8_t* block, uint32_t* pos, uint32_t end) {
    while (true) {
        if (*pos > end || end - *pos < 2) return false;
        uint16_t c = ReadU16(block + *pos);
        *pos += 2;
        if (c == 0) return true;
    }
}

uint32_t AlignTo4(uint32_t pos, uint32_t start) { return start + ((pos - start + 3) & ~3u); }

}  // namespace

bool ValidateDialogTemplates(const uint8_t* block, size_t size, char* why, size_t whySize) {
    const uint32_t table = TemplateCount * 4;
    if (!block || size < table) {
        return VARNEL_WHY(401, why, whySize, 0, "dialog template block of %zu bytes has no room for its offset table",
                          size);
    }
    if (size > 0x7FFFFFFF) {
        return VARNEL_WHY(402, why, whySize, 0, "dialog template block is too large");
    }
    const uint32_t blockSize = static_cast<uint32_t>(size);
    for (int n = 0; n < TemplateCount; ++n) {
        uint32_t start = ReadU32(block + 4 * n);
        if (start < table || start >= blockSize) {
            Say(why, whySize, VARNEL_CHECK(403, "offset lies outside the templates"), n, start);
            return false;
        }
        if (start % 4) {
            Say(why, whySize, VARNEL_CHECK(404, "offset is not a multiple of 4"), n, start);
            return false;
        }
        if (blockSize - start > TemplateCopySize) {
            Say(why, whySize, VARNEL_CHECK(405, "lies more than 16384 bytes before the end of the block"), n, start);
            return false;
        }
        const uint32_t end = blockSize;
        if (end - start < DialogTemplateHeaderSize) {
            Say(why, whySize, VARNEL_CHECK(406, "header is cut off"), n, start);
            return false;
        }
        uint32_t style = ReadU32(block + start);
        if (ReadU16(block + start + 2) == 0xFFFF) {
            Say(why, whySize, VARNEL_CHECK(407, "is an extended template (DLGTEMPLATEEX), which is not accepted"), n,
                start);
            return false;
        }
        uint16_t items = ReadU16(block + start + 8);
        uint32_t pos = start + DialogTemplateHeaderSize;
        if (!SkipNameOrOrdinal(block, &pos, end) || !SkipNameOrOrdinal(block, &pos, end) || !SkipText(block, &pos, end)) {
            Say(why, whySize, VARNEL_CHECK(408, "menu, class or title runs past the end of the block"), n, start);
            return false;
        }
        if (style & DialogFontFlag) {
            if (end - pos < 2) {
                Say(why, whySize, VARNEL_CHECK(409, "font size is cut off"), n, start);
                return false;
            }
            pos += 2;
            if (!SkipText(block, &pos, end)) {
                Say(why, whySize, VARNEL_CHECK(410, "typeface runs past the end of the block"), n, start);
                return false;
            }
        }
        for (uint32_t i = 0; i < items; ++i) {
            pos = AlignTo4(pos, start);
            if (pos > end || end - pos < DialogItemHeaderSize) {
                Say(why, whySize, VARNEL_CHECK(411, "an item header is cut off"), n, start);
                return false;
            }
            pos += DialogItemHeaderSize;
            if (!SkipNameOrOrdinal(block, &pos, end) || !SkipNameOrOrdinal(block, &pos, end)) {
                Say(why, whySize, VARNEL_CHECK(412, "an item's class or title runs past the end of the block"), n,
                    start);
                return false;
            }
            if (end - pos < 2) {
                Say(why, whySize, VARNEL_CHECK(413, "an item's creation data size is cut off"), n, start);
                return false;
            }
            uint16_t extra = ReadU16(block + pos);
            pos += 2;
            if (end - pos < extra) {
                Say(why, whySize, VARNEL_CHECK(414, "an item's creation data runs past the end of the block"), n,
                    start);
                return false;
            }
            pos += extra;
        }
    }
    return true;
}

int DialogTemplateItemCount(const uint8_t* block, size_t size, int number) {
    if (number < 0 || number >= TemplateCount || size < TemplateCount * 4u) return -1;
    uint32_t start = ReadU32(block + 4 * number);
    if (start > size || size - start < DialogTemplateHeaderSize) return -1;
    return ReadU16(block + start + 8);
}

}  // namespace varnel
