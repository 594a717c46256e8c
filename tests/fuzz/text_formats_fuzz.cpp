// Fuzz entry for the format-text check: any text that CheckFormatText accepts for a rule must,
// counted again here conversion by conversion, ask wsprintfA for exactly the one argument of the
// type that the rule promises.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/text_formats.h"

using namespace varnel;

static void Check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TextFormat rule = static_cast<TextFormat>(data[0] % 5);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();  // the engine's texts end at their NUL
    char why[200];
    std::memset(why, 'x', sizeof why);
    bool sound = CheckFormatText(text.c_str(), rule, why, sizeof why);
    Check(sound || (std::memchr(why, 0, sizeof why) && why[0]));
    if (!sound || rule == TextFormat::Plain) return 0;
    if (rule == TextFormat::StringIfAny && !std::strstr(text.c_str(), "%s")) return 0;
    if (rule == TextFormat::EmptyOrString && text.empty()) return 0;
    // One conversion of the promised type, counted by hand again: a second one, a %n or a %s
    // where a number is passed would read an argument that is not there.
    int conversions = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        ++conversions;
        size_t type = text.find_first_not_of("-#0123456789.lh", i + 1);
        Check(type != std::string::npos && std::strchr(rule == TextFormat::OneInteger ? "diuxX" : "s", text[type]));
    }
    Check(conversions == 1);
    return 0;
}
