#include "builder/setup_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "builder/build.h"
#include "builder/texts.h"
#include "format/byte_order.h"
#include "format/checksum.h"
#include "format/dialog_templates.h"
#include "format/file_entry.h"
#include "format/names.h"
#include "format/signature.h"
#include "format/string_list.h"
#include "format/text_formats.h"

namespace fs = std::filesystem;

namespace varnel::builder {

const char* KindName(uint8_t kind) {
    switch (kind) {
    case KindWindowsDir: return "windows";
    case KindSharedFile: return "shared";
    case KindFontsDir: return "fonts";
    default: return "install";
    }
}

SetupFile SetupFile::Open(const fs::path& path) {
    SetupFile s;
    s.path = path;
    s.bytes = ReadWholeFile(path);
    const std::string name = path.string();
    if (s.bytes.size() > 0xFFFFFFFFull) throw std::runtime_error(name + ": larger than 4 GB, no setup file");
    const uint8_t* record = FindSignature(s.bytes.data(), s.bytes.size(), DataLocationId);
    if (!record || static_cast<size_t>(record - s.bytes.data()) + sizeof(DataLocationRecord) > s.bytes.size())
        throw std::runtime_error(name + ": no Varnel setup file (no data location record)");
    s.dataOffset = ReadU32(record + DataLocationDataOffsetOffset);
    s.modeWord = ReadU16(record + DataLocationModeWordOffset);
    if (s.dataOffset == 0) throw std::runtime_error(name + ": a bare engine stub without install data");
    if (s.dataOffset > s.bytes.size()) throw std::runtime_error(name + ": cut off: the install data should begin at " + std::to_string(s.dataOffset));
    FormatError err{};
    uint32_t fileLength = static_cast<uint32_t>(s.bytes.size());
    uint32_t tableLength = InstallDataTableLength(s.bytes.data() + s.dataOffset, s.bytes.size() - s.dataOffset, s.dataOffset, &err);
    if (!tableLength || !ParseInstallData(s.bytes.data() + s.dataOffset, s.bytes.size() - s.dataOffset, s.dataOffset, fileLength, &s.info, &err))
        throw std::runtime_error(name + ": damaged install data at offset " + std::to_string(err.offset) + ": " + err.message);
    for (int id = 1; id <= BlockIdLast; ++id) {
        const BlockInfo& b = s.info.blocks[id];
        if (!b.present) continue;
        const uint8_t* at = s.bytes.data() + b.position;
        if (!CheckStoredBlock(at, id, b, &err)) throw std::runtime_error(name + ": " + err.message);
        // A compressed block's own length must be the table's, which was checked against its
        // packed size; so is every allocation here.
        if ((b.flags & BlockCompressed) && ReadU32(at) != b.length)
            throw std::runtime_error(name + ": block " + std::to_string(id) + " states a length that differs from the block table's");
        try {
            if (b.flags & BlockCompressed) s.blocks[id] = InflateRaw(at + 4, b.storedSize - 4, b.length);
            else s.blocks[id].assign(at, at + b.storedSize);
        } catch (const std::exception& e) {
            throw std::runtime_error(name + ": block " + std::to_string(id) + " at offset " + std::to_string(b.position) + " is damaged");
        }
    }
    for (int list = 0; list < 9; ++list) {
        const Bytes& b = s.blocks[BlockStringList0 + list];
        if (!s.HasBlock(BlockStringList0 + list)) continue;
        if (!ValidateStringList(b.data(), b.size())) throw std::runtime_error(name + ": text list " + std::to_string(list) + " is damaged");
        char why[200];
        if (!CheckListFormats(b.data(), list, why, sizeof why)) throw std::runtime_error(name + ": " + why);
    }
    for (int id : {BlockProductTexts}) {
        const Bytes& b = s.blocks[id];
        if (s.HasBlock(id) && !ValidateStringList(b.data(), b.size())) throw std::runtime_error(name + ": the product texts are damaged");
    }
    if (s.HasBlock(BlockDialogTemplates)) {
        char why[200];
        const Bytes& b = s.blocks[BlockDialogTemplates];
        if (!ValidateDialogTemplates(b.data(), b.size(), why, sizeof why)) throw std::runtime_error(name + ": " + why);
    }
    const Bytes& list = s.blocks[BlockFileList];
    char why[200] = "";
    if (s.info.fileCount && !ValidateFileList(list.data(), list.size(), s.info.fileCount, why, sizeof why))
        throw std::runtime_error(name + ": damaged file list: " + why);
    if (s.info.fileCount && !CheckFileListNames(list.data(), s.info.fileCount, why, sizeof why))
        throw std::runtime_error(name + ": " + why);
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
        v.checksum = EntryU32(e, EntryMaskedChecksumOffset) ^ s.info.checksumKey;
        v.fileSize = EntryU32(e, EntryFileSizeOffset);
        v.packedSize = EntryU32(e, EntryPackedSizeOffset);
        v.streamOffset = offset;
        if (v.installMode != InstallExternal) offset += v.packedSize;
        s.entries.push_back(v);
    }
    return s;
}

const char* SetupFile::Text(int list, int number) const {
    if (list < 0 || list > 8 || !HasBlock(BlockStringList0 + list)) return EmptyText;
    return StringListText(blocks[BlockStringList0 + list].data(), number);
}

std::string PackedStream::VolumeOf(uint64_t offset) const {
    std::string name;
    for (auto& [start, file] : volumeStarts)
        if (start <= offset) name = file;
    return name;
}

PackedStream ReadPackedStream(const SetupFile& setup) {
    PackedStream s;
    uint64_t needed = 0;
    for (const EntryView& e : setup.entries)
        if (e.installMode != InstallExternal) needed += e.packedSize;
    const Bytes& b = setup.bytes;
    uint32_t at = setup.info.fileDataOffset;
    uint32_t count = ReadU32(b.data() + at);
    std::string setupName = setup.path.filename().string();
    if (count > b.size() - at - 4)
        throw std::runtime_error(setupName + " is cut off: it should hold " + std::to_string(count) + " bytes of packed data");
    s.volumeStarts.push_back({0, setupName});
    s.data.assign(b.begin() + at + 4, b.begin() + at + 4 + count);
    for (int n = 1; s.data.size() < needed; ++n) {
        std::string volName = VolumeName(setupName, n);
        fs::path vol = setup.path.parent_path() / volName;
        std::error_code ec;
        if (!fs::exists(vol, ec)) {
            std::string who;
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
        if (n32 > v.size() - 4) throw std::runtime_error("volume " + volName + " is cut off: it should hold " + std::to_string(n32) + " bytes");
        if (n32 == 0) throw std::runtime_error("volume " + volName + " holds no data");
        s.volumeStarts.push_back({s.data.size(), volName});
        s.data.insert(s.data.end(), v.begin() + 4, v.begin() + 4 + n32);
        if (n > 999) throw std::runtime_error("too many volumes");
    }
    return s;
}

Bytes UnpackEntry(const SetupFile& setup, const PackedStream& stream, const EntryView& e) {
    (void)setup;
    if (e.streamOffset + e.packedSize > stream.data.size()) throw std::runtime_error("its packed data is cut off");
    if (e.fileSize / MaxDeflateRatio > e.packedSize)
        throw std::runtime_error("its size of " + std::to_string(e.fileSize) + " bytes cannot come from " + std::to_string(e.packedSize) +
                                 " packed bytes");
    Bytes data;
    try {
        data = InflateRaw(stream.data.data() + e.streamOffset, e.packedSize, e.fileSize);
    } catch (const std::exception&) {
        throw std::runtime_error("its packed data is damaged (in " + stream.VolumeOf(e.streamOffset) + ")");
    }
    if (ChecksumBlock(data.data(), static_cast<uint32_t>(data.size()), 0) != e.checksum)
        throw std::runtime_error("its checksum does not match (data in " + stream.VolumeOf(e.streamOffset) + ")");
    return data;
}

std::optional<fs::path> ExtractPath(const fs::path& dir, const EntryView& e) {
    if (varnel::CheckRelativeName(e.name.c_str()) != NameSound) return std::nullopt;
    fs::path out = dir;
    if (e.kind != KindInstallDir && e.kind <= KindFontsDir) out /= KindName(e.kind);
    for (size_t start = 0; start <= e.name.size();) {
        size_t end = std::min(e.name.find('\\', start), e.name.size());
        out /= FromAnsi(e.name.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

void CheckNoLinkBelow(const fs::path& root, const fs::path& target) {
    fs::path at = root;
    fs::path rel = target.lexically_relative(root);
    for (auto part = rel.begin(); part != rel.end(); ++part) {
        at /= *part;
        std::error_code ec;
        fs::file_status st = fs::symlink_status(at, ec);
        if (!fs::exists(st)) return;
        if (fs::is_symlink(st)) throw std::runtime_error(at.string() + " is a link; nothing is written through links");
        if (std::next(part) != rel.end() && !fs::is_directory(st)) throw std::runtime_error(at.string() + " is no folder");
    }
}

void CreateFoldersBelow(const fs::path& root, const fs::path& folder) {
    fs::path at = root;
    for (const fs::path& part : folder.lexically_relative(root)) {
        at /= part;
        std::error_code ec;
        fs::file_status st = fs::symlink_status(at, ec);
        if (fs::is_symlink(st)) throw std::runtime_error(at.string() + " is a link; nothing is written through links");
        if (!fs::exists(st)) fs::create_directory(at);
        else if (!fs::is_directory(st)) throw std::runtime_error(at.string() + " is no folder");
    }
}

}  // namespace varnel::builder
