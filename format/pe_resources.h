// The resources of a PE image (.exe, .dll): reading the resource tree, replacing it, and the
// header checksum. The builder gives every setup program its icon, version resource and
// manifest this way, after the engine was linked; the tests read the result back.
//
// Where the resources go:
//
//   headers (DOS, PE, optional header, section table)   one more section header must fit here
//   sections of the image ...
//   .rsrc   the new resource section, always the last   replaces a resource section that was last
//
// The resource section holds the three-level tree that the loader walks (type -> name ->
// language), laid out as:
//
//   IMAGE_RESOURCE_DIRECTORY (16) + entries (8 each)   root: one entry per type
//   ... one directory per type (its names), one per name (its languages)
//   IMAGE_RESOURCE_DATA_ENTRY (16 each)                RVA and size of each resource
//   names: u16 length + UTF-16 code units              for entries named by text
//   data, each resource aligned to 8 bytes
//
// Entries of a directory: named ones first, by their text (code unit order), then numbered ones
// by number, as the loader's binary search expects.
//
// The image is untrusted: every offset, size and count is checked before use. Errors are thrown
// as std::runtime_error; this code never runs inside the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

using Bytes = std::vector<uint8_t>;

enum ResourceType : uint16_t {
    ResourceIcon = 3,        // RT_ICON: one image of an icon
    ResourceGroupIcon = 14,  // RT_GROUP_ICON: the directory of an icon's images
    ResourceVersion = 16,    // RT_VERSION: VS_VERSIONINFO
    ResourceManifest = 24,   // RT_MANIFEST: the application manifest (id 1 for an .exe)
};

// A type or name of the tree: a number, or (when `text` is not empty) a text.
struct ResourceId {
    uint16_t number = 0;
    std::u16string text;
    bool operator==(const ResourceId&) const = default;
};

struct PeResource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    Bytes data;
    bool operator==(const PeResource&) const = default;
};

// Every resource of the image, in tree order. An image without a resource directory has none.
// Throws when the image is no PE file or its resource tree does not hold together (an offset
// outside its section, a loop, more than three levels).
std::vector<PeResource> ReadPeResources(const Bytes& image);

// The image with `resources` as its whole resource tree: a resource section that is the last
// section is replaced, any other is left in place unused and a new one appended. The headers'
// image size, initialised-data size, resource directory and checksum are updated. Throws for a
// signed image (sign after building), bytes after the last section, or headers without room for
// one more section header.
Bytes ReplacePeResources(const Bytes& image, std::vector<PeResource> resources);

// The PE checksum of the whole file (the checksum field itself counted as 0): the 16-bit
// one's-complement-style sum with carries folded, plus the file length.
uint32_t ComputePeChecksum(const Bytes& file);

// The same over a file written in pieces: Add them in file order, then Finish. `field` is the
// checksum field's file offset (PeChecksumField of the headers).
struct PeChecksum {
    uint64_t field = 0;
    uint64_t position = 0;
    uint32_t sum = 0;
    void Add(const uint8_t* data, size_t size);
    uint32_t Finish() const;
};
uint64_t PeChecksumField(const Bytes& headers);

// Writes ComputePeChecksum into the optional header's checksum field.
void SetPeChecksum(Bytes& file);

// The checksum field as stored.
uint32_t StoredPeChecksum(const Bytes& file);

}  // namespace varnel
