#include "format/dialog_templates.h"

#include "format/byte_reader.h"
#include "format/check_failure.h"

namespace varnel {

namespace {

// How a fault of template n at block offset `start` begins (with n and start as its arguments).
#define TEMPLATE_AT "dialog template %d at block offset %u: "

// Skips a NUL-terminated UTF-16 text; fails the reader when it runs past the end.
void SkipText(ByteReader& r) {
    while (r.U16()) {
    }
}

// Skips a sz_Or_Ord field: 0x0000 none, 0xFFFF and an ordinal, or a text.
void SkipNameOrOrdinal(ByteReader& r) {
    if (!r.Has(2)) return;
    if (ReadU16(r.bytes + r.pos) != 0xFFFF) return SkipText(r);
    r.Take(4);
}

// Rounds the distance from the template's start, not the block offset: with start 40 and pos 59,
// 19 becomes 20 and the result is 60.
uint32_t AlignTo4(uint32_t pos, uint32_t start) { return start + ((pos - start + 3) & ~3u); }

}  // namespace

bool ValidateDialogTemplates(const uint8_t* block, size_t size, char* why, size_t whySize) {
    const uint32_t table = TemplateCount * 4;
    if (!block || size < table)
        return VARNEL_WHY(401, why, whySize, 0, "dialog template block of %zu bytes has no room for its offset table",
                          size);
    if (size > 0x7FFFFFFF) return VARNEL_WHY(402, why, whySize, 0, "dialog template block is too large");
    const uint32_t blockSize = static_cast<uint32_t>(size);
    for (int n = 0; n < TemplateCount; ++n) {
        uint32_t start = ReadU32(block + 4 * n);
        if (start < table || start >= blockSize)
            return VARNEL_WHY(403, why, whySize, start, TEMPLATE_AT "offset lies outside the templates", n, start);
        if (start % 4)
            return VARNEL_WHY(404, why, whySize, start, TEMPLATE_AT "offset is not a multiple of 4", n, start);
        if (blockSize - start > TemplateCopySize)
            return VARNEL_WHY(405, why, whySize, start,
                              TEMPLATE_AT "lies more than 16384 bytes before the end of the block", n, start);
        if (blockSize - start < DialogTemplateHeaderSize)
            return VARNEL_WHY(406, why, whySize, start, TEMPLATE_AT "header is cut off", n, start);
        uint32_t style = ReadU32(block + start);
        if (ReadU16(block + start + 2) == 0xFFFF)
            return VARNEL_WHY(407, why, whySize, start,
                              TEMPLATE_AT "is an extended template (DLGTEMPLATEEX), which is not accepted", n, start);
        uint16_t items = ReadU16(block + start + 8);
        ByteReader r = ReaderOf(block, start + DialogTemplateHeaderSize, blockSize);
        SkipNameOrOrdinal(r);
        SkipNameOrOrdinal(r);
        SkipText(r);
        if (!r.ok)
            return VARNEL_WHY(408, why, whySize, start,
                              TEMPLATE_AT "menu, class or title runs past the end of the block", n, start);
        if (style & DialogFontFlag) {
            if (!r.Take(2)) return VARNEL_WHY(409, why, whySize, start, TEMPLATE_AT "font size is cut off", n, start);
            SkipText(r);
            if (!r.ok)
                return VARNEL_WHY(410, why, whySize, start, TEMPLATE_AT "typeface runs past the end of the block", n,
                                  start);
        }
        for (uint32_t i = 0; i < items; ++i) {
            if (!r.Seek(AlignTo4(r.pos, start)) || !r.Take(DialogItemHeaderSize))
                return VARNEL_WHY(411, why, whySize, start, TEMPLATE_AT "an item header is cut off", n, start);
            SkipNameOrOrdinal(r);
            SkipNameOrOrdinal(r);
            if (!r.ok)
                return VARNEL_WHY(412, why, whySize, start,
                                  TEMPLATE_AT "an item's class or title runs past the end of the block", n, start);
            uint16_t extra = r.U16();
            if (!r.ok)
                return VARNEL_WHY(413, why, whySize, start, TEMPLATE_AT "an item's creation data size is cut off", n,
                                  start);
            if (!r.Take(extra))
                return VARNEL_WHY(414, why, whySize, start,
                                  TEMPLATE_AT "an item's creation data runs past the end of the block", n, start);
        }
    }
    return true;
}

int DialogTemplateItemCount(const uint8_t* block, size_t size, int number) {
    if (number < 0 || number >= TemplateCount || size < TemplateCount * 4u) return -1;
    uint32_t start = ReadU32(block + 4 * number);
    // Compared by subtraction, so that a large start cannot wrap the sum; the 18 header bytes
    // cover the count read at offset 8.
    if (start > size || size - start < DialogTemplateHeaderSize) return -1;
    return ReadU16(block + start + 8);
}

}  // namespace varnel
