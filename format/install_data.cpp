#include "format/install_data.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format/bitmap.h"
#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/dialog_templates.h"
#include "format/file_entry.h"
#include "format/names.h"
#include "format/registry_entries.h"
#include "format/string_list.h"
#include "format/text_formats.h"

namespace varnel {

bool FormatFail(FormatError* error, uint32_t offset, const char* format, ...) {
    if (error) {
        error->offset = offset;
        va_list args;
        va_start(args, format);
        std::vsnprintf(error->message, sizeof error->message, format, args);
        va_end(args);
    }
    return false;
}

uint32_t InstallDataTableLength(const uint8_t* header, size_t size, uint32_t dataOffset, FormatError* error) {
    if (size < InstallDataHeaderSize) {
        FormatFail(error, dataOffset, "install data header is cut off: %u of %u bytes", static_cast<unsigned>(size),
             InstallDataHeaderSize);
        return 0;
    }
    if (ReadU32(header) != InstallDataMagic) {
        FormatFail(error, dataOffset, "no install data header at offset %u", dataOffset);
        return 0;
    }
    uint16_t version = ReadU16(header + 4);
    if (version != InstallDataVersion) {
        FormatFail(error, dataOffset + 4, "install data format version %u is not supported (this engine reads %u)",
             version, InstallDataVersion);
        return 0;
    }
    uint32_t headerSize = ReadU16(header + 6);
    uint32_t blockCount = ReadU16(header + 34);
    if (headerSize < InstallDataHeaderSize || headerSize % 4) {
        FormatFail(error, dataOffset + 6, "install data header size %u is invalid", headerSize);
        return 0;
    }
    if (blockCount > MaxBlockCount) {
        FormatFail(error, dataOffset + 34, "block count %u exceeds the limit of %u", blockCount, MaxBlockCount);
        return 0;
    }
    return headerSize + blockCount * BlockHeaderSize;
}

bool ParseInstallData(const uint8_t* bytes, size_t size, uint32_t dataOffset, uint32_t fileLength,
                      InstallDataInfo* info, FormatError* error) {
    std::memset(info, 0, sizeof *info);
    uint32_t tableEnd = InstallDataTableLength(bytes, size, dataOffset, error);
    if (!tableEnd) return false;
    if (size < tableEnd || dataOffset > fileLength || fileLength - dataOffset < tableEnd)
        return FormatFail(error, dataOffset, "block table is cut off: needs %u bytes from offset %u", tableEnd, dataOffset);

    uint32_t headerSize = ReadU16(bytes + 6);
    uint32_t blockCount = ReadU16(bytes + 34);
    // The checksum covers bytes 0..35 and then the table; 36 is a multiple of 4, so the sum can
    // simply continue over the second range.
    uint32_t sum = ChecksumBlock(bytes, 36, 0);
    sum = ChecksumBlock(bytes + headerSize, blockCount * BlockHeaderSize, sum);
    if (sum != ReadU32(bytes + 36))
        return FormatFail(error, dataOffset + 36, "install data header is damaged (checksum %08X, expected %08X)", sum,
                    ReadU32(bytes + 36));

    info->formatVersion = ReadU16(bytes + 4);
    info->tableEnd = tableEnd;
    info->checksumKey = ReadU32(bytes + 8);
    info->fileDataOffset = ReadU32(bytes + 12);
    info->fileCount = ReadU32(bytes + 16);
    info->optionFlags = ReadU32(bytes + 20);
    info->dirRegRoot = ReadU32(bytes + 24);
    info->backgroundStyle = ReadU32(bytes + 28);
    info->compressionMethod = bytes[32];

    if (info->compressionMethod != CompressionDeflate && info->compressionMethod != CompressionLzma)
        return FormatFail(error, dataOffset + 32, "compression method %u is not supported", info->compressionMethod);
    // The file-data area follows the blocks and must hold at least its 4-byte field.
    uint32_t dataStart = dataOffset + tableEnd;
    if (info->fileDataOffset < dataStart || info->fileDataOffset > fileLength || fileLength - info->fileDataOffset < 4)
        return FormatFail(error, dataOffset + 12, "file data offset %u lies outside %u..%u", info->fileDataOffset,
                    dataStart, fileLength >= 4 ? fileLength - 4 : 0);

    for (uint32_t i = 0; i < blockCount; ++i) {
        const uint8_t* b = bytes + headerSize + i * BlockHeaderSize;
        uint32_t at = dataOffset + headerSize + i * BlockHeaderSize;
        uint16_t id = ReadU16(b);
        uint8_t flags = b[2];
        uint32_t stored = ReadU32(b + 4);
        uint32_t offset = ReadU32(b + 8);
        uint32_t length = ReadU32(b + 12);
        if (b[3]) return FormatFail(error, at + 3, "block %u has a reserved byte of %u", i, b[3]);
        if (id == BlockNone || id > BlockIdLast)
            return FormatFail(error, at, "block %u has an unknown id %u", i, id);
        if (info->blocks[id].present) return FormatFail(error, at, "block id %u appears twice", id);
        if (flags & ~BlockCompressed) return FormatFail(error, at + 2, "block %u has unknown flags %02X", id, flags);
        // Blocks lie between the end of the table and the file-data area.
        uint32_t limit = info->fileDataOffset - dataOffset;
        if (offset < tableEnd || offset > limit || stored > limit - offset)
            return FormatFail(error, at + 8, "block %u (%u bytes at offset %u) lies outside the block area %u..%u", id,
                        stored, dataOffset + offset, dataStart, info->fileDataOffset);
        if (length > MaxBlockLength)
            return FormatFail(error, at + 12, "block %u states a length of %u bytes, above the limit", id, length);
        if (flags & BlockCompressed) {
            if (stored < 5) return FormatFail(error, at + 4, "compressed block %u is too short (%u bytes)", id, stored);
            // LZMA's bound is far beyond any block's: MaxBlockLength is the limit there.
            if (info->compressionMethod == CompressionDeflate && length / MaxDeflateRatio > stored - 4)
                return FormatFail(error, at + 12, "compressed block %u cannot unpack to %u bytes from %u", id, length,
                            stored - 4);
        } else if (length != stored) {
            return FormatFail(error, at + 12, "stored block %u has length %u but occupies %u bytes", id, length, stored);
        }
        BlockInfo& block = info->blocks[id];
        block.present = 1;
        block.flags = flags;
        block.storedSize = stored;
        block.position = dataOffset + offset;
        block.length = length;
        block.storedChecksum = ReadU32(b + 16);
    }

    // No two blocks may share bytes.
    for (uint32_t a = 1; a <= BlockIdLast; ++a) {
        const BlockInfo& x = info->blocks[a];
        if (!x.present || !x.storedSize) continue;
        for (uint32_t b = a + 1; b <= BlockIdLast; ++b) {
            const BlockInfo& y = info->blocks[b];
            if (!y.present || !y.storedSize) continue;
            if (x.position < y.position + y.storedSize && y.position < x.position + x.storedSize)
                return FormatFail(error, x.position < y.position ? y.position : x.position, "blocks %u and %u overlap", a,
                            b);
        }
    }

    const BlockInfo& list = info->blocks[BlockFileList];
    if (info->fileCount && (!list.present || info->fileCount > list.length / EntryFixedSize))
        return FormatFail(error, dataOffset + 16, "file count %u does not fit the file list of %u bytes", info->fileCount,
                    list.present ? list.length : 0);
    return true;
}

bool CheckBlockContents(int id, const uint8_t* block, uint32_t length, uint32_t fileCount, uint8_t setupMethod, char* why,
                        size_t whySize) {
    const char* reason = nullptr;
    if (ListOfBlock(id) >= 0 || id == BlockProductTexts) {
        if (!ValidateStringList(block, length)) reason = "the text list is cut off";
        // Texts that the engine formats must hold just the conversions it passes.
        else if (id != BlockProductTexts) return CheckListFormats(block, ListOfBlock(id), why, whySize);
    } else if (id == BlockDialogTemplates) {
        return ValidateDialogTemplates(block, length, why, whySize);
    } else if (id == BlockFileList) {
        return ValidateFileList(block, length, fileCount, setupMethod, why, whySize) &&
               CheckFileListNames(block, fileCount, why, whySize);
    } else if ((id >= BlockDirRegKey && id <= BlockDirIniKey) || id == BlockLicenseText) {
        if (!length || !std::memchr(block, 0, length)) reason = "the text has no end";
    } else if (id == BlockFramePicture) {
        if (!ValidatePicture(block, length)) reason = "the picture is not a BMP that can be drawn";
    } else if (id == BlockRegistryEntries) {
        return ValidateRegistryEntries(block, length, why, whySize);
    } else if (id == BlockIniEntries) {
        return ValidateIniEntries(block, length, why, whySize);
    } else if (id == BlockBackground1 || id == BlockBackground2) {
        if (length < 4) reason = "the colour is cut off";
    } else if (id == BlockCopyBatch) {
        if (length < 4) reason = "the copying time is cut off";
    }
    if (!reason) return true;
    if (whySize) std::snprintf(why, whySize, "%s", reason);
    return false;
}

bool CheckStoredBlock(const uint8_t* stored, int id, const BlockInfo& block, FormatError* error) {
    uint32_t sum = ChecksumBlock(stored, block.storedSize, 0);
    if (sum == block.storedChecksum) return true;
    return FormatFail(error, block.position, "block %d is damaged (checksum %08X, expected %08X)", id, sum,
                      block.storedChecksum);
}

}  // namespace varnel
