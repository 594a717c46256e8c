/*
 * Turns the components block into an array of Component and checks that the block agrees with the
 * install data around it. ReadComponents does the checking: it takes the entries' owner bytes off
 * the end of the block, parses the records in front of them, then matches each owner byte to its
 * entry. WalkComponents repeats only the parsing, without bounds checks, so it depends on an
 * earlier success of ReadComponents. Both leave the texts in the block and store pointers to them,
 * so the block must outlive the array.
 */
#include "format/components.h"

#include <cstring>

#include "format/byte_order.h"
#include "format/byte_reader.h"
#include "format/check_failure.h"
#include "format/file_entry.h"
#include "format/utf8.h"

namespace varnel {

namespace {

bool AsciiLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count as
// control characters.
bool HasControl(const char* text) {
    for (; *text; ++text)
        if (static_cast<uint8_t>(*text) < 0x20) return true;
    return false;
}

}  // namespace

// Setting bit 0x20 folds case only for letters; without the letter test '@' (0x40) would equal '`'
// (0x60).
bool SameComponentName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (*a != *b && !(AsciiLetter(*a) && AsciiLetter(*b) && (*a | 0x20) == (*b | 0x20))) return false;
    // At least one name has ended here, so they match only if both have: "core" against "core2"
    // compares NUL with '2'.
    return *a == *b;
}

bool IsComponentName(const char* name, size_t size) {
    // The size is tested first, so that an empty name's first byte is never read.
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
        // No lengths are stored: each text begins just after the NUL of the one before.
        at += std::strlen(at) + 1;
        c.title = at;
        at += std::strlen(at) + 1;
        c.description = at;
        at += std::strlen(at) + 1;
    }
    return count;
}

// Components are stored as they are parsed, so after a failure the array may be partly filled
// while *count is untouched.
bool ReadComponents(const uint8_t* block, size_t size, const uint8_t* fileList, uint32_t fileCount,
                    uint32_t registryCount, uint32_t iniCount, Component* components, uint32_t* count,
                    char* why, size_t whySize) {
    if (size < 2) return VARNEL_WHY(901, why, whySize, 0, "the block is cut off before its count");
    const uint32_t n = ReadU16(block);
    if (n == 0 || n > MaxComponents)
        return VARNEL_WHY(902, why, whySize, 0, "%u components: a setup has 1 to %u", n, unsigned{MaxComponents});
    // The counts of blocks 23 and 24 are u16s; the file list lies in a block of at most 64 MiB.
    if (fileCount > size - 2 || registryCount + iniCount > size - 2 - fileCount)
        return VARNEL_WHY(903, why, whySize, 0, "the block is too short for the entries' components");
    // The sum was just bounded by size - 2, so recordsEnd is at least 2. With 100 bytes and 10 + 5
    // + 3 entries, the owner bytes start at 82.
    const uint32_t entries = fileCount + registryCount + iniCount;
    // The records end where the entries' bytes begin.
    const uint32_t recordsEnd = static_cast<uint32_t>(size) - entries;
    // The reader stops at recordsEnd; otherwise an owner byte of 0 could pass for a missing NUL.
    ByteReader r = ReaderOf(block, 2, recordsEnd);
    for (uint32_t i = 0; i < n; ++i) {
        [[maybe_unused]] const uint32_t record = r.pos;
        const uint8_t flags = r.U8();
        if (!r.ok) return VARNEL_WHY(904, why, whySize, record, "component %u is cut off", i + 1);
        if (flags & ~KnownComponentFlags) return VARNEL_WHY(905, why, whySize, record, "component %u has unknown flags 0x%02X", i + 1, flags);
        // Three texts, each ending in a NUL before the entries' bytes: name, title, description.
        const char* text[3];
        for (int t = 0; t < 3; ++t) {
            text[t] = r.NulText();
            if (!text[t]) return VARNEL_WHY(913, why, whySize, record, "component %u has a text without its NUL", i + 1);
            // r.pos is already past the NUL: "core" at offset 3 leaves it at 8, and 8 - 1 - 3
            // gives 4.
            const size_t length = static_cast<size_t>(block + r.pos - 1 - reinterpret_cast<const uint8_t*>(text[t]));
            if (t == 0 && !IsComponentName(text[0], length))
                return VARNEL_WHY(906, why, whySize, record, "component %u has no sound name (1 to %u letters, digits, _ or -, a letter first)",
                                  i + 1, unsigned{MaxComponentName});
            // Only the title must be non-empty and free of control characters; a description may
            // be empty or hold line breaks.
            if (t > 0 && (!Utf8Valid(text[t], length) || !TextFits(text[t], length, t == 1 ? MaxComponentTitle : MaxComponentDescription) ||
                          (t == 1 && (!length || HasControl(text[1])))))
                return VARNEL_WHY(908, why, whySize, record,
                                  "component %u has a title or description that is not UTF-8, too long (title 1 to %u characters, one "
                                  "line; description at most %u) or not one line",
                                  i + 1, unsigned{MaxComponentTitle}, unsigned{MaxComponentDescription});
        }
        for (uint32_t j = 0; j < i; ++j)
            if (SameComponentName(components[j].name, text[0]))
                return VARNEL_WHY(907, why, whySize, record, "components %u and %u are both named %s", j + 1, i + 1, text[0]);
        components[i] = Component{text[0], text[1], text[2], flags};
    }
    const uint32_t at = r.pos;
    if (at != recordsEnd)
        return VARNEL_WHY(910, why, whySize, at, "the entries' components are %zu bytes, not one for each of the %u entries",
                          size - at, entries);
    const uint8_t* owner = block + recordsEnd;
    const FileEntry* file = reinterpret_cast<const FileEntry*>(fileList);
    for (uint32_t e = 0; e < entries; ++e) {
        // Owner bytes count from 1, so n itself is valid and 0 passes as no component.
        if (owner[e] > n)
            return VARNEL_WHY(911, why, whySize, recordsEnd + e, "entry %u names component %u of %u", e + 1, owner[e], n);
        // Registry and ini entries follow the files and have no file record to look at.
        if (e >= fileCount) continue;
        if (owner[e] != NoComponent && (EntryByte(file, EntryFlagsOffset) & EntryUninstallLogFile))
            return VARNEL_WHY(912, why, whySize, recordsEnd + e,
                              "file %u, the uninstall program, belongs to a component: it is always installed", e + 1);
        // Steps only while another record follows, so the walk never leaves the last one.
        if (e + 1 < fileCount) file = NextEntry(file);
    }
    *count = n;
    return true;
}

}  // namespace varnel
