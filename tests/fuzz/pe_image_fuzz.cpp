// Fuzz entry for the PE reader: any bytes as an image; every section, directory, resource entry
// and import it reports is followed, and must lie in the bytes.
#include <cstdint>
#include <cstdlib>

#include "format/pe_image.h"

using namespace varnel;

namespace {

void Within(const PeImage& image, uint32_t offset, uint32_t length) {
    // The length is compared with the room left after the offset, because a 32-bit sum could wrap:
    // offset 0xFFFFFFF0 plus length 0x20 would come to 0x10 and pass. The first test must come
    // first, as it keeps the subtraction from going below zero.
    if (offset > image.size || length > image.size - offset) std::abort();
}

void Walk(const PeImage& image, const PeResourceTree& tree, uint32_t at, int level, uint32_t* budget) {
    uint32_t count;
    // Levels 0, 1 and 2 are entered and nothing deeper, so a subdirectory that points back to
    // itself or to a parent cannot recurse without end.
    if (level > 2 || !PeResourceEntryCount(tree, at, &count)) return;
    for (uint32_t i = 0; i < count && *budget; ++i, --*budget) {
        PeResourceEntry e = PeResourceEntryAt(tree, at, i);
        uint32_t length, units, offset, size;
        // The length counts UTF-16 units of two bytes, and the end is computed in 64 bits: a
        // length of 0x80000000 doubled in 32 bits would become 0.
        if ((e.name & PeResourceSubdirectoryBit) && PeResourceText(tree, e.name & ~PeResourceSubdirectoryBit, &length, &units))
            if (units + 2 * uint64_t{length} > tree.limit) std::abort();
        if (e.target & PeResourceSubdirectoryBit)
            Walk(image, tree, e.target & ~PeResourceSubdirectoryBit, level + 1, budget);
        else if (PeResourceData(image, tree, e.target, &offset, &size))
            Within(image, offset, size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PeImage image;
    if (ReadPeImage(data, size, &image) != PeRead) return 0;
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        PeSection s = image.Section(i);
        uint32_t offset, length;
        if (image.RawSpan(s.virtualAddress, &offset, &length)) Within(image, offset, length);
    }
    // The appended data never ends past the file.
    if (size <= 0xFFFFFFFFu && FindAppendedDataEnd(data, size, static_cast<uint32_t>(size)).end > size) __builtin_trap();
    PeResourceTree tree;
    if (ReadPeResourceTree(image, &tree) == PeTreeFound) {
        Within(image, static_cast<uint32_t>(tree.bytes - data), tree.limit);
        uint32_t budget = 4096;
        Walk(image, tree, 0, 0, &budget);
    }
    PeImport import;
    for (uint32_t i = 0; i < 4096 && ReadPeImport(image, i, &import) == PeImportFound; ++i) {
        Within(image, import.descriptor, PeImportDescriptorSize);
        uint32_t offset, length;
        // The byte after the text must lie in the image as well, hence one more than the length.
        if (PeText(image, import.name, &offset, &length)) Within(image, offset, length + 1);
    }
    return 0;
}
