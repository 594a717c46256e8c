// Writing the install data: the builder's side of install_data.h, also used by test fixtures.
// Errors are thrown as std::runtime_error; this code never runs inside the engine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/file_entry.h"
#include "format/install_data.h"

namespace varnel {

using Bytes = std::vector<uint8_t>;

// Little-endian integers appended to a record being built.
void PutU16(Bytes& out, uint16_t v);
void PutU32(Bytes& out, uint32_t v);

// Raw deflate (no zlib header) at the given zlib level, and its inverse.
Bytes DeflateRaw(const uint8_t* data, size_t size, int level = 9);
// Inflates one raw deflate stream that must unpack to exactly `expected` bytes; throws otherwise.
Bytes InflateRaw(const uint8_t* data, size_t size, size_t expected);

Bytes MakeStringList(const std::vector<std::string>& texts);

struct FileEntryFields {
    uint8_t destinationKind = KindInstallDir;
    uint8_t finishRole = FinishNone;
    uint8_t sharedCount = 0;
    uint8_t installMode = InstallLogged;
    uint8_t postAction = PostNone;
    uint8_t flags = 0;
    uint32_t checksum = 0;  // unmasked; AppendFileEntry masks it
    uint32_t fileSize = 0;
    uint32_t packedSize = 0;
    uint8_t method = CompressionDeflate;  // CompressionMethod of the packed data
    uint8_t filter = FilterNone;          // PackFilter
    uint32_t versionMS = 0, versionLS = 0, language = 0;  // with EntryCheckVersion/Language
    uint32_t times[6] = {};                               // with EntryHasFileTimes
    std::string strings[EntryStringCount];
};

// Appends one record to a file list block.
void AppendFileEntry(Bytes& list, const FileEntryFields& fields, uint32_t checksumKey);

// Block 27 (format/components.h): the components, then each entry's component byte (file-list
// records, block-23 entries, block-24 entries, in that order).
struct ComponentFields {
    std::string name, title, description;
    uint8_t flags;  // ComponentFlags
};
Bytes MakeComponentBlock(const std::vector<ComponentFields>& components, const Bytes& entryComponents);

struct StoredBlock {
    uint16_t id = BlockNone;
    Bytes data;
    bool compress = true;
};

struct InstallDataFields {
    uint8_t compressionMethod = CompressionDeflate;  // of the compressed blocks and the files
    uint32_t checksumKey = 0;
    uint32_t fileCount = 0;
    uint32_t optionFlags = 0;
    uint32_t dirRegRoot = 0;
    uint32_t backgroundStyle = 0;
    uint8_t scope = ScopeMachine;  // InstallScope
    std::vector<StoredBlock> blocks;
};

// The install data from its header to the end of the stored blocks, for placing at dataOffset;
// the file-data area begins right after it, so fileDataOffset = dataOffset + size.
Bytes WriteInstallData(const InstallDataFields& fields, uint32_t dataOffset);

// The complete setup: the engine image with its DataLocationRecord (and AuxiliaryRecord) filled
// in, the install data, and the packed stream; split into volumes of at most `volumeSize` bytes
// each when volumeSize is not 0 (element 0 is the setup file, element n the volume .Dnn).
// Throws when the engine image has no unique DataLocationRecord or the first volume's fixed
// part does not fit volumeSize.
std::vector<Bytes> LayOutSetup(const Bytes& engineImage, const InstallDataFields& fields, const Bytes& packedStream,
                               uint32_t volumeSize = 0, uint16_t modeWord = 0xFFFF);

// The setup file up to its file-data area: the engine image with its records filled in, then the
// install data. Throws as LayOutSetup does.
Bytes SetupHead(const Bytes& engineImage, const InstallDataFields& fields, uint16_t modeWord = 0xFFFF);

// How many stream bytes each file of a setup carries (element 0 the setup file, whose head and
// u32 take `headSize` + 4 bytes; element n volume .Dnn): each file filled up to `volumeSize`
// before the next one, all in the setup file when volumeSize is 0. Throws when the setup file's
// fixed part does not fit or more than 999 volumes would be needed.
std::vector<size_t> SplitStream(size_t headSize, size_t streamSize, uint32_t volumeSize);

// Fills dataOffset and modeWord into the image's DataLocationRecord (and the AuxiliaryRecord's
// image size when the image carries one).
void PatchDataLocation(Bytes& image, uint32_t dataOffset, uint16_t modeWord);

}  // namespace varnel
