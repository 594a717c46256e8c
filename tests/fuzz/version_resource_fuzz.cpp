// Fuzz entry for the PE version resource reader: any bytes as a PE file, and as a version block.
#include <cstdint>
#include <cstdlib>

#include "format/version_resource.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VersionResource v;
    char why[200];
    VersionReadResult r = ReadVersionResource(data, size, &v, why, sizeof why);
    if (r != VersionFound && (v.hasFixedInfo || v.hasTranslation)) std::abort();
    ParseVersionInfo(data, size, &v, why, sizeof why);
    return 0;
}
