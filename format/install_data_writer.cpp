/*
 * Builds a setup in memory, from single blocks up to the finished volume files. Callers first make
 * block contents with functions such as MakeStringList and AppendFileEntry and put them into
 * InstallDataFields. LayOutSetup then has SetupHead patch a copy of the engine image and append
 * what WriteInstallData produces, asks SplitStream how to divide the packed stream, and copies the
 * parts out. Fields that depend on later content are first written as 0 and filled in afterwards,
 * so the table checksum is taken last. Bad input is reported by throwing.
 */
#include "format/install_data_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/lzma_packer.h"
#include "format/signature.h"

namespace varnel {

void PutU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes DeflateRaw(const uint8_t* data, size_t size, int level) {
    z_stream z{};
    // Negative window bits make zlib write a raw stream with a 32 KB window; InflateRaw must pass
    // the same -15.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate: cannot initialise zlib");
    // deflateBound gives the worst-case size, so the single Z_FINISH call below has room to end
    // the stream.
    Bytes out(deflateBound(&z, static_cast<uLong>(size)));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Checked only after deflateEnd, so that the throw does not leak zlib's state.
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate: zlib did not finish the stream");
    return out;
}

Bytes InflateRaw(const uint8_t* data, size_t size, size_t expected) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflate: cannot initialise zlib");
    Bytes out(expected + 1);  // one spare byte shows a stream that unpacks to more than expected
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    inflateEnd(&z);
    // Both tests are needed. With 10 bytes expected the buffer holds 11: a stream of 11 bytes ends
    // properly but has the wrong length, and a longer one never reaches its end mark.
    if (rc != Z_STREAM_END || produced != expected)
        throw std::runtime_error("inflate: packed data is damaged or has the wrong length");
    out.resize(expected);
    return out;
}

Bytes MakeComponentBlock(const std::vector<ComponentFields>& components, const Bytes& entryComponents) {
    Bytes out;
    PutU16(out, static_cast<uint16_t>(components.size()));
    for (const ComponentFields& c : components) {
        out.push_back(c.flags);
        for (const std::string* text : {&c.name, &c.title, &c.description}) {
            out.insert(out.end(), text->begin(), text->end());
            out.push_back(0);
        }
    }
    // The component bytes carry no count of their own; a reader has to know the number of entries
    // from elsewhere.
    out.insert(out.end(), entryComponents.begin(), entryComponents.end());
    return out;
}

// The count is a u16, hence the limit. A NUL inside a text would end it early and shift the number
// of each text after it, so it is refused. The texts "a" and "bc" become 02 00, 61 00, 62 63 00.
Bytes MakeStringList(const std::vector<std::string>& texts) {
    if (texts.size() > 0xFFFF) throw std::runtime_error("string list: more than 65535 texts");
    Bytes out;
    PutU16(out, static_cast<uint16_t>(texts.size()));
    for (const std::string& t : texts) {
        if (t.find('\0') != std::string::npos) throw std::runtime_error("string list: text holds a NUL");
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
    }
    return out;
}

void AppendFileEntry(Bytes& list, const FileEntryFields& f, uint32_t checksumKey) {
    // Kept as an index, not a pointer, because the appends below may reallocate the list.
    size_t start = list.size();
    PutU32(list, 0);  // recordSize, filled in below
    PutU16(list, 0);  // status
    list.push_back(f.method);
    list.push_back(f.filter);
    list.push_back(f.destinationKind);
    list.push_back(f.finishRole);
    list.push_back(f.sharedCount);
    list.push_back(f.installMode);
    list.push_back(f.postAction);
    list.push_back(f.flags);
    // XOR with the same key restores the checksum, so checksumKey must be the one that goes into
    // the header's checksumKey field.
    PutU32(list, f.checksum ^ checksumKey);
    PutU32(list, f.fileSize);
    PutU32(list, f.packedSize);
    // Either flag brings in the whole group of five u32 (20 bytes), so a reader must test for both
    // flags as well.
    if (f.flags & (EntryCheckVersion | EntryCheckLanguage)) {
        PutU32(list, f.versionMS);
        PutU32(list, f.versionLS);
        PutU32(list, 0);
        PutU32(list, 0);
        PutU32(list, f.language);
    }
    if (f.flags & EntryHasFileTimes)
        for (uint32_t t : f.times) PutU32(list, t);
    for (const std::string& s : f.strings) {
        if (s.find('\0') != std::string::npos) throw std::runtime_error("file entry: string holds a NUL");
        list.insert(list.end(), s.begin(), s.end());
        list.push_back(0);
    }
    // The size counts the whole record, including this u32 itself.
    WriteU32(list.data() + start, static_cast<uint32_t>(list.size() - start));
}

Bytes WriteInstallData(const InstallDataFields& fields, uint32_t dataOffset) {
    (void)dataOffset;  // block offsets count from dataOffset, so the bytes do not depend on it
    if (fields.blocks.size() > MaxBlockCount) throw std::runtime_error("install data: too many blocks");
    // Entries have a fixed size, so the end of the table is known before any block is packed: 3
    // blocks give 40 + 3 * 20 = 100.
    uint32_t tableEnd = InstallDataHeaderSize + static_cast<uint32_t>(fields.blocks.size()) * BlockHeaderSize;

    Bytes header, table, body;
    PutU32(header, InstallDataMagic);
    PutU16(header, InstallDataVersion);
    PutU16(header, InstallDataHeaderSize);
    PutU32(header, fields.checksumKey);
    PutU32(header, 0);  // fileDataOffset, filled in below
    PutU32(header, fields.fileCount);
    PutU32(header, fields.optionFlags);
    PutU32(header, fields.dirRegRoot);
    PutU32(header, fields.backgroundStyle);
    header.push_back(fields.compressionMethod);
    header.push_back(fields.scope);
    PutU16(header, static_cast<uint16_t>(fields.blocks.size()));
    PutU32(header, 0);  // tableChecksum, filled in below

    for (const StoredBlock& block : fields.blocks) {
        if (block.id == BlockNone || block.id > BlockIdLast) throw std::runtime_error("install data: bad block id");
        // Counted from dataOffset. With the table ending at 100 and 50 bytes already in the body,
        // the next block lies at 150.
        uint32_t offset = tableEnd + static_cast<uint32_t>(body.size());
        uint32_t length = static_cast<uint32_t>(block.data.size());
        if (block.compress) {
            PutU32(body, length);
            Bytes packed = PackWith(fields.compressionMethod, block.data.data(), block.data.size());
            body.insert(body.end(), packed.begin(), packed.end());
        } else {
            body.insert(body.end(), block.data.begin(), block.data.end());
        }
        PutU16(table, block.id);
        table.push_back(block.compress ? BlockCompressed : 0);
        table.push_back(0);
        // What this block added to the body, including the length prefix of a compressed one: a
        // block at 150 that took 4 + 26 bytes gives 100 + 80 - 150 = 30.
        uint32_t stored = tableEnd + static_cast<uint32_t>(body.size()) - offset;
        PutU32(table, stored);
        PutU32(table, offset);
        PutU32(table, length);
        // Taken over the stored bytes, so a reader can detect damage before it unpacks anything.
        PutU32(table, ChecksumBlock(body.data() + (offset - tableEnd), stored, 0));
    }

    // Unlike the block offsets this field is absolute, so the header and its checksum do depend on
    // dataOffset. It must be set before the sum below, which covers it.
    WriteU32(header.data() + 12, dataOffset + tableEnd + static_cast<uint32_t>(body.size()));
    // Bytes 0 to 35 are all header fields before the checksum itself; the result is the start
    // value for the sum over the table.
    uint32_t sum = ChecksumBlock(header.data(), 36, 0);
    sum = ChecksumBlock(table.data(), static_cast<uint32_t>(table.size()), sum);
    WriteU32(header.data() + 36, sum);

    Bytes out = std::move(header);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Overwrites the records in place, so the image keeps its length. Exactly one data location record
// is demanded, since with two it would be unclear which one counts; the auxiliary record is
// optional.
void PatchDataLocation(Bytes& image, uint32_t dataOffset, uint16_t modeWord) {
    if (CountSignatures(image.data(), image.size(), DataLocationId) != 1)
        throw std::runtime_error("engine image must carry exactly one data location record");
    uint8_t* record = FindSignature(image.data(), image.size(), DataLocationId);
    WriteU32(record + DataLocationDataOffsetOffset, dataOffset);
    WriteU16(record + DataLocationModeWordOffset, modeWord);
    if (uint8_t* aux = FindSignature(image.data(), image.size(), AuxiliaryId))
        WriteU32(aux + AuxiliaryImageSizeOffset, dataOffset);
}

Bytes SetupHead(const Bytes& engineImage, const InstallDataFields& fields, uint16_t modeWord) {
    // The install data starts right where the engine image ends.
    uint32_t dataOffset = static_cast<uint32_t>(engineImage.size());
    Bytes setup = engineImage;
    PatchDataLocation(setup, dataOffset, modeWord);
    Bytes data = WriteInstallData(fields, dataOffset);
    setup.insert(setup.end(), data.begin(), data.end());
    return setup;
}

// Example: a head of 996 bytes, a stream of 3000 and volumes of 1440. The fixed part is 1000, so
// the setup file takes 440 bytes; the next file takes 1436 after its u32, and the last one the
// remaining 1124.
std::vector<size_t> SplitStream(size_t headSize, size_t streamSize, uint32_t volumeSize) {
    size_t fixed = headSize + 4;
    // An empty stream needs no further volume, so an oversized head is accepted then and the only
    // part is 0 bytes long.
    if (volumeSize && fixed >= volumeSize && streamSize)
        throw std::runtime_error("volume size " + std::to_string(volumeSize) + " cannot hold the setup file's " +
                                 std::to_string(fixed) + " bytes of engine and install data");
    size_t room = volumeSize ? (volumeSize > fixed ? volumeSize - fixed : 0) : streamSize;
    std::vector<size_t> parts = {std::min(room, streamSize)};
    for (size_t pos = parts[0]; pos < streamSize;) {
        if (volumeSize <= 4) throw std::runtime_error("volume size too small");
        parts.push_back(std::min<size_t>(volumeSize - 4, streamSize - pos));
        pos += parts.back();
        if (parts.size() > 999) throw std::runtime_error("more than 999 volumes; choose a larger volume size");
    }
    return parts;
}

std::vector<Bytes> LayOutSetup(const Bytes& engineImage, const InstallDataFields& fields, const Bytes& packedStream,
                               uint32_t volumeSize, uint16_t modeWord) {
    Bytes setup = SetupHead(engineImage, fields, modeWord);
    // The head's size has to be read here, before the loop moves the buffer into the first file.
    std::vector<size_t> parts = SplitStream(setup.size(), packedStream.size(), volumeSize);
    std::vector<Bytes> files;
    size_t pos = 0;
    for (size_t n : parts) {
        // There is always at least one part, so the setup file is produced, with a count of 0,
        // even for an empty stream.
        Bytes file = files.empty() ? std::move(setup) : Bytes{};
        PutU32(file, static_cast<uint32_t>(n));
        file.insert(file.end(), packedStream.begin() + static_cast<ptrdiff_t>(pos), packedStream.begin() + static_cast<ptrdiff_t>(pos + n));
        pos += n;
        files.push_back(std::move(file));
    }
    return files;
}

}  // namespace varnel
