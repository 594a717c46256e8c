#include "format/components.h"

#include <cstring>

#include "format/byte_order.h"
#include "format/check_failure.h"
#include "format/file_entry.h"
#include "format/utf8.h"

namespace varnel {

namespace {

bool AsciiLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (*a != *b && !(AsciiLetter(*a) && (*a | 0x20) == (*b | 0x20))) return false;
    return *a == *b;
}

bool HasControl(const char* text) {
    for (; *text; ++text)
        if (static_cast<uint8_t>(*text) < 0x20) return true;
    return false;
}

}  // namespace

bool IsComponentName(const char* name, size_t size) {
    if (size == 0 || size > MaxComponentName || !AsciiLetter(name[0])) return false;
    for (size_t i = 0; i < size; ++i) {
        const char c = name[i];
        if (!AsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
    }
    return true;
}

uint32_t WalkComponents(const uint8_t* block, Component* components) {
    const uint32_t count = ReadU16(block);
    const char* at = reinterpret_cast<const char*>(block + 2);
    for (uint32_t i = 0; i < count; ++i) {
        Component& c = components[i];
        c.flags = static_cast<uint8_t>(*at++);
        c.name = at;
        at += std::strlen(at) + 1;
        c.title = at;
        at += std::strlen(at) + 1;
        c.description = at;
        at += std::strlen(at) + 1;
    }
    return count;
}

bool ReadComponents(const uint8_t* block, size_t size, const uint8_t* fileList, uint32_t fileCount,
                    uint32_t registryCount, uint32_t iniCount, Component* components, uint32_t* count,
                    char* why, size_t whySize) {
    if (size < 2) return VARNEL_WHY(901, why, whySize, 0, "the block is cut off before its count");
    const uint32_t n = ReadU16(block);
    if (n == 0 || n > MaxComponents)
        return VARNEL_WHY(902, why, whySize, 0, "%u components: a setup has 1 to %u", n, unsigned{MaxComponents});
    const uint64_t entries = uint64_t{fileCount} + registryCount + iniCount;
    if (entries > size - 2) return VARNEL_WHY(903, why, whySize, 0, "the block is too short for the entries' components");
    // The records end where the entries' bytes begin.
    const size_t recordsEnd = size - static_cast<size_t>(entries);
    size_t at = 2;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t record = at;
        if (at >= recordsEnd) return VARNEL_WHY(904, why, whySize, record, "component %u is cut off", i + 1);
        const uint8_t flags = block[at++];
        if (flags & ~KnownComponentFlags) return VARNEL_WHY(905, why, whySize, record, "component %u has unknown flags 0x%02X", i + 1, flags);
        // Three texts, each ending in a NUL before the entries' bytes.
        size_t length[3];
        for (size_t& l : length) {
            const void* nul = at < recordsEnd ? std::memchr(block + at, 0, recordsEnd - at) : nullptr;
            if (!nul) return VARNEL_WHY(913, why, whySize, record, "component %u has a text without its NUL", i + 1);
            l = static_cast<size_t>(static_cast<const uint8_t*>(nul) - block) - at;
            at += l + 1;
        }
        const char* name = reinterpret_cast<const char*>(block + record + 1);
        const char* title = name + length[0] + 1;
        const char* description = title + length[1] + 1;
        if (!IsComponentName(name, length[0]))
            return VARNEL_WHY(906, why, whySize, record, "component %u has no sound name (1 to %u letters, digits, _ or -, a letter first)",
                              i + 1, unsigned{MaxComponentName});
        for (uint32_t j = 0; j < i; ++j)
            if (SameName(components[j].name, name))
                return VARNEL_WHY(907, why, whySize, record, "components %u and %u are both named %s", j + 1, i + 1, name);
        if (length[1] == 0 || !Utf8Valid(title, length[1]) || !TextFits(title, length[1], MaxComponentTitle) || HasControl(title))
            return VARNEL_WHY(908, why, whySize, record, "component %u has a title that is empty, not UTF-8, over %u characters or not one line",
                              i + 1, unsigned{MaxComponentTitle});
        if (!Utf8Valid(description, length[2]) || !TextFits(description, length[2], MaxComponentDescription))
            return VARNEL_WHY(909, why, whySize, record, "component %u has a description that is not UTF-8 or over %u characters",
                              i + 1, unsigned{MaxComponentDescription});
        components[i] = Component{name, title, description, flags};
    }
    if (at != recordsEnd)
        return VARNEL_WHY(910, why, whySize, at, "the entries' components are %zu bytes, not one for each of the %llu entries",
                          size - at, static_cast<unsigned long long>(entries));
    const uint8_t* owner = block + recordsEnd;
    for (uint64_t e = 0; e < entries; ++e)
        if (owner[e] > n)
            return VARNEL_WHY(911, why, whySize, static_cast<uint32_t>(recordsEnd + e), "entry %llu names component %u of %u",
                              static_cast<unsigned long long>(e + 1), owner[e], n);
    const FileEntry* file = reinterpret_cast<const FileEntry*>(fileList);
    for (uint32_t f = 0; f < fileCount; ++f, file = NextEntry(file))
        if (owner[f] != NoComponent && (EntryByte(file, EntryFlagsOffset) & EntryUninstallLogFile))
            return VARNEL_WHY(912, why, whySize, static_cast<uint32_t>(recordsEnd + f),
                              "file %u, the uninstall program, belongs to a component: it is always installed", f + 1);
    *count = n;
    return true;
}

}  // namespace varnel
