// Fuzz entry for the UTF-8 decoder: every character it decodes encodes back to the same bytes,
// and a text is valid exactly when decoding walks it to its end.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/utf8.h"

using namespace varnel;

static void Check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t at = 0, units = 0;
    bool whole = true;
    while (at < size) {
        uint32_t character;
        size_t length = Utf8Decode(text + at, size - at, &character);
        if (!length) {
            whole = false;
            break;
        }
        char again[4];
        Check(Utf8Encode(character, again) == length && std::memcmp(again, text + at, length) == 0);
        units += character > 0xFFFF ? 2 : 1;
        at += length;
    }
    Check(Utf8Valid(text, size) == whole);
    Check(Utf16Units(text, size) == (whole ? units : Utf8Invalid));
    return 0;
}
