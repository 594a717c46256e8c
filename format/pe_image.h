// A bounded reader of PE images (.exe, .dll): the headers, the section table, RVA to file offset,
// the data directories, the resource tree and the import directory. It reads, never writes, and
// allocates nothing; the resource writer, the version reader, the builder's packing choice and
// the tests all see an image through it.
//
//   0x00   DOS header: "MZ", ..., u32 at 0x3C = offset of the PE signature
//   pe     "PE\0\0"
//   pe+4   COFF file header (20): u16 machine, u16 section count, ..., u16 optional header size
//   pe+24  optional header: u16 magic (0x10B PE32, 0x20B PE32+), fields below (at the same
//          offsets in both), u32 directory count, then the data directories (8 each: RVA, size)
//   then   the section table (40 each): name[8], virtual size, virtual address, raw size, raw
//          pointer, ...
//
// The image is untrusted: ReadPeImage checks that the headers and the whole section table lie in
// the file; every other offset is checked where it is followed. A section's raw data is checked
// only when something in it is read, so that a damaged section that nothing uses does not spoil
// the image. A field beyond a section's raw data (the loader's zero fill) counts as outside.
#pragma once
#include <cstddef>
#include <cstdint>

namespace varnel {

enum : uint32_t {
    PeSignatureOffsetField = 0x3C,  // in the DOS header
    PeFileHeaderSize = 24,          // signature and COFF file header
    PeSectionHeaderSize = 40,
    PeImportDescriptorSize = 20,
    PeResourceDirectorySize = 16,
    PeResourceEntrySize = 8,
    PeResourceDataEntrySize = 16,
    PeResourceSubdirectoryBit = 0x80000000u,  // in an entry's target; in its name: a named entry
};

enum PeMachine : uint16_t { PeMachineI386 = 0x14C, PeMachineAmd64 = 0x8664, PeMachineArm64 = 0xAA64 };

// Whether `machine` is one of the 64-bit machines that a 64-bit product may carry (x64, ARM64):
// such a module cannot be loaded by the 32-bit engine.
inline bool PeIs64BitMachine(uint16_t machine) { return machine == PeMachineAmd64 || machine == PeMachineArm64; }
enum PeMagic : uint16_t { PeMagic32 = 0x10B, PeMagic64 = 0x20B };

// Fields of the optional header, by offset; the same in PE32 and PE32+, and all before its data
// directories, so that ReadPeImage has checked that they lie in the header.
enum PeOptionalField : uint32_t {
    PeInitialisedDataSize = 8,
    PeSectionAlignment = 32,
    PeFileAlignment = 36,
    PeImageSize = 56,
    PeHeadersSize = 60,
    PeChecksumOffset = 64,
};

enum PeDirectory : uint32_t {
    PeDirectoryImport = 1,
    PeDirectoryResource = 2,
    PeDirectoryCertificate = 4,
    PeDirectoryImportAddresses = 12,
};

enum PeReadResult {
    PeRead = 0,
    PeNoMzHeader,
    PeNoPeHeader,
    PeOptionalHeaderCutOff,
    PeUnknownMagic,
    PeSectionTableCutOff,
};

// A fixed text for each result ("no MZ header", ...).
const char* PeReadResultText(PeReadResult result);

struct PeSection {
    uint32_t header;  // file offset of its section header
    uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};

struct PeImage {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    uint32_t coff = 0;      // file offset of the COFF file header
    uint16_t machine = 0;
    uint32_t optional = 0;  // file offset of the optional header
    uint32_t optionalSize = 0;
    uint16_t magic = 0;
    uint32_t directories = 0;     // file offset of the data directories
    uint32_t directoryCount = 0;  // those that lie in the optional header
    uint32_t sectionTable = 0;
    uint32_t sectionCount = 0;

    uint32_t Optional(PeOptionalField field) const;
    // A data directory's RVA and size; 0 for one the header does not hold.
    uint32_t DirectoryRva(PeDirectory index) const;
    uint32_t DirectorySize(PeDirectory index) const;
    PeSection Section(uint32_t index) const;  // index < sectionCount
    // Whether the section's raw data lies in the file.
    bool InFile(const PeSection& section) const;
    // The first section whose virtual span (its virtual size, or raw size where that is 0)
    // holds `rva`; false when none does.
    bool SectionOf(uint32_t rva, PeSection* section) const;
    // The file offset of `length` bytes at `rva`: false unless they lie in the raw data of the
    // section holding `rva`, and in the file.
    bool FileOffset(uint32_t rva, uint32_t length, uint32_t* offset) const;
    // The bytes from `rva` to the end of its section's raw data (within the file); false when
    // `rva` is not in a section's raw data.
    bool RawSpan(uint32_t rva, uint32_t* offset, uint32_t* length) const;
};

// The signature and the COFF file header only (enough to tell the machine).
PeReadResult ReadPeFileHeader(const uint8_t* bytes, size_t size, PeImage* image);
// The whole headers: the file header, the optional header and the section table.
PeReadResult ReadPeImage(const uint8_t* bytes, size_t size, PeImage* image);

// ---- The certificate table ---------------------------------------------------------------------
// The security directory names the certificate table (the Authenticode signature) by its file
// offset, not an RVA. A signing tool appends the table at the end of the file, behind whatever
// data follows the image, after zero bytes that align it to PeCertificateAlignment.
enum : uint32_t { PeCertificateAlignment = 8 };

// The certificate table's file offset; false when the image has none (offset or size 0) or it
// does not lie wholly within `fileLength` bytes.
bool PeCertificateTable(const PeImage& image, uint64_t fileLength, uint32_t* offset);

// Where the data that follows a PE image ends: where its certificate table begins, or at the end
// of the file when it has none. `headers` are the file's first `have` bytes (its headers and
// section table at least; a shorter part is read as an unsigned file).
struct AppendedDataEnd {
    uint32_t end;
    bool beforeCertificate;  // `end` is a certificate table's offset
};
AppendedDataEnd FindAppendedDataEnd(const uint8_t* headers, size_t have, uint32_t fileLength);

// Whether data whose own records end at `dataEnd` fills the space up to `limit`: it ends there,
// or, before a certificate table, in the padding that aligns the table.
bool EndsAppendedData(uint64_t dataEnd, const AppendedDataEnd& limit);

// ---- The resource tree ---------------------------------------------------------------------------
// Three levels (type -> name -> language) of directories: a 16-byte header (u16 named and u16
// numbered entry counts at 12 and 14), then entries of u32 name (a number, or with the top bit
// the offset of a u16 length + UTF-16 text) and u32 target (with the top bit a subdirectory,
// otherwise a data entry: u32 RVA, u32 size, ...). Offsets are from the tree's start; the tree
// ends with its section's raw data.
struct PeResourceTree {
    const uint8_t* bytes = nullptr;  // the tree's start in the file
    uint32_t limit = 0;              // bytes from there to the end of its section's raw data
};

struct PeResourceEntry {
    uint32_t name;
    uint32_t target;
};

// The tree of the image's resource directory. PeTreeNone when the image has no resources,
// PeTreeOutside when the directory is not in a section's raw data.
enum PeTreeResult { PeTreeFound = 0, PeTreeNone, PeTreeOutside };
PeTreeResult ReadPeResourceTree(const PeImage& image, PeResourceTree* tree);

// The number of entries of the directory at `at`; false when the directory or its entries reach
// past the tree.
bool PeResourceEntryCount(const PeResourceTree& tree, uint32_t at, uint32_t* count);
// Entry `index` of the directory at `at` (whose count was read).
PeResourceEntry PeResourceEntryAt(const PeResourceTree& tree, uint32_t at, uint32_t index);
// The text of a named entry (name & ~PeResourceSubdirectoryBit): its length in code units and
// the offset of the first; false when it reaches past the tree.
bool PeResourceText(const PeResourceTree& tree, uint32_t at, uint32_t* length, uint32_t* units);
// The data entry at `at`: the file offset and size of its data; false when the entry reaches
// past the tree or the data lies outside the raw data of a section.
bool PeResourceData(const PeImage& image, const PeResourceTree& tree, uint32_t at, uint32_t* offset, uint32_t* size);

// ---- Imports -------------------------------------------------------------------------------------
// The import directory: descriptors of 20 bytes (u32 lookup table RVA, u32 time, u32 forwarder
// chain, u32 DLL name RVA, u32 address table RVA), ended by one whose name is 0.
struct PeImport {
    uint32_t descriptor;  // file offset
    uint32_t lookupTable, name, addressTable;  // RVAs
};

// Descriptor `index`: PeImportFound, PeImportEnd at the closing descriptor (or where the image
// has no imports), PeImportOutside when the descriptor lies outside the sections' raw data.
enum PeImportResult { PeImportFound = 0, PeImportEnd, PeImportOutside };
PeImportResult ReadPeImport(const PeImage& image, uint32_t index, PeImport* import);

// The NUL-terminated text at `rva` (a DLL name): its file offset and length without the NUL;
// false when no NUL ends it within its section's raw data.
bool PeText(const PeImage& image, uint32_t rva, uint32_t* offset, uint32_t* length);

}  // namespace varnel
