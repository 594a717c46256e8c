/*
 * Loads a setup file into memory, checks it and unpacks its entries. SetupFile::Open comes first:
 * it finds the data location record, parses the install data that record leads to, loads the
 * blocks and turns the file list into EntryViews. ReadPackedStream then joins the packed data of
 * the setup and its volumes into one buffer, which streamOffset indexes. UnpackEntryTo decodes an
 * entry from it on its own, while EntryUnpacker carries decoder memory and a read position from
 * file to file for a solid stream. ExtractPath and the two folder functions decide where output
 * may go.
 */
#include "builder/setup_reader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "builder/build.h"
#include "builder/host.h"
#include "builder/texts.h"
#include "format/decompressor.h"
#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/dialog_templates.h"
#include "format/file_entry.h"
#include "format/names.h"
#include "format/pe_image.h"
#include "format/signature.h"
#include "format/string_list.h"
#include "format/text_formats.h"

namespace fs = std::filesystem;

namespace varnel::builder {

// The filter shows up for deflate and LZMA alone; stored data is named without it, and an unknown
// method gives "?" instead of failing.
const char* MethodName(uint8_t method, uint8_t filter) {
    switch (method) {
    case CompressionDeflate: return filter == FilterX86 ? "deflate+x86" : "deflate";
    case CompressionLzma: return filter == FilterX86 ? "lzma+x86" : "lzma";
    case CompressionStored: return "stored";
    default: return "?";
    }
}

// Any value without a case of its own reads as "install", so a caller that must tell unknown kinds
// apart has to test the range itself, as ExtractPath does.
const char* KindName(uint8_t kind) {
    switch (kind) {
    case KindWindowsDir: return "windows";
    case KindSharedFile: return "shared";
    case KindFontsDir: return "fonts";
    default: return "install";
    }
}

// The steps build on each other: the record gives the data offset, the install data gives the
// block table, and the blocks give the components and the entries. Each is checked before the next
// one reads through it.
SetupFile SetupFile::Open(const fs::path& path) {
    SetupFile s;
    s.path = path;
    s.bytes = ReadWholeFile(path);
    const std::string name = Utf8Of(path);
    const uint64_t size = s.bytes.size();  // as 64 bits: with a 32-bit size_t the check is moot
    // Offsets and lengths are kept in 32 bits from here on, so a larger size would be cut short by
    // the casts below.
    if (size > 0xFFFFFFFFull) throw std::runtime_error(name + ": larger than 4 GB, no setup file");
    const uint8_t* record = FindSignature(s.bytes.data(), s.bytes.size(), DataLocationId);
    // The whole record must lie within the file, since its fields are read at fixed offsets
    // without another check.
    if (!record || static_cast<size_t>(record - s.bytes.data()) + sizeof(DataLocationRecord) > s.bytes.size())
        throw std::runtime_error(name + ": no Varnel setup file (no data location record)");
    s.dataOffset = ReadU32(record + DataLocationDataOffsetOffset);
    s.modeWord = ReadU16(record + DataLocationModeWordOffset);
    FormatError err{};
    // A signature behind the data is no part of it.
    const uint32_t fileLength = s.dataEnd =
        FindAppendedDataEnd(s.bytes.data(), s.bytes.size(), static_cast<uint32_t>(s.bytes.size())).end;
    // Must come before the next call: with an offset past the end, fileLength - s.dataOffset would
    // wrap to a huge length.
    if (!CheckDataOffset(s.dataOffset, fileLength, &err)) throw std::runtime_error(name + ": " + err.message);
    // A length of 0 means failure; the parse is then skipped and err still holds the reason from
    // this call.
    uint32_t tableLength = InstallDataTableLength(s.bytes.data() + s.dataOffset, fileLength - s.dataOffset, s.dataOffset, &err);
    if (!tableLength || !ParseInstallData(s.bytes.data() + s.dataOffset, fileLength - s.dataOffset, s.dataOffset, fileLength, &s.info, &err))
        throw std::runtime_error(name + ": damaged install data at offset " + std::to_string(err.offset) + ": " + err.message);
    // Block ids start at 1, so blocks[0] stays empty.
    for (int id = 1; id <= BlockIdLast; ++id) {
        const BlockInfo& b = s.info.blocks[id];
        if (!b.present) continue;
        const uint8_t* at = s.bytes.data() + b.position;
        if (!CheckStoredBlock(at, id, b, &err)) throw std::runtime_error(name + ": " + err.message);
        if (b.flags & BlockCompressed) {
            // The block's own length must be the table's, which is checked against its limit:
            // so is the allocation.
            if (!CheckStatedLength(id, b, ReadU32(at), &err)) throw std::runtime_error(name + ": " + err.message);
            s.blocks[id].resize(b.length);
            Decompressor unpacker;
            // The first four stored bytes are the unpacked length read above, so the packed data
            // is four bytes shorter: a storedSize of 104 leaves 100 bytes from at + 4 on.
            if (unpacker.UnpackBuffer({b.storedSize - 4, b.length, s.info.compressionMethod, FilterNone}, at + 4,
                                      s.blocks[id].data()) != UnpackOk) {
                BlockUnpackFailed(id, b, &err);
                throw std::runtime_error(name + ": " + err.message);
            }
        } else {
            s.blocks[id].assign(at, at + b.storedSize);
        }
    }
    // What each block holds, by the checks the engine makes.
    for (int id = 1; id <= BlockIdLast; ++id) {
        // This pass goes before the code below, which takes counts and record positions straight
        // from the block contents.
        if (!s.HasBlock(id)) continue;
        char why[200] = "";
        const Bytes& b = s.blocks[id];
        if (!CheckBlockContents(id, b.data(), static_cast<uint32_t>(b.size()), s.info.fileCount, s.info.compressionMethod, why, sizeof why))
            throw std::runtime_error(name + ": block " + std::to_string(id) + ": " + why);
    }
    if (s.HasBlock(BlockComponents)) {
        const Bytes& b = s.blocks[BlockComponents];
        char why[200] = "";
        uint32_t count = 0;
        // Room for the largest possible number, as ReadComponents fills a plain array; the vector
        // is cut to the real count afterwards.
        s.components.resize(MaxComponents);
        if (!ReadComponents(b.data(), b.size(), s.blocks[BlockFileList].data(), s.info.fileCount, s.Count(BlockRegistryEntries),
                            s.Count(BlockIniEntries), s.components.data(), &count, why, sizeof why))
            throw std::runtime_error(name + ": block " + std::to_string(BlockComponents) + ": " + why);
        s.components.resize(count);
        // The block ends with one byte per file, then per registry entry, then per INI entry. With
        // 3 files, 2 registry entries and 1 INI entry these are the last 6 bytes, and
        // SettingComponent(true, 0) reads index 3 + 2 + 0 = 5.
        s.entryComponents.assign(b.end() - (s.info.fileCount + s.Count(BlockRegistryEntries) + s.Count(BlockIniEntries)), b.end());
    }
    const Bytes& list = s.blocks[BlockFileList];
    char why[200] = "";
    if ((s.info.optionFlags & OptionSolid) &&
        !SolidStreamSize(list.data(), s.info.fileCount, s.info.compressionMethod, &s.solidSize, why, sizeof why))
        throw std::runtime_error(name + ": block " + std::to_string(BlockFileList) + ": " + why);
    // The views keep pointers into this block's buffer, so it must not be resized later, and the
    // entries of a copied SetupFile would still point into the original.
    const FileEntry* e = reinterpret_cast<const FileEntry*>(list.data());
    uint64_t offset = 0;
    for (uint32_t i = 0; i < s.info.fileCount; ++i, e = NextEntry(e)) {
        EntryView v{};
        v.index = i;
        v.entry = e;
        v.name = EntryString(e, 0);
        v.kind = EntryByte(e, EntryDestinationKindOffset);
        v.finishRole = EntryByte(e, EntryFinishRoleOffset);
        v.sharedCount = EntryByte(e, EntrySharedCountOffset);
        v.installMode = EntryByte(e, EntryInstallModeOffset);
        v.postAction = EntryByte(e, EntryPostActionOffset);
        v.flags = EntryByte(e, EntryFlagsOffset);
        // The file list stores the checksum masked; XOR with the setup's key gives the value that
        // the unpackers compare.
        v.checksum = EntryU32(e, EntryMaskedChecksumOffset) ^ s.info.checksumKey;
        v.fileSize = EntryU32(e, EntryFileSizeOffset);
        v.packedSize = EntryU32(e, EntryPackedSizeOffset);
        v.method = EntryByte(e, EntryMethodOffset);
        v.filter = EntryByte(e, EntryFilterOffset);
        v.streamOffset = offset;
        // External files have no bytes in the stream and do not move the offset. Packed sizes of
        // 100, 50 (external) and 30 give the offsets 0, 100 and 100, and the stream ends at 130.
        if (v.installMode != InstallExternal) offset += v.packedSize;
        s.entries.push_back(v);
    }
    return s;
}

// A list out of range or without its block gives EmptyText; `number` is passed on as it is.
const char* SetupFile::Text(int list, int number) const {
    if (list < 0 || list >= StringListCount || !HasBlock(BlockOfList(list))) return EmptyText;
    return StringListText(blocks[BlockOfList(list)].data(), number);
}

// The last start not above `offset` wins, which relies on volumeStarts being in ascending order.
// With starts 0, 1000 and 1000, offset 999 is in the first file and offset 1000 in the third: the
// second was empty.
std::string PackedStream::VolumeOf(uint64_t offset) const {
    std::string name;
    for (auto& [start, file] : volumeStarts)
        if (start <= offset) name = file;
    return name;
}

PackedStream ReadPackedStream(const SetupFile& setup) {
    PackedStream s;
    uint64_t needed = 0;
    // Summed in 64 bits, since many 32-bit sizes together can pass 4 GB.
    for (const EntryView& e : setup.entries)
        if (e.installMode != InstallExternal) needed += e.packedSize;
    const Bytes& b = setup.bytes;
    // The file data begins with a 32-bit count of the bytes the setup file itself holds; the bytes
    // follow it. Volumes have the same layout from their first byte.
    uint32_t at = setup.info.fileDataOffset;
    uint32_t count = ReadU32(b.data() + at);
    std::string setupName = Utf8Of(setup.path.filename());
    FormatError err{};
    if (!CheckFileDataCount(count, at, setup.dataEnd, &err))
        throw std::runtime_error(setupName + ": " + err.message);
    s.volumeStarts.push_back({0, setupName});
    s.data.assign(b.begin() + at + 4, b.begin() + at + 4 + count);
    // Volumes are opened only until the entries' data is complete, so a setup that holds
    // everything itself looks for none.
    for (int n = 1; s.data.size() < needed; ++n) {
        std::string volName = VolumeName(setupName, n);
        fs::path vol = setup.path.parent_path() / PathOf(volName);
        std::error_code ec;
        if (!fs::exists(vol, ec)) {
            std::string who;
            // Names the first file whose data reaches past what has been read: with 1000 bytes
            // read, one at offset 900 with 200 packed bytes ends at 1100 and is it.
            for (const EntryView& e : setup.entries)
                if (e.installMode != InstallExternal && e.streamOffset + e.packedSize > s.data.size()) {
                    who = e.name;
                    break;
                }
            throw std::runtime_error("volume " + volName + " is missing (it holds data of " + who + ")");
        }
        Bytes v = ReadWholeFile(vol);
        if (v.size() < 4) throw std::runtime_error("volume " + volName + " is cut off");
        uint32_t n32 = ReadU32(v.data());
        // A volume shorter than its count is damaged where its data are needed, as for the
        // engine, which reads no further than the last file's data; an empty one is passed over.
        uint32_t held = static_cast<uint32_t>(std::min<uint64_t>(n32, v.size() - 4));
        s.volumeStarts.push_back({s.data.size(), volName});
        s.data.insert(s.data.end(), v.begin() + 4, v.begin() + 4 + held);
        // Going on to the next volume here would put its bytes at the wrong stream offset.
        if (held < n32 && s.data.size() < needed)
            throw std::runtime_error("volume " + volName + " is cut off: it should hold " + std::to_string(n32) + " bytes");
        // Bounds the loop even when volume after volume is empty and the data never grows.
        if (n > 999) throw std::runtime_error("too many volumes");
    }
    return s;
}

namespace {

// A reader of packed bytes held in memory.
uint32_t ReadCursor(void* c, uint8_t* buffer, uint32_t want) {
    PackedCursor* s = static_cast<PackedCursor*>(c);
    // Once nothing is left this gives 0, the end of the input.
    const uint32_t n = std::min(want, s->left);
    std::memcpy(buffer, s->at, n);
    s->at += n;
    s->left -= n;
    return n;
}

// Hands the unpacked pieces to the caller's function (an empty one: they are only checked).
bool Forward(void* c, const uint8_t* data, uint32_t size) {
    const auto& write = *static_cast<const std::function<void(const uint8_t*, uint32_t)>*>(c);
    if (write) write(data, size);
    return true;
}

// Keeps the pointer and not a copy, so the function must outlive the Unpack call. A null pointer
// means no sink at all; a pointer to an empty function still goes through Forward, which drops the
// pieces.
UnpackSink SinkFor(const std::function<void(const uint8_t*, uint32_t)>* write) {
    return {write ? Forward : nullptr, const_cast<std::function<void(const uint8_t*, uint32_t)>*>(write)};
}

}  // namespace

// The checksum is known only after the last piece, so `write` may already have received data when
// this throws. The messages leave out the entry's name, which is for the caller to add.
void UnpackEntryTo(const PackedStream& stream, const EntryView& e, const std::function<void(const uint8_t*, uint32_t)>& write) {
    if (e.streamOffset + e.packedSize > stream.data.size()) throw std::runtime_error("its packed data is cut off");
    PackedCursor source{stream.data.data() + e.streamOffset, e.packedSize};
    // Piece by piece: memory stays small whatever size the entry states.
    Decompressor unpacker;
    UnpackResult r = unpacker.Unpack({e.packedSize, e.fileSize, e.method, e.filter}, {ReadCursor, &source}, SinkFor(&write));
    if (r == UnpackNoMemory) throw std::runtime_error("there is not enough memory to unpack it");
    if (r != UnpackOk) throw std::runtime_error("its packed data is damaged (in " + stream.VolumeOf(e.streamOffset) + ")");
    if (unpacker.Checksum() != e.checksum)
        throw std::runtime_error("its checksum does not match (data in " + stream.VolumeOf(e.streamOffset) + ")");
}

// Both arguments are held by reference and must outlive the unpacker.
EntryUnpacker::EntryUnpacker(const SetupFile& setup, const PackedStream& stream) : setup_(setup), stream_(stream) {}

// The decoder memory is shared by the Solid calls and so is released here, not after each file.
EntryUnpacker::~EntryUnpacker() { ReleaseDecoderMemory(&memory_); }

// next_ is the list index up to which the solid stream has been decoded. After entry 5 it is 6, so
// asking for entry 5 or 3 throws, while entry 8 first decodes the solid members among 6 and 7.
void EntryUnpacker::UnpackTo(const EntryView& e, const std::function<void(const uint8_t*, uint32_t)>& write) {
    if (!(setup_.info.optionFlags & OptionSolid) || !IsSolidMember(e.entry)) return UnpackEntryTo(stream_, e, write);
    if (e.index < next_) throw std::runtime_error("the solid stream has been read past it");
    // Files passed over must still be decoded, because the stream can only be read forwards;
    // entries outside it are skipped.
    for (; next_ < e.index; ++next_)
        if (IsSolidMember(setup_.entries[next_].entry)) Solid(setup_.entries[next_], nullptr);
    Solid(e, &write);
    ++next_;
}

// Decodes the next file of the solid stream; a null `write` drops its bytes.
void EntryUnpacker::Solid(const EntryView& e, const std::function<void(const uint8_t*, uint32_t)>* write) {
    // Only the entry that begins the stream states a packed size, which covers the whole stream.
    // Those after it state 0 and read on from where solid_ stands.
    if (e.packedSize) {  // the stream begins
        if (e.streamOffset + e.packedSize > stream_.data.size()) throw std::runtime_error("its packed data is cut off");
        solid_ = {stream_.data.data() + e.streamOffset, e.packedSize};
    }
    // A new Decompressor for each file, with memory_ handed from one to the next.
    Decompressor unpacker(&memory_);
    const PackedData data{e.packedSize, e.fileSize, e.method, e.filter, true, e.packedSize ? setup_.solidSize : 0};
    UnpackResult r = unpacker.Unpack(data, {ReadCursor, &solid_, true}, SinkFor(write));
    if (r == UnpackNoMemory) throw std::runtime_error("there is not enough memory to unpack it");
    if (r != UnpackOk) throw std::runtime_error("its packed data in the solid stream is damaged");
    // A file that is passed over has no sink, and its checksum is not compared.
    if (write && unpacker.Checksum() != e.checksum) throw std::runtime_error("its checksum does not match");
}

// The buffer grows with the pieces that arrive and is not reserved from fileSize, so a wrong
// stated size alone allocates nothing here.
Bytes UnpackEntry(const PackedStream& stream, const EntryView& e) {
    Bytes data;
    UnpackEntryTo(stream, e, [&](const uint8_t* piece, uint32_t size) { data.insert(data.end(), piece, piece + size); });
    return data;
}

// Files outside the install folder go into a subfolder named after their kind: a shared file
// "sub\a.dll" ends up in dir/shared/sub/a.dll.
std::optional<fs::path> ExtractPath(const fs::path& dir, const EntryView& e) {
    if (varnel::CheckRelativeName(e.name.c_str()) != NameSound) return std::nullopt;
    fs::path out = dir;
    // A kind above KindFontsDir gets no subfolder, just like KindInstallDir.
    if (e.kind != KindInstallDir && e.kind <= KindFontsDir) out /= KindName(e.kind);
    // Split by hand, as a backslash separates folders only on Windows. For "a\b" the parts are [0,
    // 1) and [2, 3); start then becomes 4, past the size of 3, and the loop ends.
    for (size_t start = 0; start <= e.name.size();) {
        size_t end = std::min(e.name.find('\\', start), e.name.size());
        out /= PathOf(ShownText(e.name.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

// `root` itself is not examined, only the parts below it. The last part may be an existing file,
// which the caller may mean to replace.
void CheckNoLinkBelow(const fs::path& root, const fs::path& target) {
    fs::path at = root;
    fs::path rel = target.lexically_relative(root);
    for (auto part = rel.begin(); part != rel.end(); ++part) {
        at /= *part;
        std::error_code ec;
        // symlink_status looks at the link itself; status would follow it and report its target.
        fs::file_status st = fs::symlink_status(at, ec);
        // Nothing can exist below a part that is missing, so the rest needs no look.
        if (!fs::exists(st)) return;
        if (fs::is_symlink(st)) throw std::runtime_error(Utf8Of(at) + " is a link; nothing is written through links");
        if (std::next(part) != rel.end() && !fs::is_directory(st)) throw std::runtime_error(Utf8Of(at) + " is no folder");
    }
}

// `root` should exist already, since create_directory makes one level at a time. When `folder`
// equals `root` the relative path is ".", and no folder is added.
void CreateFoldersBelow(const fs::path& root, const fs::path& folder) {
    fs::path at = root;
    for (const fs::path& part : folder.lexically_relative(root)) {
        at /= part;
        std::error_code ec;
        fs::file_status st = fs::symlink_status(at, ec);
        // Tested before the folder check, so that a link to a folder is refused too.
        if (fs::is_symlink(st)) throw std::runtime_error(Utf8Of(at) + " is a link; nothing is written through links");
        if (!fs::exists(st)) fs::create_directory(at);
        else if (!fs::is_directory(st)) throw std::runtime_error(Utf8Of(at) + " is no folder");
    }
}

}  // namespace varnel::builder
