#include "format/version_resource.h"

#include <cstdio>
#include <cstring>

#include "format/byte_reader.h"
#include "format/pe_image.h"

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

// The first entry of the resource directory at `dir`, or (with `byId`) the one numbered
// `wantId`. Returns the entry's target field.
bool DirectoryEntry(const PeResourceTree& tree, uint32_t dir, bool byId, uint32_t wantId, uint32_t* target) {
    uint32_t count;
    if (!PeResourceEntryCount(tree, dir, &count) || count == 0 || count > MaxTreeDepthEntries) return false;
    for (uint32_t i = 0; i < count; ++i) {
        PeResourceEntry e = PeResourceEntryAt(tree, dir, i);
        if (!byId || (!(e.name & PeResourceSubdirectoryBit) && e.name == wantId)) {
            *target = e.target;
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
    if (start > limit) return false;
    ByteReader r = ReaderOf(info, start, limit);
    uint32_t length = r.U16();
    uint32_t valueLength = r.U16();
    uint32_t type = r.U16();
    if (!r.ok || length < 6 || length > limit - start) return false;
    r.end = start + length;
    node->key = r.pos;
    while (r.U16()) {
    }
    if (!r.ok) return false;
    node->keyRoom = r.pos - node->key;
    uint32_t pos = start + ((r.pos - start + 3) & ~3u);
    // wValueLength counts words for a text value (wType 1), bytes for binary data.
    uint32_t valueBytes = type == 1 ? valueLength * 2 : valueLength;
    if (pos > r.end) pos = r.end;
    if (valueBytes > r.end - pos) return false;
    node->start = start;
    node->length = length;
    node->value = pos;
    node->valueLength = valueBytes;
    uint32_t children = pos + valueBytes;
    children = start + ((children - start + 3) & ~3u);
    node->children = children > r.end ? r.end : children;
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
    PeImage image;
    PeReadResult read = ReadPeImage(file, size, &image);
    if (read == PeNoMzHeader) return Fail(VersionNotPE, why, whySize, "not a PE file (no MZ header)");
    if (read == PeNoPeHeader) return Fail(VersionNotPE, why, whySize, "not a PE file (no PE header)");
    if (read == PeOptionalHeaderCutOff) return Fail(VersionNotPE, why, whySize, "PE optional header is cut off");
    if (read == PeUnknownMagic) return Fail(VersionNotPE, why, whySize, "PE optional header has an unknown magic");
    if (read != PeRead) return Fail(VersionNotPE, why, whySize, "PE section table is cut off");
    if (!image.DirectorySize(PeDirectoryResource)) return Fail(VersionNoResource, why, whySize, "the file has no resources");
    PeResourceTree tree;
    PeTreeResult found = ReadPeResourceTree(image, &tree);
    if (found == PeTreeNone) return Fail(VersionNoResource, why, whySize, "the file has no resources");
    if (found != PeTreeFound || tree.limit < PeResourceDirectorySize) return Fail(VersionDamaged, why, whySize, "the resource directory lies outside the file");
    uint32_t entry;
    if (!DirectoryEntry(tree, 0, true, ResourceTypeVersion, &entry))
        return Fail(VersionNoResource, why, whySize, "the file has no version resource");
    // Name level: the first entry. Language level: as the system's loader would choose for a
    // neutral request, a language-neutral resource, else US English, else the first one.
    for (int level = 0; level < 2; ++level) {
        if (!(entry & PeResourceSubdirectoryBit)) return Fail(VersionDamaged, why, whySize, "the version resource tree is damaged");
        uint32_t dir = entry & ~PeResourceSubdirectoryBit;
        bool found = level == 1 && (DirectoryEntry(tree, dir, true, 0x0000, &entry) || DirectoryEntry(tree, dir, true, 0x0409, &entry));
        if (!found && !DirectoryEntry(tree, dir, false, 0, &entry))
            return Fail(VersionDamaged, why, whySize, "the version resource tree is damaged");
    }
    if (entry & PeResourceSubdirectoryBit) return Fail(VersionDamaged, why, whySize, "the version resource tree is damaged");
    if (entry > tree.limit || tree.limit - entry < PeResourceDataEntrySize)
        return Fail(VersionDamaged, why, whySize, "the version resource entry is cut off");
    uint32_t data, dataSize;
    if (!PeResourceData(image, tree, entry, &data, &dataSize) || dataSize == 0)
        return Fail(VersionDamaged, why, whySize, "the version resource lies outside the file");
    return ParseVersionInfo(file + data, dataSize, out, why, whySize);
}

}  // namespace varnel
