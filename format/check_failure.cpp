/*
 * Formats the reason for a failed check and returns false, so that a reader can report and leave
 * in one statement. The two functions taking a format go through PutText, which appends the code;
 * the two code-only ones end in WhyFailCode.
 */
#include "format/check_failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace varnel {

namespace {

// Room kept at the end of a message for " (check 99.99)", so that a long text never cuts off
// the code.
enum : size_t { CodeRoom = 16 };

void PutText(char* out, size_t outSize, uint16_t code, const char* format, va_list args) {
    // With 200 bytes the text gets 184, leaving room for the 14 characters of " (check 99.99)" and
    // its NUL. Buffers of 32 bytes or less give the text all their room, so there the code may be
    // cut. Code 104 prints as 1.04.
    std::vsnprintf(out, outSize > CodeRoom * 2 ? outSize - CodeRoom : outSize, format, args);
    size_t n = std::strlen(out);
    std::snprintf(out + n, outSize - n, " (check %u.%02u)", code / 100u, code % 100u);
}

}  // namespace

bool FormatFail(FormatError* error, uint32_t offset, uint16_t code, const char* format, ...) {
    if (error) {
        error->offset = offset;
        error->code = code;
        va_list args;
        va_start(args, format);
        PutText(error->message, sizeof error->message, code, format, args);
        va_end(args);
    }
    return false;
}

bool FormatFailCode(FormatError* error, uint32_t offset, uint16_t code) {
    if (error) {
        error->offset = offset;
        error->code = code;
        WhyFailCode(error->message, sizeof error->message, offset, code);
    }
    return false;
}

bool WhyFail(char* why, size_t whySize, uint16_t code, const char* format, ...) {
    if (why && whySize) {
        va_list args;
        va_start(args, format);
        PutText(why, whySize, code, format, args);
        va_end(args);
    }
    return false;
}

bool WhyFailCode(char* why, size_t whySize, uint32_t at, uint16_t code) {
    if (why && whySize)
        std::snprintf(why, whySize, "check %u.%02u failed at offset %u", code / 100u, code % 100u,
                      static_cast<unsigned>(at));
    return false;
}

}  // namespace varnel
