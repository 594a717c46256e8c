// Fuzz entry for the TrueType name reader: any bytes as a font file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format/font_name.h"
#include "format/utf8.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char name[FontValueNameSize];
    bool found = FontFullNameFromBytes(data, size, name, sizeof name);
    // The name is UTF-8 of at most MaxFontFullName characters.
    if (found != (name[0] != 0) || Utf16Units(name) > MaxFontFullName) std::abort();
    // A caller with a small buffer gets a name that fits it, or none.
    char small[8];
    if (FontFullNameFromBytes(data, size, small, sizeof small) && std::strlen(small) >= sizeof small) std::abort();
    char value[FontValueNameSize];
    if (FontValueNameFromBytes(data, size, value, sizeof value) != found) std::abort();
    return 0;
}
