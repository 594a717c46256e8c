#include "format/install_data.h"

#include <cstring>

#include "format/bitmap.h"
#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/dialog_templates.h"
#include "format/file_entry.h"
#include "format/registry_entries.h"
#include "format/string_list.h"
#include "format/text_formats.h"

namespace varnel {

uint32_t InstallDataTableLength(const uint8_t* header, size_t size, uint32_t dataOffset, FormatError* error) {
    if (size < InstallDataHeaderSize) {
        VARNEL_FAIL(101, error, dataOffset, "install data header is cut off: %u of %u bytes",
                    static_cast<unsigned>(size), InstallDataHeaderSize);
        return 0;
    }
    if (ReadU32(header) != InstallDataMagic) {
        VARNEL_FAIL(102, error, dataOffset, "no install data header at offset %u", dataOffset);
        return 0;
    }
    uint16_t version = ReadU16(header + 4);
    const bool earlierUninstaller = version >= EarliestUninstallDataVersion && version < InstallDataVersion &&
                                    (ReadU32(header + 20) & OptionUninstaller);
    if (version != InstallDataVersion && !earlierUninstaller) {
        VARNEL_FAIL(103, error, dataOffset + 4,
                    "install data format version %u is not supported (this engine reads %u)", version,
                    InstallDataVersion);
        return 0;
    }
    uint32_t headerSize = ReadU16(header + 6);
    uint32_t blockCount = ReadU16(header + 34);
    if (headerSize < InstallDataHeaderSize || headerSize % 4) {
        VARNEL_FAIL(104, error, dataOffset + 6, "install data header size %u is invalid", headerSize);
        return 0;
    }
    if (blockCount > MaxBlockCount) {
        VARNEL_FAIL(105, error, dataOffset + 34, "block count %u exceeds the limit of %u", blockCount, MaxBlockCount);
        return 0;
    }
    return headerSize + blockCount * BlockHeaderSize;
}

namespace {

// The fields of a header whose checksum holds, checked: the compression method, and the file
// data, which follows the block table and must hold at least its 4-byte field.
bool ReadHeaderFields(const uint8_t* bytes, uint32_t tableEnd, uint32_t dataOffset, uint32_t fileLength,
                      InstallDataInfo* info, FormatError* error) {
    info->formatVersion = ReadU16(bytes + 4);
    info->tableEnd = tableEnd;
    info->checksumKey = ReadU32(bytes + 8);
    info->fileDataOffset = ReadU32(bytes + 12);
    info->fileCount = ReadU32(bytes + 16);
    info->optionFlags = ReadU32(bytes + 20);
    info->dirRegRoot = ReadU32(bytes + 24);
    info->backgroundStyle = ReadU32(bytes + 28);
    info->compressionMethod = bytes[32];
    info->scope = info->formatVersion >= ScopeDataVersion ? bytes[33] : uint8_t{ScopeMachine};

    if (info->compressionMethod != CompressionDeflate && info->compressionMethod != CompressionLzma)
        return VARNEL_FAIL(108, error, dataOffset + 32, "compression method %u is not supported",
                           info->compressionMethod);
    if (info->scope > ScopeChoose) return VARNEL_FAIL(132, error, dataOffset + 33, "scope %u is unknown", info->scope);
    uint32_t dataStart = dataOffset + tableEnd;
    if (info->fileDataOffset < dataStart || info->fileDataOffset > fileLength || fileLength - info->fileDataOffset < 4)
        return VARNEL_FAIL(109, error, dataOffset + 12, "file data offset %u lies outside %u..%u", info->fileDataOffset,
                           dataStart, fileLength >= 4 ? fileLength - 4 : 0);
    return true;
}

// Entry `i` of the block table, at `b` (offset `at` in the file), into info->blocks: a known id
// seen once, known flags, and bytes between the end of the table and the file-data area.
bool ReadBlockEntry(const uint8_t* b, [[maybe_unused]] uint32_t i, uint32_t at, uint32_t dataOffset, InstallDataInfo* info,
                    FormatError* error) {
    uint16_t id = ReadU16(b);
    uint8_t flags = b[2];
    uint32_t stored = ReadU32(b + 4);
    uint32_t offset = ReadU32(b + 8);
    uint32_t length = ReadU32(b + 12);
    if (b[3]) return VARNEL_FAIL(110, error, at + 3, "block %u has a reserved byte of %u", i, b[3]);
    if (id == BlockNone || id > BlockIdLast)
        return VARNEL_FAIL(111, error, at, "block %u has an unknown id %u", i, id);
    if (info->blocks[id].present) return VARNEL_FAIL(112, error, at, "block id %u appears twice", id);
    if (flags & ~BlockCompressed)
        return VARNEL_FAIL(113, error, at + 2, "block %u has unknown flags %02X", id, flags);
    uint32_t limit = info->fileDataOffset - dataOffset;
    if (offset < info->tableEnd || offset > limit || stored > limit - offset)
        return VARNEL_FAIL(114, error, at + 8,
                           "block %u (%u bytes at offset %u) lies outside the block area %u..%u", id, stored,
                           dataOffset + offset, dataOffset + info->tableEnd, info->fileDataOffset);
    if (length > MaxBlockLength)
        return VARNEL_FAIL(115, error, at + 12, "block %u states a length of %u bytes, above the limit", id,
                           length);
    if (flags & BlockCompressed) {
        if (stored < 5)
            return VARNEL_FAIL(116, error, at + 4, "compressed block %u is too short (%u bytes)", id, stored);
        // LZMA's bound is far beyond any block's: MaxBlockLength is the limit there.
        if (info->compressionMethod == CompressionDeflate && length / MaxDeflateRatio > stored - 4)
            return VARNEL_FAIL(117, error, at + 12, "compressed block %u cannot unpack to %u bytes from %u", id,
                               length, stored - 4);
    } else if (length != stored) {
        return VARNEL_FAIL(118, error, at + 12, "stored block %u has length %u but occupies %u bytes", id, length,
                           stored);
    }
    BlockInfo& block = info->blocks[id];
    block.present = 1;
    block.flags = flags;
    block.storedSize = stored;
    block.position = dataOffset + offset;
    block.length = length;
    block.storedChecksum = ReadU32(b + 16);
    return true;
}

// No two blocks may share bytes.
bool CheckBlocksApart(const InstallDataInfo& info, FormatError* error) {
    for (uint32_t a = 1; a <= BlockIdLast; ++a) {
        const BlockInfo& x = info.blocks[a];
        if (!x.present || !x.storedSize) continue;
        for (uint32_t b = a + 1; b <= BlockIdLast; ++b) {
            const BlockInfo& y = info.blocks[b];
            if (!y.present || !y.storedSize) continue;
            if (x.position < y.position + y.storedSize && y.position < x.position + x.storedSize)
                return VARNEL_FAIL(119, error, x.position < y.position ? y.position : x.position,
                                   "blocks %u and %u overlap", a, b);
        }
    }
    return true;
}

}  // namespace

bool ParseInstallData(const uint8_t* bytes, size_t size, uint32_t dataOffset, uint32_t fileLength,
                      InstallDataInfo* info, FormatError* error) {
    std::memset(info, 0, sizeof *info);
    uint32_t tableEnd = InstallDataTableLength(bytes, size, dataOffset, error);
    if (!tableEnd) return false;
    if (size < tableEnd || dataOffset > fileLength || fileLength - dataOffset < tableEnd)
        return VARNEL_FAIL(106, error, dataOffset, "block table is cut off: needs %u bytes from offset %u", tableEnd,
                           dataOffset);

    uint32_t headerSize = ReadU16(bytes + 6);
    uint32_t blockCount = ReadU16(bytes + 34);
    // The checksum covers bytes 0..35 and then the table; 36 is a multiple of 4, so the sum can
    // simply continue over the second range.
    uint32_t sum = ChecksumBlock(bytes, 36, 0);
    sum = ChecksumBlock(bytes + headerSize, blockCount * BlockHeaderSize, sum);
    if (sum != ReadU32(bytes + 36))
        return VARNEL_FAIL(107, error, dataOffset + 36, "install data header is damaged (checksum %08X, expected %08X)",
                           sum, ReadU32(bytes + 36));
    if (!ReadHeaderFields(bytes, tableEnd, dataOffset, fileLength, info, error)) return false;
    for (uint32_t i = 0; i < blockCount; ++i)
        if (!ReadBlockEntry(bytes + headerSize + i * BlockHeaderSize, i, dataOffset + headerSize + i * BlockHeaderSize,
                            dataOffset, info, error))
            return false;
    if (!CheckBlocksApart(*info, error)) return false;

    const BlockInfo& list = info->blocks[BlockFileList];
    if (info->fileCount && (!list.present || info->fileCount > list.length / EntryFixedSize))
        return VARNEL_FAIL(120, error, dataOffset + 16, "file count %u does not fit the file list of %u bytes",
                           info->fileCount, list.present ? list.length : 0);
    return true;
}

// Here length is that of the loaded, unpacked block, not its stored size. An id that no branch
// names passes without a check, so a new block type needs its own branch.
bool CheckBlockContents(int id, const uint8_t* block, uint32_t length, uint32_t fileCount, uint8_t setupMethod,
                        char* why, size_t whySize) {
    if (ListOfBlock(id) >= 0 || id == BlockProductTexts) {
        // The list structure has to be confirmed first, because CheckListFormats is given no
        // length and cannot bound its own search.
        if (!ValidateStringList(block, length)) return VARNEL_WHY(122, why, whySize, 0, "the text list is cut off");
        // Texts that the engine formats must hold just the conversions it passes.
        if (id != BlockProductTexts) return CheckListFormats(block, ListOfBlock(id), why, whySize);
    } else if (id == BlockDialogTemplates) {
        return ValidateDialogTemplates(block, length, why, whySize);
    } else if (id == BlockFileList) {
        return ValidateFileList(block, length, fileCount, setupMethod, why, whySize);
    } else if ((id >= BlockDirRegKey && id <= BlockDirIniKey) || id == BlockLicenseText) {
        // One NUL anywhere is enough, and bytes after it are accepted. An empty block is refused
        // before memchr runs.
        if (!length || !std::memchr(block, 0, length)) return VARNEL_WHY(123, why, whySize, 0, "the text has no end");
    } else if (id == BlockFramePicture) {
        if (!ValidatePicture(block, length))
            return VARNEL_WHY(124, why, whySize, 0, "the picture is not a BMP that can be drawn");
    } else if (id == BlockRegistryEntries) {
        return ValidateRegistryEntries(block, length, why, whySize);
    } else if (id == BlockIniEntries) {
        return ValidateIniEntries(block, length, why, whySize);
    } else if (id == BlockBackground1 || id == BlockBackground2) {
        // Only a minimum is required: four bytes for the colour, with longer blocks accepted.
        if (length < 4) return VARNEL_WHY(125, why, whySize, 0, "the colour is cut off");
    } else if (id == BlockCopyBatch) {
        if (length < 4) return VARNEL_WHY(126, why, whySize, 0, "the copying time is cut off");
    }
    return true;
}

bool CheckDataOffset(uint32_t dataOffset, uint32_t fileLength, FormatError* error) {
    // An offset of 0 marks an engine without data, so it gets its own message and not one about a
    // damaged header.
    if (!dataOffset) return VARNEL_FAIL(127, error, 0, "the file carries no install data (a bare engine)");
    // An offset equal to the file length passes here; ParseInstallData then refuses it, as no room
    // is left for a table.
    if (dataOffset > fileLength)
        return VARNEL_FAIL(128, error, dataOffset, "the install data should begin at offset %u, beyond the end at %u",
                           dataOffset, fileLength);
    return true;
}

// Taking a finished sum lets a caller run ChecksumBlock over the bytes in pieces. The id serves
// only the message.
bool CheckStoredSum([[maybe_unused]] int id, const BlockInfo& block, uint32_t sum, FormatError* error) {
    if (sum == block.storedChecksum) return true;
    return VARNEL_FAIL(121, error, block.position, "block %d is damaged (checksum %08X, expected %08X)", id, sum,
                       block.storedChecksum);
}

// The caller must supply all storedSize bytes. The sum covers them as they lie in the file, so
// damage shows before unpacking is tried.
bool CheckStoredBlock(const uint8_t* stored, int id, const BlockInfo& block, FormatError* error) {
    return CheckStoredSum(id, block, ChecksumBlock(stored, block.storedSize, 0), error);
}

// ParseInstallData bounded only the table's length. Demanding equality makes the MaxBlockLength
// and deflate limits hold for the block's own figure as well.
bool CheckStatedLength([[maybe_unused]] int id, const BlockInfo& block, uint32_t stated, FormatError* error) {
    if (stated == block.length) return true;
    return VARNEL_FAIL(129, error, block.position,
                       "compressed block %d at offset %u states a length of %u, the block table %u", id,
                       block.position, stated, block.length);
}

// The caller that failed to unpack can return this result directly. The reported position is the
// start of the block, not the spot in the stream where unpacking stopped.
bool BlockUnpackFailed([[maybe_unused]] int id, const BlockInfo& block, FormatError* error) {
    return VARNEL_FAIL(130, error, block.position,
                       "compressed block %d at offset %u is damaged: it does not unpack to its length", id,
                       block.position);
}

bool CheckFileDataCount(uint32_t count, uint32_t fileDataOffset, uint32_t fileLength, FormatError* error) {
    // The 4 is the count field itself. With a file of 1000 bytes and the field at 900, up to 96
    // bytes may be counted. A smaller count passes too. If fewer than 4 bytes followed
    // fileDataOffset, the subtraction would wrap, so ParseInstallData must have succeeded first.
    if (count <= fileLength - fileDataOffset - 4) return true;
    return VARNEL_FAIL(131, error, fileDataOffset,
                       "the file data at offset %u should hold %u bytes of packed data, but the file ends %u bytes "
                       "after it",
                       fileDataOffset, count, fileLength - fileDataOffset - 4);
}

}  // namespace varnel
