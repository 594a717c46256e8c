// The install data: what the builder appends to the engine image at dataOffset.
//
//   setup file                          volume file n (SETUP.Dnn)
//   +--------------------------+        +---------------------------+
//   | engine image             |        | u32 data bytes that follow|
//   |  .. DataLocationRecord ..|        | packed stream, continued  |
//   +-- dataOffset ------------+        +---------------------------+
//   | InstallDataHeader (40)   |
//   | BlockHeader[blockCount]  |
//   | stored blocks            |
//   +-- fileDataOffset --------+
//   | u32 data bytes that follow in this file
//   | packed stream: every file's data in file-list order
//   +--------------------------+
//
// InstallDataHeader, little-endian:
//   0  u32 magic              0x444E5256 ("VRND")
//   4  u16 formatVersion      InstallDataVersion
//   6  u16 headerSize         40; the block table follows at headerSize
//   8  u32 checksumKey        XOR mask of every FileEntry checksum
//   12 u32 fileDataOffset     absolute offset of the file-data area in the setup file
//   16 u32 fileCount          records in the file list
//   20 u32 optionFlags        OptionFlags
//   24 u32 dirRegRoot         registry root index of the directory value
//   28 u32 backgroundStyle    style of the background window's painting
//   32 u8  compressionMethod  CompressionMethod of every compressed block and file: deflate or lzma
//   33 u8  scope              InstallScope: for whom the product is installed
//   34 u16 blockCount         entries in the block table (at most MaxBlockCount)
//   36 u32 tableChecksum      ChecksumBlock of bytes 0..35 continued over the block table
//
// BlockHeader, 20 bytes each:
//   0  u16 blockId            BlockId (0 is never valid)
//   2  u8  flags              bit 0: compressed
//   3  u8  reserved (0)
//   4  u32 storedSize         bytes the block occupies in the setup file
//   8  u32 offset             position of the block, counted from dataOffset
//   12 u32 length             the block's length once loaded
//   16 u32 storedChecksum     ChecksumBlock of the storedSize bytes as they lie in the file
//
// A stored block is its bytes, or, when compressed, a u32 holding its length followed by the
// compressed stream (storedSize counts both).
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/check_failure.h"

namespace varnel {

enum : uint32_t {
    InstallDataMagic = 0x444E5256,
    InstallDataHeaderSize = 40,
    BlockHeaderSize = 20,
    MaxBlockCount = 64,
    // Upper bound of a loaded block; far above any real text list, template set or file list.
    MaxBlockLength = 64u << 20,
    // Raw deflate cannot expand data by more than this factor, so a compressed block whose stated
    // length exceeds it is damaged.
    MaxDeflateRatio = 1032,
};
// The version this code writes and reads. An uninstall program's data (OptionUninstaller) is read
// back from EarliestUninstallDataVersion on, so that a setup still finds the log of an installation
// made with the builder before (the header and block table have not changed since).
// ScopeDataVersion: the first version whose header carries the scope (byte 33). From 13 on the
// uninstall log carries the user's choices (ChoicesRecord, format/uninstall_log.h), from 14 on
// block 27 the components; from SolidDataVersion on the files may lie in one solid stream
// (OptionSolid); from 16 on the choices include the scope.
enum : uint16_t {
    ScopeDataVersion = 12,
    SolidDataVersion = 15,
    InstallDataVersion = 16,
    EarliestUninstallDataVersion = 8
};

// For whom the product is installed (header byte 33): every user of the computer (what data
// before ScopeDataVersion means), the user who runs the setup, or as that user chooses (the scope page,
// /ALLUSERS or /CURRENTUSER).
enum InstallScope : uint8_t { ScopeMachine = 0, ScopeUser = 1, ScopeChoose = 2 };

// Packing of the compressed blocks and files. The header names the setup's method (deflate or
// lzma); each file is packed with it or stored as it is.
//   deflate  a raw deflate stream (RFC 1951, no zlib header)
//   lzma     the 5 LZMA property bytes (lc/lp/pb byte, u32 dictionary size), then the LZMA data
//            without end mark: the unpacked length is always known from the record (a stated
//            length a few bytes beyond the data may then unpack; the file's checksum shows it)
//   stored   the bytes as they are (files only)
enum CompressionMethod : uint8_t { CompressionDeflate = 1, CompressionLzma = 2, CompressionStored = 3 };

// What was done to a file's bytes before packing; undone after unpacking (files only, and only
// with deflate or lzma).
enum PackFilter : uint8_t { FilterNone = 0, FilterX86 = 1 };  // format/x86_filter.h

enum BlockFlags : uint8_t { BlockCompressed = 0x01 };

enum OptionFlags : uint32_t {
    OptionTitleInFrame = 0x01,   // page title in the frame's caption; background painted
    OptionAllowDirChange = 0x02, // the user may change the installation directory
    OptionDirRegistry = 0x04,    // record the directory in a registry value
    OptionDirIni = 0x08,         // record the directory in an INI entry
    OptionUninstaller = 0x10,    // this is an uninstall program's data (docs/format.md)
    OptionX64 = 0x20,            // a 64-bit product: the 64-bit folders and registry view
    OptionSolid = 0x80,          // the files lie in one solid LZMA stream (SolidStreamSize)
};

enum BlockId : uint16_t {
    BlockNone = 0,
    BlockStringList0 = 1,  // lists 0..8 are ids 1..9; list 9 is id 21 (BlockOfList)
    BlockStringList8 = 9,
    BlockDialogTemplates = 10,
    BlockFileList = 11,
    BlockDirRegKey = 12,     // NUL-terminated texts
    BlockDirRegValue = 13,
    BlockDirIniFile = 14,
    BlockDirIniSection = 15,
    BlockDirIniKey = 16,
    BlockFramePicture = 17,  // a BMP file's bytes
    BlockBackground1 = 18,
    BlockBackground2 = 19,
    BlockProductTexts = 20,  // a StringList: ProductText numbers
    BlockStringList9 = 21,   // the license page's texts
    BlockLicenseText = 22,   // NUL-terminated text shown on the license page
    BlockRegistryEntries = 23,  // format/registry_entries.h
    BlockIniEntries = 24,
    BlockCopyBatch = 25,     // u32: milliseconds of copying per tick of the progress page
    BlockStringList10 = 26,  // the scope page's texts
    BlockComponents = 27,    // format/components.h
    BlockStringList11 = 28,  // the components page's texts
    BlockIdLast = 28,
};

// The block of text list `list` (0..11), and the list of block `id` (-1 when it holds none): lists
// 0 to 8 are blocks 1 to 9, list 9 is block 21, list 10 block 26 and list 11 block 28 (the others
// hold other data).
constexpr int BlockOfList(int list) {
    return list == 11 ? BlockStringList11 : list == 10 ? BlockStringList10 : list == 9 ? BlockStringList9 : BlockStringList0 + list;
}
constexpr int ListOfBlock(int id) {
    return id >= BlockStringList0 && id <= BlockStringList8 ? id - BlockStringList0
           : id == BlockStringList9                         ? 9
           : id == BlockStringList10                        ? 10
           : id == BlockStringList11                        ? 11
                                                            : -1;
}

// Texts of the product-texts block.
enum ProductText : int {
    ProductDefaultDir = 0,
    ProductUninstallName = 1,
    ProductWebPage = 2,
    ProductVersion = 3,    // "2.5.1" as the project gives it; "" = none
    ProductPublisher = 4,
    ProductAboutAddress = 5,  // the uninstall entry's URLInfoAbout; "" = none
};

struct BlockInfo {
    uint8_t present;
    uint8_t flags;
    uint32_t storedSize;
    uint32_t position;  // absolute in the setup file
    uint32_t length;    // length once loaded
    uint32_t storedChecksum;
};

struct InstallDataInfo {
    uint16_t formatVersion;
    uint32_t tableEnd;  // bytes from dataOffset to the end of the block table
    uint32_t checksumKey;
    uint32_t fileDataOffset;
    uint32_t fileCount;
    uint32_t optionFlags;
    uint32_t dirRegRoot;
    uint32_t backgroundStyle;
    uint8_t compressionMethod;
    uint8_t scope;  // InstallScope
    BlockInfo blocks[BlockIdLast + 1];  // indexed by BlockId; blocks[0] is never present
};

// From the first InstallDataHeaderSize bytes at dataOffset: the number of bytes, counted from
// dataOffset, that the header and block table take, or 0 (with `error` set) when these bytes are
// no install data header of InstallDataVersion (an uninstall program's: of a version from
// EarliestUninstallDataVersion on).
uint32_t InstallDataTableLength(const uint8_t* header, size_t size, uint32_t dataOffset, FormatError* error);

// Checks header and block table (`bytes` from dataOffset, at least InstallDataTableLength bytes)
// against a setup file of `fileLength` bytes and fills `info`. Every offset, size and count is
// checked: blocks lie between the table and the file-data area, inside the file, without overlap,
// each id at most once; compressed lengths are plausible; the file list can hold fileCount
// records. On failure returns false and says what is wrong and where.
bool ParseInstallData(const uint8_t* bytes, size_t size, uint32_t dataOffset, uint32_t fileLength,
                      InstallDataInfo* info, FormatError* error);

// Checks a loaded block (`length` bytes) by what block `id` must hold: text lists their count of
// texts, and every text that the engine formats only the conversions it passes
// (format/text_formats.h); the file list its `fileCount` sound records (packed with
// `setupMethod` or stored) whose names follow the name rules (format/names.h); the dialog
// templates what the template validator accepts; the registration texts a NUL; the frame
// picture a BMP that can be drawn; the background blocks a colour. The engine's loader and
// varnel's reader both check by it. On failure writes the reason to `why`.
bool CheckBlockContents(int id, const uint8_t* block, uint32_t length, uint32_t fileCount, uint8_t setupMethod, char* why,
                        size_t whySize);

// The checks of reading a setup beyond its header and table, made alike by the engine's loader
// and by varnel's reader (which get at the bytes differently). Each returns false with `error`
// set when the check fails:
// - the data location record's `dataOffset` names install data within a file of `fileLength`;
bool CheckDataOffset(uint32_t dataOffset, uint32_t fileLength, FormatError* error);
// - the stored bytes of a block (its storedSize bytes at its position) match the checksum of its
//   table entry: CheckStoredSum with their ChecksumBlock `sum`, or CheckStoredBlock with them;
bool CheckStoredSum(int id, const BlockInfo& block, uint32_t sum, FormatError* error);
bool CheckStoredBlock(const uint8_t* stored, int id, const BlockInfo& block, FormatError* error);
// - a compressed block's own u32 length equals the table's;
bool CheckStatedLength(int id, const BlockInfo& block, uint32_t stated, FormatError* error);
// - (always false) a compressed block that does not unpack to its length;
bool BlockUnpackFailed(int id, const BlockInfo& block, FormatError* error);
// - the u32 at fileDataOffset (a ParseInstallData result, so at least 4 bytes before the end)
//   counts no more packed bytes than follow it in the file.
bool CheckFileDataCount(uint32_t count, uint32_t fileDataOffset, uint32_t fileLength, FormatError* error);

}  // namespace varnel
