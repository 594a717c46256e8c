#include "format/pe_image.h"

#include <cstring>

#include "format/byte_order.h"

namespace varnel {

namespace {

bool Fits(uint64_t limit, uint64_t at, uint64_t length) { return at <= limit && length <= limit - at; }

}  // namespace

const char* PeReadResultText(PeReadResult result) {
    switch (result) {
    case PeRead: return "a PE image";
    case PeNoMzHeader: return "no MZ header";
    case PeNoPeHeader: return "no PE header";
    case PeOptionalHeaderCutOff: return "the optional header is cut off";
    case PeUnknownMagic: return "unknown optional header magic";
    case PeSectionTableCutOff: return "the section table is cut off";
    }
    return "not a PE image";
}

PeReadResult ReadPeFileHeader(const uint8_t* bytes, size_t size, PeImage* image) {
    *image = PeImage{};
    if (!bytes || size < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return PeNoMzHeader;
    uint32_t pe = ReadU32(bytes + PeSignatureOffsetField);
    if (!Fits(size, pe, PeFileHeaderSize) || std::memcmp(bytes + pe, "PE\0\0", 4) != 0) return PeNoPeHeader;
    image->bytes = bytes;
    image->size = size;
    image->coff = pe + 4;
    image->machine = ReadU16(bytes + image->coff);
    image->sectionCount = ReadU16(bytes + image->coff + 2);
    image->optional = pe + PeFileHeaderSize;
    image->optionalSize = ReadU16(bytes + image->coff + 16);
    return PeRead;
}

PeReadResult ReadPeImage(const uint8_t* bytes, size_t size, PeImage* image) {
    PeReadResult result = ReadPeFileHeader(bytes, size, image);
    if (result != PeRead) return result;
    PeImage& p = *image;
    if (!Fits(size, p.optional, p.optionalSize) || p.optionalSize < 2) return PeOptionalHeaderCutOff;
    p.magic = ReadU16(bytes + p.optional);
    uint32_t directoriesAt = p.magic == PeMagic32 ? 96 : p.magic == PeMagic64 ? 112 : 0;
    if (!directoriesAt) return PeUnknownMagic;
    if (p.optionalSize < directoriesAt) return PeOptionalHeaderCutOff;
    p.directories = p.optional + directoriesAt;
    uint32_t stated = ReadU32(bytes + p.directories - 4);
    uint32_t room = (p.optionalSize - directoriesAt) / 8;
    p.directoryCount = stated < room ? stated : room;
    p.sectionTable = p.optional + p.optionalSize;
    if (!Fits(size, p.sectionTable, uint64_t{PeSectionHeaderSize} * p.sectionCount)) return PeSectionTableCutOff;
    return PeRead;
}

uint32_t PeImage::Optional(PeOptionalField field) const { return ReadU32(bytes + optional + field); }

uint32_t PeImage::DirectoryRva(PeDirectory index) const {
    return index < directoryCount ? ReadU32(bytes + directories + 8 * index) : 0;
}

uint32_t PeImage::DirectorySize(PeDirectory index) const {
    return index < directoryCount ? ReadU32(bytes + directories + 8 * index + 4) : 0;
}

PeSection PeImage::Section(uint32_t index) const {
    uint32_t h = sectionTable + index * PeSectionHeaderSize;
    return PeSection{h, ReadU32(bytes + h + 8), ReadU32(bytes + h + 12), ReadU32(bytes + h + 16), ReadU32(bytes + h + 20)};
}

bool PeImage::InFile(const PeSection& s) const { return Fits(size, s.rawPointer, s.rawSize); }

bool PeImage::SectionOf(uint32_t rva, PeSection* section) const {
    for (uint32_t i = 0; i < sectionCount; ++i) {
        PeSection s = Section(i);
        uint32_t span = s.virtualSize ? s.virtualSize : s.rawSize;
        if (rva >= s.virtualAddress && rva - s.virtualAddress < span) {
            *section = s;
            return true;
        }
    }
    return false;
}

bool PeImage::FileOffset(uint32_t rva, uint32_t length, uint32_t* offset) const {
    PeSection s;
    if (!SectionOf(rva, &s)) return false;
    uint32_t delta = rva - s.virtualAddress;
    if (!Fits(s.rawSize, delta, length) || !Fits(size, uint64_t{s.rawPointer} + delta, length)) return false;
    *offset = s.rawPointer + delta;
    return true;
}

bool PeImage::RawSpan(uint32_t rva, uint32_t* offset, uint32_t* length) const {
    PeSection s;
    if (!SectionOf(rva, &s)) return false;
    uint32_t delta = rva - s.virtualAddress;
    uint64_t at = uint64_t{s.rawPointer} + delta;
    if (delta >= s.rawSize || at >= size) return false;
    uint64_t inFile = size - at;
    *offset = static_cast<uint32_t>(at);
    *length = static_cast<uint32_t>(s.rawSize - delta < inFile ? s.rawSize - delta : inFile);
    return true;
}

// ---- The certificate table ---------------------------------------------------------------------

bool PeCertificateTable(const PeImage& image, uint64_t fileLength, uint32_t* offset) {
    const uint32_t at = image.DirectoryRva(PeDirectoryCertificate), size = image.DirectorySize(PeDirectoryCertificate);
    if (!at || !size || !Fits(fileLength, at, size)) return false;
    *offset = at;
    return true;
}

AppendedDataEnd FindAppendedDataEnd(const uint8_t* headers, size_t have, uint32_t fileLength) {
    PeImage image;
    uint32_t table;
    if (ReadPeImage(headers, have, &image) == PeRead && PeCertificateTable(image, fileLength, &table))
        return AppendedDataEnd{table, true};
    return AppendedDataEnd{fileLength, false};
}

bool EndsAppendedData(uint64_t dataEnd, const AppendedDataEnd& limit) {
    if (dataEnd == limit.end) return true;
    const uint64_t aligned = (dataEnd + PeCertificateAlignment - 1) / PeCertificateAlignment * PeCertificateAlignment;
    return limit.beforeCertificate && dataEnd < limit.end && aligned == limit.end;
}

// ---- The resource tree ---------------------------------------------------------------------------

PeTreeResult ReadPeResourceTree(const PeImage& image, PeResourceTree* tree) {
    *tree = PeResourceTree{};
    uint32_t rva = image.DirectoryRva(PeDirectoryResource);
    if (!rva) return PeTreeNone;
    uint32_t offset, length;
    if (!image.RawSpan(rva, &offset, &length)) return PeTreeOutside;
    tree->bytes = image.bytes + offset;
    tree->limit = length;
    return PeTreeFound;
}

bool PeResourceEntryCount(const PeResourceTree& tree, uint32_t at, uint32_t* count) {
    if (!Fits(tree.limit, at, PeResourceDirectorySize)) return false;
    uint32_t n = uint32_t{ReadU16(tree.bytes + at + 12)} + ReadU16(tree.bytes + at + 14);
    if (!Fits(tree.limit, uint64_t{at} + PeResourceDirectorySize, uint64_t{n} * PeResourceEntrySize)) return false;
    *count = n;
    return true;
}

PeResourceEntry PeResourceEntryAt(const PeResourceTree& tree, uint32_t at, uint32_t index) {
    const uint8_t* e = tree.bytes + at + PeResourceDirectorySize + PeResourceEntrySize * index;
    return PeResourceEntry{ReadU32(e), ReadU32(e + 4)};
}

bool PeResourceText(const PeResourceTree& tree, uint32_t at, uint32_t* length, uint32_t* units) {
    if (!Fits(tree.limit, at, 2)) return false;
    uint32_t n = ReadU16(tree.bytes + at);
    if (!Fits(tree.limit, uint64_t{at} + 2, uint64_t{n} * 2)) return false;
    *length = n;
    *units = at + 2;
    return true;
}

bool PeResourceData(const PeImage& image, const PeResourceTree& tree, uint32_t at, uint32_t* offset, uint32_t* size) {
    if (!Fits(tree.limit, at, PeResourceDataEntrySize)) return false;
    uint32_t rva = ReadU32(tree.bytes + at), length = ReadU32(tree.bytes + at + 4);
    if (!image.FileOffset(rva, length, offset)) return false;
    *size = length;
    return true;
}

// ---- Imports -------------------------------------------------------------------------------------

PeImportResult ReadPeImport(const PeImage& image, uint32_t index, PeImport* import) {
    uint32_t rva = image.DirectoryRva(PeDirectoryImport);
    if (!rva) return PeImportEnd;
    uint64_t at = rva + uint64_t{PeImportDescriptorSize} * index;
    uint32_t d;
    if (at > 0xFFFFFFFFu || !image.FileOffset(static_cast<uint32_t>(at), PeImportDescriptorSize, &d)) return PeImportOutside;
    const uint8_t* p = image.bytes + d;
    *import = PeImport{d, ReadU32(p), ReadU32(p + 12), ReadU32(p + 16)};
    return import->name ? PeImportFound : PeImportEnd;
}

bool PeText(const PeImage& image, uint32_t rva, uint32_t* offset, uint32_t* length) {
    uint32_t at, room;
    if (!image.RawSpan(rva, &at, &room)) return false;
    const void* end = std::memchr(image.bytes + at, 0, room);
    if (!end) return false;
    *offset = at;
    *length = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (image.bytes + at));
    return true;
}

}  // namespace varnel
