/*
 * Turns the resource tree of a PE image into a flat list, writes such a list back as a new last
 * section, and computes the header checksum. ParseLayout comes first on these paths and yields the
 * offsets that later code indexes with. TreeReader then walks the tree recursively for
 * ReadPeResources, while ReplacePeResources sorts its list, has LayOutTree build the section's
 * bytes and patches the headers. The checksum must be set last, since it covers the bytes changed
 * before it.
 */
#include "format/pe_resources.h"

#include <algorithm>
#include <stdexcept>

#include "format/byte_order.h"

namespace varnel {

namespace {

enum : uint32_t {
    SectionHeaderSize = 40,
    DirectoryHeaderSize = 16,
    DirectoryEntrySize = 8,
    DataEntrySize = 16,
    ResourceDirectoryIndex = 2,
    CertificateDirectoryIndex = 4,
    // Used in both fields of a directory entry: in the target it marks a subdirectory, in the name
    // field the offset of a text.
    SubdirectoryBit = 0x80000000u,
    SectionInitialisedRead = 0x40000040u,  // IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ
    // A tree whose entries point at shared subdirectories could name far more resources than
    // its bytes; no real image holds this many.
    MaxResources = 65536,
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("PE image: " + what); }

// Works in 64 bits so that neither the sum nor the rounding wraps before the 4 GB test. With
// alignment 0x1000, 0x1234 becomes 0x2000 and 0x2000 stays. The alignment must not be 0, which
// ParseLayout refuses.
uint32_t AlignUp(uint64_t value, uint32_t alignment) {
    uint64_t aligned = (value + alignment - 1) / alignment * alignment;
    if (aligned > 0xFFFFFFFFu) Fail("the image would grow past 4 GB");
    return static_cast<uint32_t>(aligned);
}

struct Section {
    uint32_t header;  // file offset of its section header
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};

// The fields of the headers that resources and the checksum concern, all checked.
struct PeLayout {
    uint32_t coff = 0;      // offset of the COFF file header
    uint32_t optional = 0;  // offset of the optional header
    uint32_t directories = 0;
    // The number of directories that fit in the optional header, which can be less than the
    // header's own count.
    uint32_t directoryCount = 0;
    uint32_t sectionTable = 0;
    uint32_t sectionAlignment = 0, fileAlignment = 0, sizeOfHeaders = 0;
    std::vector<Section> sections;

    // A directory past the count reads as 0, the same as one that is absent. The values come from
    // `image` at the time of the call, so it must have the layout that was parsed.
    uint32_t DirectoryRva(uint32_t index, const Bytes& image) const {
        return index < directoryCount ? ReadU32(&image[directories + 8 * index]) : 0;
    }
    uint32_t DirectorySize(uint32_t index, const Bytes& image) const {
        return index < directoryCount ? ReadU32(&image[directories + 8 * index + 4]) : 0;
    }
    // The section whose raw data holds `rva`, or null.
    const Section* Holding(uint32_t rva) const {
        for (const Section& s : sections) {
            // Only bytes that are both mapped and present in the file count. With a virtual size
            // of 0x1800 and a raw size of 0x1000, an RVA at offset 0x1200 has no file byte and is
            // not found. A virtual size of 0 is taken as the raw size.
            uint32_t mapped = std::min(s.virtualSize ? s.virtualSize : s.rawSize, s.rawSize);
            // The first test keeps the subtraction from wrapping. The pointer returned goes into
            // `sections` and is void once that element is removed.
            if (rva >= s.virtualAddress && rva - s.virtualAddress < mapped) return &s;
        }
        return nullptr;
    }
};

PeLayout ParseLayout(const Bytes& image) {
    PeLayout l;
    if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') Fail("no MZ header");
    uint32_t pe = ReadU32(&image[0x3C]);
    // 24 bytes are the signature (4) and the COFF header (20). `pe` is compared with the size
    // before it is subtracted, as a larger value would wrap.
    if (pe > image.size() || image.size() - pe < 24 || ReadU32(&image[pe]) != 0x00004550) Fail("no PE header");
    l.coff = pe + 4;
    uint32_t sectionCount = ReadU16(&image[l.coff + 2]);
    uint32_t optionalSize = ReadU16(&image[l.coff + 16]);
    l.optional = l.coff + 20;
    // The minimum of 96 covers the fixed fields read below, up to the checksum at offset 64. These
    // lie at the same offsets in PE32 and PE32+.
    if (image.size() - l.optional < optionalSize || optionalSize < 96) Fail("the optional header is cut off");
    uint16_t magic = ReadU16(&image[l.optional]);
    // PE32 (0x10B) and PE32+ (0x20B) differ in where the directories begin, because some fields
    // are wider in PE32+. The directory count is the 4 bytes just before them.
    uint32_t directoriesAt = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
    if (!directoriesAt) Fail("unknown optional header magic");
    if (optionalSize < directoriesAt) Fail("the optional header is cut off");
    // The stored count is capped by the room: a PE32 optional header of 224 bytes holds (224 - 96)
    // / 8 = 16 directories, even if the field says 1000.
    l.directoryCount = std::min<uint32_t>(ReadU32(&image[l.optional + directoriesAt - 4]), (optionalSize - directoriesAt) / 8);
    l.directories = l.optional + directoriesAt;
    l.sectionAlignment = ReadU32(&image[l.optional + 32]);
    l.fileAlignment = ReadU32(&image[l.optional + 36]);
    l.sizeOfHeaders = ReadU32(&image[l.optional + 60]);
    // x & (x - 1) is 0 for a power of two but for 0 as well, hence the separate tests for 0.
    if (!l.sectionAlignment || !l.fileAlignment || (l.fileAlignment & (l.fileAlignment - 1)) ||
        (l.sectionAlignment & (l.sectionAlignment - 1)))
        Fail("alignments that are not powers of two");
    l.sectionTable = l.optional + optionalSize;
    // Dividing the bytes left avoids a product that could overflow; a partial header at the end
    // does not count. The optional header check above ensures that sectionTable is not past the
    // end.
    if ((image.size() - l.sectionTable) / SectionHeaderSize < sectionCount) Fail("the section table is cut off");
    for (uint32_t i = 0; i < sectionCount; ++i) {
        uint32_t h = l.sectionTable + i * SectionHeaderSize;
        Section s{h, ReadU32(&image[h + 8]), ReadU32(&image[h + 12]), ReadU32(&image[h + 16]), ReadU32(&image[h + 20])};
        // A section without raw data has no bytes in the file, so its pointer is not checked.
        if (s.rawSize && (s.rawPointer > image.size() || image.size() - s.rawPointer < s.rawSize))
            Fail("section " + std::to_string(i) + " lies outside the file");
        l.sections.push_back(s);
    }
    return l;
}

// ---- Reading -----------------------------------------------------------------------------------

struct TreeReader {
    // Walks the tree depth first and collects its leaves in `out`. `base` and `limit` must be set
    // before Directory is called. Offsets within the tree count from `base`, but a resource's data
    // is given by RVA and may lie in another section. The image and layout are held by reference
    // and must outlive the reader.
    const Bytes& image;
    const PeLayout& layout;
    uint32_t base = 0;   // file offset of the resource directory
    uint32_t limit = 0;  // bytes of the resource section from there
    std::vector<PeResource> out;

    void Need(uint32_t offset, uint32_t size) const {
        // Comparing with what is left, after the first test, cannot wrap, whereas offset + size
        // could.
        if (offset > limit || limit - offset < size) Fail("a resource entry points outside the resource section");
    }
    ResourceId Id(uint32_t field) const {
        ResourceId id;
        if (!(field & SubdirectoryBit)) {
            if (field > 0xFFFF) Fail("a resource number above 65535");
            id.number = static_cast<uint16_t>(field);
            return id;
        }
        uint32_t at = field & ~SubdirectoryBit;
        Need(at, 2);
        uint32_t length = ReadU16(&image[base + at]);
        // In a ResourceId an empty text means a number, so an empty name would turn into number 0.
        if (!length) Fail("an empty resource name");
        Need(at + 2, 2 * length);
        for (uint32_t i = 0; i < length; ++i) id.text.push_back(static_cast<char16_t>(ReadU16(&image[base + at + 2 + 2 * i])));
        return id;
    }
    // Levels 0, 1 and 2 hold types, names and languages. `path` carries the ids met on the way
    // down; siblings overwrite them, and a leaf stores a copy of the whole.
    void Directory(uint32_t at, int level, PeResource& path) {
        Need(at, DirectoryHeaderSize);
        // The header counts named and numbered entries apart. Two 16-bit counts give at most
        // 131070, so the product with the entry size fits in 32 bits.
        uint32_t count = uint32_t{ReadU16(&image[base + at + 12])} + ReadU16(&image[base + at + 14]);
        Need(at + DirectoryHeaderSize, count * DirectoryEntrySize);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t entry = base + at + DirectoryHeaderSize + i * DirectoryEntrySize;
            uint32_t nameField = ReadU32(&image[entry]), target = ReadU32(&image[entry + 4]);
            bool subdirectory = target & SubdirectoryBit;
            // This also ends loops: a directory that points back to itself is entered again at
            // levels 1 and 2, where its subdirectory entry is refused. Recursion thus never goes
            // deeper than three levels.
            if (subdirectory != (level < 2)) Fail("a resource tree that is not three levels deep");
            if (level == 0) {
                path.type = Id(nameField);
            } else if (level == 1) {
                path.name = Id(nameField);
            } else {
                if (nameField > 0xFFFF) Fail("a resource language that is no number");
                path.language = static_cast<uint16_t>(nameField);
            }
            if (subdirectory) {
                Directory(target & ~SubdirectoryBit, level + 1, path);
                continue;
            }
            Need(target, DataEntrySize);
            uint32_t rva = ReadU32(&image[base + target]), size = ReadU32(&image[base + target + 4]);
            const Section* s = layout.Holding(rva);
            // Holding vouches for the first byte only; the whole size must fit in what is left of
            // the section's raw data.
            if (!s || rva - s->virtualAddress > s->rawSize || s->rawSize - (rva - s->virtualAddress) < size)
                Fail("resource data outside the image's sections");
            // Tested before the data is copied, so shared subdirectories cannot multiply the
            // output beyond the limit.
            if (out.size() >= MaxResources) Fail("more than 65536 resources");
            uint32_t from = s->rawPointer + (rva - s->virtualAddress);
            path.data.assign(image.begin() + from, image.begin() + from + size);
            out.push_back(path);
        }
    }
};

// ---- Writing -----------------------------------------------------------------------------------

bool IdLess(const ResourceId& a, const ResourceId& b) {
    if (a.text.empty() != b.text.empty()) return !a.text.empty();  // named entries first
    if (!a.text.empty()) return a.text < b.text;
    return a.number < b.number;
}

// Neither of two resources is less than the other only when type, name and language all match;
// ReplacePeResources finds duplicates by that.
bool ResourceLess(const PeResource& a, const PeResource& b) {
    if (!(a.type == b.type)) return IdLess(a.type, b.type);
    if (!(a.name == b.name)) return IdLess(a.name, b.name);
    return a.language < b.language;
}

// Takes the vector and an offset rather than a pointer, so the address is formed after the
// arguments are evaluated. That matters where `v` comes from nameField, which can grow the same
// vector and move its bytes.
void Put32(Bytes& b, uint32_t at, uint32_t v) { WriteU32(&b[at], v); }

// The section's bytes for `sorted` resources at virtual address `rva`.
Bytes LayOutTree(const std::vector<PeResource>& sorted, uint32_t rva) {
    // Groups: [typeBegin, typeEnd) and within them names.
    struct Name { size_t begin, end; };
    // Half-open index ranges into `sorted`. The types and names (3,1), (3,2), (14,1) give the
    // types [0,2) and [2,3), the first with the names [0,1) and [1,2).
    struct Type { size_t begin, end; std::vector<Name> names; };
    std::vector<Type> types;
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Comparing with the latest group is enough because equal types stand together in sorted
        // input; unsorted input would give the same type twice.
        if (types.empty() || !(sorted[types.back().begin].type == sorted[i].type)) types.push_back({i, i, {}});
        Type& t = types.back();
        t.end = i + 1;
        if (t.names.empty() || !(sorted[t.names.back().begin].name == sorted[i].name)) t.names.push_back({i, i});
        t.names.back().end = i + 1;
    }
    // Sizes of the parts, in their order.
    uint32_t directories = DirectoryHeaderSize + DirectoryEntrySize * static_cast<uint32_t>(types.size());
    // One type with one name and one language takes 24 bytes for each of its three directories:
    // the data entries then start at 72 and the strings at 88.
    for (const Type& t : types) {
        directories += DirectoryHeaderSize + DirectoryEntrySize * static_cast<uint32_t>(t.names.size());
        for (const Name& n : t.names) directories += DirectoryHeaderSize + DirectoryEntrySize * static_cast<uint32_t>(n.end - n.begin);
    }
    uint32_t dataEntries = directories;
    uint32_t strings = dataEntries + DataEntrySize * static_cast<uint32_t>(sorted.size());
    // The directories and data entries are zero-filled here, so header and entry fields not set
    // below stay 0. Texts and data are appended behind them.
    Bytes out(strings);
    // Texts are written once per distinct text, on first use.
    std::vector<std::pair<std::u16string, uint32_t>> written;
    // Gives the name field of an entry: the plain number, or the text's offset from the section
    // start with the high bit set. A new text is appended to `out`, so this must not run once the
    // data is being written.
    auto nameField = [&](const ResourceId& id) -> uint32_t {
        if (id.text.empty()) return id.number;
        for (auto& [text, at] : written)
            if (text == id.text) return at | SubdirectoryBit;
        if (id.text.size() > 0xFFFF) Fail("a resource name longer than 65535 characters");
        uint32_t at = static_cast<uint32_t>(out.size());
        out.push_back(static_cast<uint8_t>(id.text.size()));
        out.push_back(static_cast<uint8_t>(id.text.size() >> 8));
        for (char16_t c : id.text) out.push_back(static_cast<uint8_t>(c)), out.push_back(static_cast<uint8_t>(c >> 8));
        written.push_back({id.text, at});
        return at | SubdirectoryBit;
    };
    // Only the counts are written, so the ids must already stand with the named ones first, as
    // IdLess sorts them.
    auto header = [&](uint32_t at, const std::vector<ResourceId>& ids) {
        uint16_t named = 0;
        for (const ResourceId& id : ids) named += !id.text.empty();
        WriteU16(&out[at + 12], named);
        WriteU16(&out[at + 14], static_cast<uint16_t>(ids.size() - named));
    };
    // `next` is the offset of the next free directory. It grows by the same sizes as were summed
    // above, in the order root, type, that type's names, next type, and so ends at `dataEntries`.
    uint32_t next = DirectoryHeaderSize + DirectoryEntrySize * static_cast<uint32_t>(types.size());
    uint32_t dataEntry = dataEntries;
    std::vector<ResourceId> typeIds;
    for (const Type& t : types) typeIds.push_back(sorted[t.begin].type);
    header(0, typeIds);
    for (size_t ti = 0; ti < types.size(); ++ti) {
        const Type& t = types[ti];
        uint32_t typeDir = next;
        Put32(out, DirectoryHeaderSize + DirectoryEntrySize * static_cast<uint32_t>(ti), nameField(typeIds[ti]));
        Put32(out, DirectoryHeaderSize + DirectoryEntrySize * static_cast<uint32_t>(ti) + 4, typeDir | SubdirectoryBit);
        next += DirectoryHeaderSize + DirectoryEntrySize * static_cast<uint32_t>(t.names.size());
        std::vector<ResourceId> nameIds;
        for (const Name& n : t.names) nameIds.push_back(sorted[n.begin].name);
        header(typeDir, nameIds);
        for (size_t ni = 0; ni < t.names.size(); ++ni) {
            const Name& n = t.names[ni];
            uint32_t nameDir = next;
            uint32_t entry = typeDir + DirectoryHeaderSize + DirectoryEntrySize * static_cast<uint32_t>(ni);
            Put32(out, entry, nameField(nameIds[ni]));
            Put32(out, entry + 4, nameDir | SubdirectoryBit);
            uint32_t languages = static_cast<uint32_t>(n.end - n.begin);
            next += DirectoryHeaderSize + DirectoryEntrySize * languages;
            // Languages are numbers, so the count of named entries stays 0.
            WriteU16(&out[nameDir + 14], static_cast<uint16_t>(languages));
            for (uint32_t li = 0; li < languages; ++li) {
                uint32_t e = nameDir + DirectoryHeaderSize + DirectoryEntrySize * li;
                Put32(out, e, sorted[n.begin + li].language);
                // Without the high bit the target is a data entry. These are handed out in the
                // order of `sorted`, so resource i has the one at dataEntries + 16 * i, as the
                // loop below assumes.
                Put32(out, e + 4, dataEntry);
                dataEntry += DataEntrySize;
            }
        }
    }
    // The data, each aligned to 8, with its data entry pointing at it.
    for (size_t i = 0; i < sorted.size(); ++i) {
        while (out.size() % 8) out.push_back(0);
        uint32_t entry = dataEntries + DataEntrySize * static_cast<uint32_t>(i);
        // An RVA, unlike the section-relative offsets in the directories. The size of `out` is the
        // start of the data here, after the padding and before the insertion.
        Put32(out, entry, rva + static_cast<uint32_t>(out.size()));
        Put32(out, entry + 4, static_cast<uint32_t>(sorted[i].data.size()));
        out.insert(out.end(), sorted[i].data.begin(), sorted[i].data.end());
    }
    return out;
}

}  // namespace

std::vector<PeResource> ReadPeResources(const Bytes& image) {
    PeLayout layout = ParseLayout(image);
    uint32_t rva = layout.DirectoryRva(ResourceDirectoryIndex, image);
    // No resource directory is no error, just an empty list.
    if (!rva) return {};
    const Section* s = layout.Holding(rva);
    if (!s) Fail("the resource directory lies outside the image's sections");
    TreeReader reader{image, layout, 0, 0, {}};
    reader.base = s->rawPointer + (rva - s->virtualAddress);
    // The bound is the rest of the section's raw data; the size stored in the directory is not
    // consulted.
    reader.limit = s->rawSize - (rva - s->virtualAddress);
    PeResource path;
    reader.Directory(0, 0, path);
    return reader.out;
}

// Works on a copy, so a throw leaves the caller's image as it was. The list is taken by value
// because it is sorted here.
Bytes ReplacePeResources(const Bytes& original, std::vector<PeResource> resources) {
    Bytes image = original;
    PeLayout l = ParseLayout(image);
    if (l.directoryCount <= ResourceDirectoryIndex) Fail("no room for a resource directory in the optional header");
    // A signature covers the image's contents, so replacing the resources would invalidate it.
    if (l.DirectorySize(CertificateDirectoryIndex, image)) Fail("the image is signed; sign the setup after building it");
    uint32_t rawEnd = l.sizeOfHeaders;
    for (const Section& s : l.sections) rawEnd = std::max(rawEnd, s.rawPointer + s.rawSize);
    // Cutting off an old resource section below would drop such bytes along with it.
    if (image.size() > rawEnd) Fail("bytes follow the last section (give the bare image)");
    // LayOutTree needs this order for its grouping, and it puts duplicates side by side, so
    // comparing neighbours finds them.
    std::sort(resources.begin(), resources.end(), ResourceLess);
    for (size_t i = 1; i < resources.size(); ++i)
        if (!ResourceLess(resources[i - 1], resources[i])) Fail("two resources of the same type, name and language");

    uint32_t initialisedData = ReadU32(&image[l.optional + 8]);
    // A resource section that is the last one, in the table and in the file, is dropped and
    // written anew; any other stays where it is, unused.
    uint32_t oldRva = l.DirectoryRva(ResourceDirectoryIndex, image);
    const Section* old = oldRva ? l.Holding(oldRva) : nullptr;
    // `old` points into l.sections, so pop_back must come after its last use. The cleared header
    // slot is the one the new section takes.
    if (old && old == &l.sections.back() && old->rawPointer + old->rawSize == rawEnd) {
        image.resize(old->rawPointer);
        std::fill(image.begin() + old->header, image.begin() + old->header + SectionHeaderSize, 0);
        // The min keeps the total from wrapping when the header states less than the section's raw
        // size.
        initialisedData -= std::min(initialisedData, old->rawSize);
        l.sections.pop_back();
    }
    uint32_t count = static_cast<uint32_t>(l.sections.size());
    uint32_t header = l.sectionTable + count * SectionHeaderSize;
    // The new header must end before the first section's data and within the headers. A table at
    // 0x178 with four sections puts it at 0x218, ending at 0x240, which fits below 0x400. Sections
    // without raw data have no bytes there to protect.
    uint32_t firstRaw = l.sizeOfHeaders;
    for (const Section& s : l.sections)
        if (s.rawSize) firstRaw = std::min(firstRaw, s.rawPointer);
    if (header + SectionHeaderSize > firstRaw) Fail("no room for one more section header");

    uint64_t virtualEnd = l.sizeOfHeaders;
    // Summed in 64 bits, since address plus size can pass 4 GB; AlignUp then throws. The larger of
    // the two sizes keeps the new section clear of either extent.
    for (const Section& s : l.sections) virtualEnd = std::max<uint64_t>(virtualEnd, uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize));
    uint32_t rva = AlignUp(virtualEnd, l.sectionAlignment);
    // The address must be settled first, because the tree's data entries hold RVAs.
    Bytes tree = LayOutTree(resources, rva);
    uint32_t treeSize = static_cast<uint32_t>(tree.size());
    uint32_t rawPointer = AlignUp(image.size(), l.fileAlignment);
    // The file holds the rounded size, while the section header's virtual size keeps the exact
    // one: a tree of 0x2A4 bytes with file alignment 0x200 takes 0x400 in the file.
    uint32_t rawSize = AlignUp(tree.size(), l.fileAlignment);
    image.resize(rawPointer, 0);
    image.insert(image.end(), tree.begin(), tree.end());
    image.resize(uint64_t{rawPointer} + rawSize, 0);

    static const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    std::copy(name, name + 8, image.begin() + header);
    WriteU32(&image[header + 8], treeSize);
    WriteU32(&image[header + 12], rva);
    WriteU32(&image[header + 16], rawSize);
    WriteU32(&image[header + 20], rawPointer);
    // The relocation and line number fields, which this section does not use.
    std::fill(image.begin() + header + 24, image.begin() + header + 36, 0);
    WriteU32(&image[header + 36], SectionInitialisedRead);
    WriteU16(&image[l.coff + 2], static_cast<uint16_t>(count + 1));
    // Adds the rounded raw size, the same measure that was subtracted for a dropped section, so
    // repeated replacement does not inflate the total.
    WriteU32(&image[l.optional + 8], initialisedData + rawSize);
    // The new section has the highest address, so the image size is its end, rounded up to the
    // section alignment.
    WriteU32(&image[l.optional + 56], AlignUp(uint64_t{rva} + treeSize, l.sectionAlignment));
    WriteU32(&image[l.directories + 8 * ResourceDirectoryIndex], rva);
    WriteU32(&image[l.directories + 8 * ResourceDirectoryIndex + 4], treeSize);
    SetPeChecksum(image);
    return image;
}

uint64_t PeChecksumField(const Bytes& headers) { return ParseLayout(headers).optional + 64; }

// `position` is the file offset and carries over between calls. Its parity tells low byte from
// high, so pieces may have odd lengths, and the checksum field counts as 0 even when split between
// two pieces.
void PeChecksum::Add(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i, ++position) {
        uint32_t byte = position >= field && position < field + 4 ? 0 : data[i];
        sum += position & 1 ? byte << 8 : byte;
        // Folding the carry after each full word keeps `sum` small: 0xFFFF plus 0x0002 is 0x10001,
        // which folds to 0x0002.
        if (position & 1) sum = (sum & 0xFFFF) + (sum >> 16);
    }
}

// Folds what is left, for instance after a last odd byte, and adds the number of bytes seen, which
// is the file length if the pieces began at offset 0. The state is not changed.
uint32_t PeChecksum::Finish() const {
    uint32_t folded = (sum & 0xFFFF) + (sum >> 16);
    folded = (folded & 0xFFFF) + (folded >> 16);
    return static_cast<uint32_t>(folded + position);
}

uint32_t ComputePeChecksum(const Bytes& file) {
    PeChecksum c{PeChecksumField(file)};
    c.Add(file.data(), file.size());
    return c.Finish();
}

// The old field value counts as 0 in the sum, so it need not be cleared first, and a second call
// gives the same result.
void SetPeChecksum(Bytes& file) { WriteU32(&file[PeChecksumField(file)], ComputePeChecksum(file)); }

uint32_t StoredPeChecksum(const Bytes& file) { return ReadU32(&file[PeChecksumField(file)]); }

}  // namespace varnel
