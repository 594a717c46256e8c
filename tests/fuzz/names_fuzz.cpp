// Fuzz entry for the name rules: whatever CheckRelativeName accepts stays below its folder once
// Windows has read it: no part is empty, "." or "..", none holds a separator, a drive colon or a
// stream colon, and no part ends in the dot or space that Windows would drop.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/names.h"
#include "format/utf8.h"

using namespace varnel;

static void Check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str();
    if (CheckSingleName(name.c_str()) == NameSound) Check(name.find('\\') == std::string::npos);
    CheckGroupName(name.c_str());
    if (CheckRelativeName(name.c_str()) != NameSound) return 0;
    Check(!name.empty() && TextUnits(name.data(), name.size()) <= MaxRelativeNameLength);
    Check(name.find_first_of(":/") == std::string::npos);
    size_t start = 0;
    while (true) {
        size_t end = name.find('\\', start);
        std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        Check(!part.empty() && part != "." && part != "..");
        Check(part.back() != '.' && part.back() != ' ');
        Check(!IsDeviceName(part.c_str(), part.size()));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return 0;
}
