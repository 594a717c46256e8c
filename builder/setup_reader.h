// Reading a built setup back: `inspect`, `verify` and `extract`.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/components.h"
#include "format/install_data.h"
#include "format/install_data_writer.h"

namespace varnel {
struct DecoderMemory;  // format/decompressor.h
}

namespace varnel::builder {

struct EntryView {
    size_t index;
    const FileEntry* entry;
    std::string name;  // string 0 (ANSI)
    uint8_t kind, finishRole, sharedCount, installMode, postAction, flags;
    uint32_t checksum;  // unmasked
    uint32_t fileSize, packedSize;
    uint8_t method, filter;  // CompressionMethod, PackFilter
    uint64_t streamOffset;  // where its packed data begins in the stream
};

struct SetupFile {
    std::filesystem::path path;
    Bytes bytes;
    uint32_t dataOffset = 0;
    uint32_t dataEnd = 0;  // where the appended data ends: the certificate table, or the file's end
    uint16_t modeWord = 0;
    InstallDataInfo info{};
    Bytes blocks[BlockIdLast + 1];  // loaded blocks by id
    std::vector<EntryView> entries;
    uint32_t solidSize = 0;  // OptionSolid: the unpacked bytes of the solid stream
    std::vector<Component> components;  // block 27 (texts point into blocks[27]); none without it
    Bytes entryComponents;  // each file-list record's, block-23 and block-24 entry's component

    // The component (1..components.size(), or 0 for none) of file `index`, and of entry `index`
    // of block 23 or (`ini`) 24.
    uint32_t FileComponent(uint32_t index) const { return Owner(index); }
    uint32_t SettingComponent(bool ini, uint32_t index) const {
        return Owner(info.fileCount + (ini ? Count(BlockRegistryEntries) : 0) + index);
    }
    uint32_t Count(int id) const { return HasBlock(id) ? ReadU16(blocks[id].data()) : 0u; }

    // Opens and checks the setup file (not its volumes); throws std::runtime_error naming the fault.
    static SetupFile Open(const std::filesystem::path& path);
    const char* Text(int list, int number) const;
    bool HasBlock(int id) const { return info.blocks[id].present; }

  private:
    uint32_t Owner(uint32_t index) const { return index < entryComponents.size() ? entryComponents[index] : 0u; }
};

// The packed stream across the setup file and its volumes; throws naming a missing or damaged volume.
struct PackedStream {
    Bytes data;
    std::vector<std::pair<uint64_t, std::string>> volumeStarts;  // stream offset, file name
    std::string VolumeOf(uint64_t offset) const;
};
PackedStream ReadPackedStream(const SetupFile& setup);

// Packed bytes in memory, read from `at` on.
struct PackedCursor {
    const uint8_t* at;
    uint32_t left;
};

// Unpacks one entry piece by piece, giving each piece to `write` (may be empty: only checked),
// and checks its checksum at the end; throws naming the fault. Memory does not grow with the
// size the entry states, so a damaged size costs no more than its real data. Not for the files
// of a solid stream (EntryUnpacker).
void UnpackEntryTo(const PackedStream& stream, const EntryView& entry, const std::function<void(const uint8_t*, uint32_t)>& write);

// Unpacks the entries of a setup as UnpackEntryTo does, the files of a solid stream too: those in
// list order, each after the ones before it (a file passed over is decoded and dropped).
class EntryUnpacker {
  public:
    EntryUnpacker(const SetupFile& setup, const PackedStream& stream);
    ~EntryUnpacker();
    EntryUnpacker(const EntryUnpacker&) = delete;
    EntryUnpacker& operator=(const EntryUnpacker&) = delete;
    void UnpackTo(const EntryView& entry, const std::function<void(const uint8_t*, uint32_t)>& write);

  private:
    void Solid(const EntryView& entry, const std::function<void(const uint8_t*, uint32_t)>* write);
    const SetupFile& setup_;
    const PackedStream& stream_;
    DecoderMemory* memory_ = nullptr;
    size_t next_ = 0;       // the next entry of the solid stream
    PackedCursor solid_{};  // the solid stream's packed bytes not yet read
};

// The contents of one entry, unpacked and checked against its checksum; throws otherwise.
Bytes UnpackEntry(const PackedStream& stream, const EntryView& entry);

// The path below `dir` where `extract` puts an entry; nothing when its name breaks the name rules
// (format/names.h), so that it could leave `dir` or name a device.
std::optional<std::filesystem::path> ExtractPath(const std::filesystem::path& dir, const EntryView& entry);

// Throws when a part of `target` below `root` exists as a link (or a folder part as a file).
void CheckNoLinkBelow(const std::filesystem::path& root, const std::filesystem::path& target);
// Creates the folders from `root` down to `folder` one by one, refusing to pass through a link.
void CreateFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& folder);

const char* KindName(uint8_t kind);
// "deflate", "lzma", "lzma+x86", "stored", ...
const char* MethodName(uint8_t method, uint8_t filter);

}  // namespace varnel::builder
