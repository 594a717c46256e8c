// Fuzz entry for the registry and INI entry readers: any bytes as block 23, block 24 and the
// payloads of the log records 0x1240 and 0x1241. What Validate accepts the cursor must walk to
// its end with every text and data inside the bytes.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "format/registry_entries.h"

using namespace varnel;

namespace {

bool Inside(const uint8_t* data, size_t size, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return n == 0 || (b >= data && b + n <= data + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    char why[120];
    for (bool log : {false, true}) {
        if ((log ? ValidateRegistryLog : ValidateRegistryEntries)(data, length, why, sizeof why)) {
            EntryCursor c;
            RegistryEntry e;
            BeginRegistryEntries(data, length, log, &c);
            const uint32_t count = c.remaining;
            uint32_t seen = 0;
            while (NextRegistryEntry(&c, &e)) {
                ++seen;
                if (!Inside(data, size, e.key.text, e.key.length) || !Inside(data, size, e.data, e.size) ||
                    !Inside(data, size, e.previous, e.previousSize))
                    std::abort();
                (void)KeyMayBeDeleted(e.root, e.key.text, e.key.length);
            }
            if (seen != count) std::abort();
        }
        if ((log ? ValidateIniLog : ValidateIniEntries)(data, length, why, sizeof why)) {
            EntryCursor c;
            IniEntry e;
            BeginIniEntries(data, length, log, &c);
            const uint32_t count = c.remaining;
            uint32_t seen = 0;
            while (NextIniEntry(&c, &e)) {
                ++seen;
                if (!Inside(data, size, e.value.text, e.value.length) || !Inside(data, size, e.previous.text, e.previous.length))
                    std::abort();
            }
            if (seen != count) std::abort();
        }
    }
    return 0;
}
