#include "format/pe_resources.h"

#include <algorithm>
#include <stdexcept>

#include "format/byte_order.h"
#include "format/pe_image.h"

namespace varnel {

namespace {

enum : uint32_t {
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

// The headers as the writer needs them: alignments that are powers of two and every section's
// raw data in the file.
struct PeLayout {
    PeImage pe;
    uint32_t sectionAlignment = 0, fileAlignment = 0, sizeOfHeaders = 0;
    std::vector<PeSection> sections;
};

PeLayout ParseLayout(const Bytes& image) {
    PeLayout l;
    PeReadResult result = ReadPeImage(image.data(), image.size(), &l.pe);
    if (result != PeRead) Fail(PeReadResultText(result));
    l.sectionAlignment = l.pe.Optional(PeSectionAlignment);
    l.fileAlignment = l.pe.Optional(PeFileAlignment);
    l.sizeOfHeaders = l.pe.Optional(PeHeadersSize);
    if (!l.sectionAlignment || !l.fileAlignment || (l.fileAlignment & (l.fileAlignment - 1)) ||
        (l.sectionAlignment & (l.sectionAlignment - 1)))
        Fail("alignments that are not powers of two");
    for (uint32_t i = 0; i < l.pe.sectionCount; ++i) {
        PeSection s = l.pe.Section(i);
        if (s.rawSize && !l.pe.InFile(s)) Fail("section " + std::to_string(i) + " lies outside the file");
        l.sections.push_back(s);
    }
    return l;
}

// ---- Reading -----------------------------------------------------------------------------------

struct TreeReader {
    const PeImage& pe;
    PeResourceTree tree;
    std::vector<PeResource> out;

    ResourceId Id(uint32_t field) const {
        ResourceId id;
        if (!(field & PeResourceSubdirectoryBit)) {
            if (field > 0xFFFF) Fail("a resource number above 65535");
            id.number = static_cast<uint16_t>(field);
            return id;
        }
        uint32_t length, units;
        if (!PeResourceText(tree, field & ~PeResourceSubdirectoryBit, &length, &units)) OutsideTree();
        if (!length) Fail("an empty resource name");
        for (uint32_t i = 0; i < length; ++i) id.text.push_back(static_cast<char16_t>(ReadU16(tree.bytes + units + 2 * i)));
        return id;
    }
    [[noreturn]] static void OutsideTree() { Fail("a resource entry points outside the resource section"); }
    void Directory(uint32_t at, int level, PeResource& path) {
        uint32_t count;
        if (!PeResourceEntryCount(tree, at, &count)) OutsideTree();
        for (uint32_t i = 0; i < count; ++i) {
            PeResourceEntry entry = PeResourceEntryAt(tree, at, i);
            bool subdirectory = entry.target & PeResourceSubdirectoryBit;
            if (subdirectory != (level < 2)) Fail("a resource tree that is not three levels deep");
            if (level == 0) {
                path.type = Id(entry.name);
            } else if (level == 1) {
                path.name = Id(entry.name);
            } else {
                if (entry.name > 0xFFFF) Fail("a resource language that is no number");
                path.language = static_cast<uint16_t>(entry.name);
            }
            if (subdirectory) {
                Directory(entry.target & ~PeResourceSubdirectoryBit, level + 1, path);
                continue;
            }
            uint32_t from, size;
            if (!PeResourceData(pe, tree, entry.target, &from, &size)) Fail("resource data outside the image's sections");
            if (out.size() >= MaxResources) Fail("more than 65536 resources");
            path.data.assign(pe.bytes + from, pe.bytes + from + size);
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

// The resources grouped as the tree holds them: types, each with its names, each with its
// languages; [begin, end) of the sorted resources.
struct NameGroup {
    size_t begin, end;
};
struct TypeGroup {
    size_t begin, end;
    std::vector<NameGroup> names;
};

std::vector<TypeGroup> GroupResources(const std::vector<PeResource>& sorted) {
    std::vector<TypeGroup> types;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (types.empty() || !(sorted[types.back().begin].type == sorted[i].type)) types.push_back({i, i, {}});
        TypeGroup& t = types.back();
        t.end = i + 1;
        if (t.names.empty() || !(sorted[t.names.back().begin].name == sorted[i].name)) t.names.push_back({i, i});
        t.names.back().end = i + 1;
    }
    return types;
}

// The size of a directory of `entries` entries.
uint32_t DirectorySize(size_t entries) { return PeResourceDirectorySize + PeResourceEntrySize * static_cast<uint32_t>(entries); }

// The size of every directory: the root, one per type, one per name.
uint32_t DirectoriesSize(const std::vector<TypeGroup>& types) {
    uint32_t size = DirectorySize(types.size());
    for (const TypeGroup& t : types) {
        size += DirectorySize(t.names.size());
        for (const NameGroup& n : t.names) size += DirectorySize(n.end - n.begin);
    }
    return size;
}

// The section as it is written, in this order: the directories (root, types, names), the data
// entries, the names' texts, and the data.
struct TreeLayout {
    const std::vector<PeResource>& sorted;
    uint32_t dataEntries;  // offset of the first data entry: after the directories
    Bytes out;
    std::vector<std::pair<std::u16string, uint32_t>> written;  // texts and their offsets

    TreeLayout(const std::vector<PeResource>& resources, uint32_t directories)
        : sorted(resources), dataEntries(directories), out(directories + PeResourceDataEntrySize * static_cast<uint32_t>(resources.size())) {}

    // An entry's name field: the number, or the offset of the text, written once per distinct
    // text, on first use.
    uint32_t NameField(const ResourceId& id) {
        if (id.text.empty()) return id.number;
        for (auto& [text, at] : written)
            if (text == id.text) return at | PeResourceSubdirectoryBit;
        if (id.text.size() > 0xFFFF) Fail("a resource name longer than 65535 characters");
        uint32_t at = static_cast<uint32_t>(out.size());
        out.push_back(static_cast<uint8_t>(id.text.size()));
        out.push_back(static_cast<uint8_t>(id.text.size() >> 8));
        for (char16_t c : id.text) out.push_back(static_cast<uint8_t>(c)), out.push_back(static_cast<uint8_t>(c >> 8));
        written.push_back({id.text, at});
        return at | PeResourceSubdirectoryBit;
    }

    // The counts of named and numbered entries of the directory at `at`.
    void Header(uint32_t at, const std::vector<ResourceId>& ids) {
        uint16_t named = 0;
        for (const ResourceId& id : ids) named += !id.text.empty();
        WriteU16(&out[at + 12], named);
        WriteU16(&out[at + 14], static_cast<uint16_t>(ids.size() - named));
    }

    // The directories, each placed right after those before it, the languages' entries pointing
    // at the data entries in resource order.
    void WriteDirectories(const std::vector<TypeGroup>& types) {
        uint32_t next = DirectorySize(types.size());
        uint32_t dataEntry = dataEntries;
        std::vector<ResourceId> typeIds;
        for (const TypeGroup& t : types) typeIds.push_back(sorted[t.begin].type);
        Header(0, typeIds);
        for (size_t ti = 0; ti < types.size(); ++ti) {
            const TypeGroup& t = types[ti];
            uint32_t typeDir = next;
            Put32(out, DirectorySize(ti), NameField(typeIds[ti]));
            Put32(out, DirectorySize(ti) + 4, typeDir | PeResourceSubdirectoryBit);
            next += DirectorySize(t.names.size());
            std::vector<ResourceId> nameIds;
            for (const NameGroup& n : t.names) nameIds.push_back(sorted[n.begin].name);
            Header(typeDir, nameIds);
            for (size_t ni = 0; ni < t.names.size(); ++ni) {
                const NameGroup& n = t.names[ni];
                uint32_t nameDir = next;
                uint32_t entry = typeDir + DirectorySize(ni);
                Put32(out, entry, NameField(nameIds[ni]));
                Put32(out, entry + 4, nameDir | PeResourceSubdirectoryBit);
                uint32_t languages = static_cast<uint32_t>(n.end - n.begin);
                next += DirectorySize(languages);
                WriteU16(&out[nameDir + 14], static_cast<uint16_t>(languages));
                for (uint32_t li = 0; li < languages; ++li) {
                    uint32_t e = nameDir + DirectorySize(li);
                    Put32(out, e, sorted[n.begin + li].language);
                    Put32(out, e + 4, dataEntry);
                    dataEntry += PeResourceDataEntrySize;
                }
            }
        }
    }

    // The data, each aligned to 8, with its data entry pointing at it; the section lies at `rva`.
    void WriteData(uint32_t rva) {
        for (size_t i = 0; i < sorted.size(); ++i) {
            while (out.size() % 8) out.push_back(0);
            uint32_t entry = dataEntries + PeResourceDataEntrySize * static_cast<uint32_t>(i);
            Put32(out, entry, rva + static_cast<uint32_t>(out.size()));
            Put32(out, entry + 4, static_cast<uint32_t>(sorted[i].data.size()));
            out.insert(out.end(), sorted[i].data.begin(), sorted[i].data.end());
        }
    }
};

// The section's bytes for `sorted` resources at virtual address `rva`.
Bytes LayOutTree(const std::vector<PeResource>& sorted, uint32_t rva) {
    std::vector<TypeGroup> types = GroupResources(sorted);
    TreeLayout tree(sorted, DirectoriesSize(types));
    tree.WriteDirectories(types);
    tree.WriteData(rva);
    return std::move(tree.out);
}

}  // namespace

std::vector<PeResource> ReadPeResources(const Bytes& image) {
    PeLayout layout = ParseLayout(image);
    TreeReader reader{layout.pe, {}, {}};
    PeTreeResult tree = ReadPeResourceTree(layout.pe, &reader.tree);
    if (tree == PeTreeNone) return {};
    if (tree != PeTreeFound) Fail("the resource directory lies outside the image's sections");
    PeResource path;
    reader.Directory(0, 0, path);
    return reader.out;
}

Bytes ReplacePeResources(const Bytes& original, std::vector<PeResource> resources) {
    Bytes image = original;
    PeLayout l = ParseLayout(image);
    const PeImage& pe = l.pe;  // over `image` until it is resized below
    if (pe.directoryCount <= PeDirectoryResource) Fail("no room for a resource directory in the optional header");
    if (pe.DirectorySize(PeDirectoryCertificate)) Fail("the image is signed; sign the setup after building it");
    uint32_t rawEnd = l.sizeOfHeaders;
    for (const PeSection& s : l.sections) rawEnd = std::max(rawEnd, s.rawPointer + s.rawSize);
    if (image.size() > rawEnd) Fail("bytes follow the last section (give the bare image)");
    std::sort(resources.begin(), resources.end(), ResourceLess);
    for (size_t i = 1; i < resources.size(); ++i)
        if (!ResourceLess(resources[i - 1], resources[i])) Fail("two resources of the same type, name and language");

    uint32_t initialisedData = pe.Optional(PeInitialisedDataSize);
    // A resource section that is the last one, in the table and in the file, is dropped and
    // written anew; any other stays where it is, unused.
    uint32_t oldRva = pe.DirectoryRva(PeDirectoryResource), at, room;
    PeSection old;
    if (oldRva && pe.RawSpan(oldRva, &at, &room) && pe.SectionOf(oldRva, &old) && !l.sections.empty() &&
        old.header == l.sections.back().header && old.rawPointer + old.rawSize == rawEnd) {
        image.resize(old.rawPointer);
        std::fill(image.begin() + old.header, image.begin() + old.header + PeSectionHeaderSize, 0);
        initialisedData -= std::min(initialisedData, old.rawSize);
        l.sections.pop_back();
    }
    uint32_t count = static_cast<uint32_t>(l.sections.size());
    uint32_t header = pe.sectionTable + count * PeSectionHeaderSize;
    uint32_t firstRaw = l.sizeOfHeaders;
    for (const PeSection& s : l.sections)
        if (s.rawSize) firstRaw = std::min(firstRaw, s.rawPointer);
    if (header + PeSectionHeaderSize > firstRaw) Fail("no room for one more section header");

    uint64_t virtualEnd = l.sizeOfHeaders;
    for (const PeSection& s : l.sections) virtualEnd = std::max<uint64_t>(virtualEnd, uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize));
    uint32_t rva = AlignUp(virtualEnd, l.sectionAlignment);
    Bytes tree = LayOutTree(resources, rva);
    uint32_t treeSize = static_cast<uint32_t>(tree.size());
    uint32_t rawPointer = AlignUp(image.size(), l.fileAlignment);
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
    std::fill(image.begin() + header + 24, image.begin() + header + 36, 0);
    WriteU32(&image[header + 36], SectionInitialisedRead);
    WriteU16(&image[pe.coff + 2], static_cast<uint16_t>(count + 1));
    WriteU32(&image[pe.optional + PeInitialisedDataSize], initialisedData + rawSize);
    WriteU32(&image[pe.optional + PeImageSize], AlignUp(uint64_t{rva} + treeSize, l.sectionAlignment));
    WriteU32(&image[pe.directories + 8 * PeDirectoryResource], rva);
    WriteU32(&image[pe.directories + 8 * PeDirectoryResource + 4], treeSize);
    SetPeChecksum(image);
    return image;
}

uint64_t PeChecksumField(const Bytes& headers) { return ParseLayout(headers).pe.optional + PeChecksumOffset; }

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
