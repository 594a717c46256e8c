#include "format/version_resource.h"

#include <cstdio>
#include <cstring>

#include "format/byte_order.h"

namespace varnel {

namespace {

enum : uint32_t {
    ResourceTypeVersion = 16,
    FixedInfoSignature = 0xFEEF04BD,
    FixedInfoSize = 52,
    MaxTreeDepthEntries = 4096,
};

VersionReadResult Fail(VersionReadResult result, char* why, size_t whySize, const char* text) {
    if (why && whySize) std::snprintf(why, whySize, "%s", text);
    return result;
}

bool InRange(size_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

// The file offset of an RVA, through the section table; false when no section holds it.
bool RvaToOffset(const uint8_t* file, size_t size, uint32_t sections, uint16_t sectionCount, uint32_t rva,
                 uint32_t length, uint32_t* offset) {
    for (uint16_t i = 0; i < sectionCount; ++i) {
        uint32_t s = sections + 40u * i;
        if (!InRange(size, s, 40)) return false;
        uint32_t virtualSize = ReadU32(file + s + 8);
        uint32_t virtualAddress = ReadU32(file + s + 12);
        uint32_t rawSize = ReadU32(file + s + 16);
        uint32_t rawPointer = ReadU32(file + s + 20);
        uint32_t span = virtualSize > rawSize ? virtualSize : rawSize;
        if (rva >= virtualAddress && static_cast<uint64_t>(rva) - virtualAddress < span) {
            uint64_t delta = static_cast<uint64_t>(rva) - virtualAddress;
            // Bytes beyond the raw data are zero fill in memory; a resource there is damaged.
            if (delta + length > rawSize) return false;
            uint64_t at = static_cast<uint64_t>(rawPointer) + delta;
            if (!InRange(size, at, length)) return false;
            *offset = static_cast<uint32_t>(at);
            return true;
        }
    }
    return false;
}

// The first entry of a resource directory at `dir` (relative to `base`, the start of the
// resource section data), optionally the one with id `wantId`. Returns the entry's offset field.
bool DirectoryEntry(const uint8_t* file, size_t size, uint32_t base, uint32_t limit, uint32_t dir, bool byId,
                    uint32_t wantId, uint32_t* target) {
    if (dir > limit || limit - dir < 16) return false;
    uint32_t named = ReadU16(file + base + dir + 12);
    uint32_t ids = ReadU16(file + base + dir + 14);
    uint32_t count = named + ids;
    if (count == 0 || count > MaxTreeDepthEntries) return false;
    if ((limit - dir - 16) / 8 < count) return false;
    (void)size;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t e = base + dir + 16 + 8 * i;
        uint32_t name = ReadU32(file + e);
        if (!byId || (!(name & 0x80000000u) && name == wantId)) {
            *target = ReadU32(file + e + 4);
            return true;
        }
    }
    return false;
}

bool KeyIs(const uint8_t* p, size_t room, const char* key) {
    size_t n = std::strlen(key);
    if (room < 2 * (n + 1)) return false;
    for (size_t i = 0; i <= n; ++i) {
        uint16_t c = ReadU16(p + 2 * i);
        if (c != static_cast<uint8_t>(key[i])) return false;
    }
    return true;
}

// One version block node: u16 wLength, u16 wValueLength, u16 wType, UTF-16 key, padding to 4,
// value, padding to 4, children. Fills the positions of the key, value and children.
struct Node {
    uint32_t start, length, key, keyRoom, value, valueLength, children;
};

bool ReadNode(const uint8_t* info, uint32_t start, uint32_t limit, Node* node) {
    if (start > limit || limit - start < 6) return false;
    uint32_t length = ReadU16(info + start);
    if (length < 6 || length > limit - start) return false;
    uint32_t end = start + length;
    uint32_t valueLength = ReadU16(info + start + 2);
    uint32_t type = ReadU16(info + start + 4);
    uint32_t pos = start + 6;
    node->key = pos;
    while (true) {
        if (end - pos < 2) return false;
        uint16_t c = ReadU16(info + pos);
        pos += 2;
        if (c == 0) break;
    }
    node->keyRoom = pos - node->key;
    pos = start + ((pos - start + 3) & ~3u);
    // wValueLength counts words for a text value (wType 1), bytes for binary data.
    uint32_t valueBytes = type == 1 ? valueLength * 2 : valueLength;
    if (pos > end) pos = end;
    if (valueBytes > end - pos) return false;
    node->start = start;
    node->length = length;
    node->value = pos;
    node->valueLength = valueBytes;
    uint32_t children = pos + valueBytes;
    children = start + ((children - start + 3) & ~3u);
    node->children = children > end ? end : children;
    return true;
}

}  // namespace

VersionReadResult ParseVersionInfo(const uint8_t* info, size_t size, VersionResource* out, char* why, size_t whySize) {
    std::memset(out, 0, sizeof *out);
    if (size > 0xFFFF) size = 0xFFFF + 1;  // wLength is 16 bits: nothing lies beyond
    uint32_t limit = static_cast<uint32_t>(size);
    Node root;
    if (!ReadNode(info, 0, limit, &root) || !KeyIs(info + root.key, root.keyRoom, "VS_VERSION_INFO"))
        return Fail(VersionDamaged, why, whySize, "the version resource has no VS_VERSION_INFO block");
    if (root.valueLength >= FixedInfoSize && ReadU32(info + root.value) == FixedInfoSignature) {
        out->hasFixedInfo = true;
        out->fileVersionMS = ReadU32(info + root.value + 8);
        out->fileVersionLS = ReadU32(info + root.value + 12);
        out->productVersionMS = ReadU32(info + root.value + 16);
        out->productVersionLS = ReadU32(info + root.value + 20);
    }
    uint32_t rootEnd = root.start + root.length;
    for (uint32_t pos = root.children; pos < rootEnd;) {
        Node child;
        if (!ReadNode(info, pos, rootEnd, &child)) break;  // a damaged tail leaves what was found
        if (KeyIs(info + child.key, child.keyRoom, "VarFileInfo")) {
            uint32_t childEnd = child.start + child.length;
            for (uint32_t v = child.children; v < childEnd;) {
                Node var;
                if (!ReadNode(info, v, childEnd, &var)) break;
                if (KeyIs(info + var.key, var.keyRoom, "Translation") && var.valueLength >= 4) {
                    out->hasTranslation = true;
                    out->language = ReadU16(info + var.value);
                    out->codePage = ReadU16(info + var.value + 2);
                    break;
                }
                v = var.start + ((var.length + 3) & ~3u);
            }
        }
        pos = child.start + ((child.length + 3) & ~3u);
    }
    return VersionFound;
}

VersionReadResult ReadVersionResource(const uint8_t* file, size_t size, VersionResource* out, char* why, size_t whySize) {
    std::memset(out, 0, sizeof *out);
    if (!file || size < 0x40 || file[0] != 'M' || file[1] != 'Z') return Fail(VersionNotPE, why, whySize, "not a PE file (no MZ header)");
    uint32_t pe = ReadU32(file + 0x3C);
    if (!InRange(size, pe, 24) || std::memcmp(file + pe, "PE\0\0", 4) != 0)
        return Fail(VersionNotPE, why, whySize, "not a PE file (no PE header)");
    uint16_t sectionCount = ReadU16(file + pe + 6);
    uint16_t optionalSize = ReadU16(file + pe + 20);
    uint32_t optional = pe + 24;
    if (!InRange(size, optional, optionalSize) || optionalSize < 2) return Fail(VersionNotPE, why, whySize, "PE optional header is cut off");
    uint16_t magic = ReadU16(file + optional);
    uint32_t dirCountAt, dirs;
    if (magic == 0x10B) {
        dirCountAt = 92;
        dirs = 96;
    } else if (magic == 0x20B) {
        dirCountAt = 108;
        dirs = 112;
    } else {
        return Fail(VersionNotPE, why, whySize, "PE optional header has an unknown magic");
    }
    if (optionalSize < dirs) return Fail(VersionNotPE, why, whySize, "PE optional header is cut off");
    uint32_t dirCount = ReadU32(file + optional + dirCountAt);
    if (dirCount < 3 || (optionalSize - dirs) / 8 < 3) return Fail(VersionNoResource, why, whySize, "the file has no resources");
    uint32_t resourceRva = ReadU32(file + optional + dirs + 16);
    uint32_t resourceSize = ReadU32(file + optional + dirs + 20);
    if (resourceRva == 0 || resourceSize == 0) return Fail(VersionNoResource, why, whySize, "the file has no resources");
    uint32_t sections = optional + optionalSize;
    if (!InRange(size, sections, 40ull * sectionCount)) return Fail(VersionNotPE, why, whySize, "PE section table is cut off");
    // The resource tree's own offsets are relative to the start of the resource directory; read
    // the whole directory range once so that every offset is checked against it.
    uint32_t base;
    uint32_t limit = resourceSize;
    if (!RvaToOffset(file, size, sections, sectionCount, resourceRva, 16, &base))
        return Fail(VersionDamaged, why, whySize, "the resource directory lies outside the file");
    // Sections may declare a resource size reaching past their raw data; keep within the file.
    if (limit > size - base) limit = static_cast<uint32_t>(size - base);
    uint32_t entry;
    if (!DirectoryEntry(file, size, base, limit, 0, true, ResourceTypeVersion, &entry))
        return Fail(VersionNoResource, why, whySize, "the file has no version resource");
    // Name level: the first entry. Language level: as the system's loader would choose for a
    // neutral request, a language-neutral resource, else US English, else the first one.
    for (int level = 0; level < 2; ++level) {
        if (!(entry & 0x80000000u)) return Fail(VersionDamaged, why, whySize, "the version resource tree is damaged");
        uint32_t dir = entry & 0x7FFFFFFFu;
        bool found = level == 1 && (DirectoryEntry(file, size, base, limit, dir, true, 0x0000, &entry) ||
                                    DirectoryEntry(file, size, base, limit, dir, true, 0x0409, &entry));
        if (!found && !DirectoryEntry(file, size, base, limit, dir, false, 0, &entry))
            return Fail(VersionDamaged, why, whySize, "the version resource tree is damaged");
    }
    if (entry & 0x80000000u) return Fail(VersionDamaged, why, whySize, "the version resource tree is damaged");
    if (entry > limit || limit - entry < 16) return Fail(VersionDamaged, why, whySize, "the version resource entry is cut off");
    uint32_t dataRva = ReadU32(file + base + entry);
    uint32_t dataSize = ReadU32(file + base + entry + 4);
    uint32_t data;
    if (dataSize == 0 || !RvaToOffset(file, size, sections, sectionCount, dataRva, dataSize, &data))
        return Fail(VersionDamaged, why, whySize, "the version resource lies outside the file");
    VersionReadResult r = ParseVersionInfo(file + data, dataSize, out, why, whySize);
    return r;
}

}  // namespace varnel
