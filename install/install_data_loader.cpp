#include "install/install_data_loader.h"

#include <windows.h>

#include <cstddef>

#include "format/byte_order.h"
#include "format/check_failure.h"
#include "format/codec.h"
#include "format/components.h"
#include "format/decompressor.h"
#include "format/install_data.h"
#include "format/narrow_texts.h"
#include "format/string_list.h"
#include "install/components.h"
#include "install/data_stream.h"
#include "win/code_page.h"
#include "win/data_location.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/install_state.h"
#include "win/memory.h"
#include "win/path_edit.h"
#include "win/wow64.h"

namespace varnel {

namespace {

// Writes "block N: reason" (or the reason alone for block 0).
void Say(char* why, size_t whySize, int block, const char* reason) {
    if (!whySize) return;
    char text[300];
    if (block) wsprintfA(text, "block %d: ", block);
    else text[0] = 0;
    lstrcpynA(text + lstrlenA(text), reason, 200);
    lstrcpynA(why, text, static_cast<int>(whySize < 300 ? whySize : 300));
}

// A check of the loader's own, called with VARNEL_CHECK(code, text); `at` is where in the setup
// file it failed. Returns false.
bool Refuse(char* why, size_t whySize, int block, uint16_t code, [[maybe_unused]] const char* text,
            [[maybe_unused]] uint32_t at) {
    char reason[200];
    VARNEL_WHY(code, reason, sizeof reason, at, "%s", text);
    Say(why, whySize, block, reason);
    return false;
}

// Checks a loaded block by what it holds.
// The components are judged against the file list and blocks 23 and 24, loaded before them.
bool BlockSound(int id, const uint8_t* block, uint32_t length, uint32_t fileCount, char* why, size_t whySize) {
    InstallState& s = g_state;
    char reason[200] = "";
    if (id == BlockComponents) {
        const uint32_t registryCount = s.registryEntries ? ReadU16(s.registryEntries) : 0;
        const uint32_t iniCount = s.iniEntries ? ReadU16(s.iniEntries) : 0;
        if (ReadComponents(block, length, reinterpret_cast<const uint8_t*>(s.fileList), fileCount, registryCount, iniCount,
                           s.components, &s.componentCount, reason, sizeof reason)) {
            s.entryComponents = block + length - (fileCount + registryCount + iniCount);
            return true;
        }
    } else if (CheckBlockContents(id, block, length, fileCount, s.compressionMethod, reason, sizeof reason)) {
        return true;
    }
    Say(why, whySize, id, reason);
    return false;
}

// Reads the `size` bytes at `offset` into a new buffer, *buffer (an earlier one freed); false when
// they cannot be had.
bool ReadAt(HANDLE file, uint32_t offset, uint32_t size, uint8_t** buffer) {
    FreeBuffer(buffer);
    return AllocBuffer(size, buffer) && FileSeekSet(file, offset) == offset && FileReadExact(file, *buffer, size) == FileOk;
}

// Narrows the texts of loaded block `id` (`length` bytes) to the process's code page; the first
// text refused goes to errorFileName and sets `unnameable`. After a refusal the other blocks are
// still narrowed, so that the message that reports it can be shown.
void NarrowBlock(int id, uint8_t* block, uint32_t length) {
    InstallState& s = g_state;
    Narrowing n{NarrowToProcessCodePage, s.errorFileName, s.unnameable ? 0u : sizeof s.errorFileName};
    bool ok = true;
    if (ListOfBlock(id) >= 0 || id == BlockProductTexts) {
        // The product texts (the default folder, the uninstall key) are names.
        ok = NarrowStringList(n, block, length, id == BlockProductTexts);
    } else if ((id >= BlockDirRegKey && id <= BlockDirIniKey) || id == BlockLicenseText) {
        // One NUL-terminated text: the directory value's are names.
        bool refused = false;
        char* text = reinterpret_cast<char*>(block);
        text[NarrowText(n, text, static_cast<size_t>(lstrlenA(text)), text, id != BlockLicenseText, &refused)] = 0;
        ok = !refused;
    } else if (id == BlockFileList) {
        ok = NarrowFileList(n, block, length, s.fileCount);
    } else if (id == BlockRegistryEntries) {
        ok = NarrowRegistryEntries(n, block, &s.registryEntriesLength);
    } else if (id == BlockIniEntries) {
        ok = NarrowIniEntries(n, block, &s.iniEntriesLength);
    } else if (id == BlockComponents) {
        // Only the texts move; the entries' bytes stay the block's last. A refused text leaves the
        // rest unmoved: the run stops (27) without components.
        ok = NarrowRecords(n, block, &length, "1xxx");
        s.componentCount = ok ? WalkComponents(block, s.components) : 0;
    }
    if (!ok) s.unnameable = 1;
}

// Loads each block from `data`, the install data as it lies in the file from its header to the
// file-data area. A fault that a reader found is left in *error (its code set) for the caller to say.
bool LoadBlocks(const uint8_t* data, uint32_t dataOffset, const InstallDataInfo& info, FormatError* error, char* why,
                size_t whySize) {
    for (int id = 1; id <= BlockIdLast; ++id) {
        const BlockInfo& b = info.blocks[id];
        if (!b.present) continue;
        uint8_t** slot = BlockSlot(id);
        const uint8_t* stored = data + (b.position - dataOffset);
        const bool packed = b.flags & BlockCompressed;
        // A compressed stream's own length must be the table's, which the checks were made on.
        if (!CheckStoredBlock(stored, id, b, error) || (packed && !CheckStatedLength(id, b, ReadU32(stored), error)))
            return false;
        // Once in its field the block is the install state's to release, whatever follows.
        UnpackResult r = LoadStoredBlock(stored, b, info.compressionMethod, slot);
        if (r == UnpackNoMemory) {
            return Refuse(why, whySize, id, VARNEL_CHECK(806, "there is not enough memory to load it"), b.position);
        }
        if (r != UnpackOk) return BlockUnpackFailed(id, b, error);
        if (id == BlockRegistryEntries) g_state.registryEntriesLength = b.length;
        if (id == BlockIniEntries) g_state.iniEntriesLength = b.length;
        if (!BlockSound(id, *slot, b.length, info.fileCount, why, whySize)) return false;
        if (!ProcessTextIsUtf8()) NarrowBlock(id, *slot, b.length);
    }
    return true;
}

}  // namespace

uint8_t** BlockSlot(int id) {
#define SLOT(field) static_cast<uint16_t>(offsetof(InstallState, field))
    static const uint16_t slots[BlockIdLast] = {
        SLOT(stringLists[0]), SLOT(stringLists[1]), SLOT(stringLists[2]), SLOT(stringLists[3]),
        SLOT(stringLists[4]), SLOT(stringLists[5]), SLOT(stringLists[6]), SLOT(stringLists[7]),
        SLOT(stringLists[8]), SLOT(dialogTemplates), SLOT(fileList), SLOT(dirRegKey), SLOT(dirRegValue),
        SLOT(dirIniFile), SLOT(dirIniSection), SLOT(dirIniKey), SLOT(framePicture), SLOT(backgroundData1),
        SLOT(backgroundData2), SLOT(extraDataBlock), SLOT(stringLists[9]), SLOT(licenseText),
        SLOT(registryEntries), SLOT(iniEntries), SLOT(copyBatchBlock), SLOT(stringLists[10]), SLOT(componentBlock),
        SLOT(stringLists[11])};
#undef SLOT
    static_assert(BlockStringList0 == 1 && BlockStringList9 == 21 && BlockStringList11 == BlockIdLast, "slot order");
    return reinterpret_cast<uint8_t**>(reinterpret_cast<uint8_t*>(&g_state) + slots[id - 1]);
}

UnpackResult LoadStoredBlock(const uint8_t* stored, const BlockInfo& b, uint8_t method, uint8_t** out) {
    if (!AllocBuffer(b.length, out)) return UnpackNoMemory;
    // A block that is not compressed is its bytes as they are, which the stored method copies.
    // Damaged texts or file lists must not reach the engine: anything but exactly the block's
    // length from a sound stream of exactly its packed bytes is refused.
    const bool packed = b.flags & BlockCompressed;
    const PackedData data = {packed ? b.storedSize - 4 : b.length, b.length,
                             packed ? method : uint8_t{CompressionStored}, FilterNone};
    return Decompressor(&g_state.decoderMemory).UnpackBuffer(data, packed ? stored + 4 : stored, *out);
}

bool LoadInstallData(const char* setupPath, uint32_t dataOffset, char* why, size_t whySize) {
    InstallState& s = g_state;
    FormatError error = {};
    HANDLE file = OpenDataFile(setupPath, 0);
    if (file == INVALID_HANDLE_VALUE) {
        return Refuse(why, whySize, 0, VARNEL_CHECK(801, "it cannot be opened"), 0);
    }
    // The header, then the block table, then everything up to the file data: each read once the
    // one before has been checked, so that a damaged header never sizes a read.
    uint8_t* data = nullptr;
    // A signature behind the data is no part of it: the data ends where it begins.
    const uint32_t length = AppendedDataEndOf(file, FileLength(file)).end;
    InstallDataInfo info = {};
    // What the file holds of header and table goes to the readers, which say what is cut off.
    const uint32_t left = dataOffset <= length ? length - dataOffset : 0;
    const uint32_t headerHave = left < InstallDataHeaderSize ? left : InstallDataHeaderSize;
    uint32_t tableLength = 0, tableHave = 0;
    uint8_t count[4];
    // A reader's fault (error.code set) is said once, below; the loader's own checks say theirs.
    bool ok = false;
    if (!CheckDataOffset(dataOffset, length, &error)) {
    } else if (headerHave && !ReadAt(file, dataOffset, headerHave, &data)) {
        Refuse(why, whySize, 0, VARNEL_CHECK(802, "the install data cannot be read"), dataOffset);
    } else if (!(tableLength = InstallDataTableLength(data, headerHave, dataOffset, &error))) {
    } else if (!ReadAt(file, dataOffset, tableHave = left < tableLength ? left : tableLength, &data)) {
        Refuse(why, whySize, 0, VARNEL_CHECK(803, "the block table cannot be read"), dataOffset);
    } else if (!ParseInstallData(data, tableHave, dataOffset, length, &info, &error)) {
    } else if (!FindCodec(info.compressionMethod)) {
        Refuse(why, whySize, 0, VARNEL_CHECK(804, "it is packed with a method that this program cannot unpack"),
               dataOffset + 32);
    } else if (!ReadAt(file, dataOffset, info.fileDataOffset - dataOffset, &data)) {
        Refuse(why, whySize, 0, VARNEL_CHECK(805, "its blocks cannot be read"), dataOffset + info.tableEnd);
    } else if (FileReadExact(file, count, 4) != FileOk) {  // the file data's u32 follows the blocks
        Refuse(why, whySize, 0, VARNEL_CHECK(807, "its file data cannot be read"), info.fileDataOffset);
    } else if (CheckFileDataCount(ReadU32(count), info.fileDataOffset, length, &error)) {
        s.checksumKey = info.checksumKey;
        s.fileDataOffset = info.fileDataOffset;
        s.fileCount = info.fileCount;
        s.optionFlags = info.optionFlags;
        s.installScope = info.scope;
        s.perUser = info.scope == ScopeUser;
        s.registryView = (info.optionFlags & OptionX64) ? KEY_WOW64_64KEY : 0;
        s.dirRegRoot = info.dirRegRoot;
        s.backgroundStyle = info.backgroundStyle;
        s.compressionMethod = info.compressionMethod;
        ok = LoadBlocks(data, dataOffset, info, &error, why, whySize);
        char reason[200] = "";
        if (ok && (info.optionFlags & OptionSolid) &&
            !SolidStreamSize(reinterpret_cast<const uint8_t*>(s.fileList), s.fileCount, info.compressionMethod,
                             &s.solidSize, reason, sizeof reason)) {
            Say(why, whySize, BlockFileList, reason);
            ok = false;
        }
    }
    if (!ok && error.code) Say(why, whySize, 0, error.message);
    FreeBuffer(&data);
    FileClose(file);
    if (!ok) return false;

    s.templateBlockSize = info.blocks[BlockDialogTemplates].present ? info.blocks[BlockDialogTemplates].length : 0;
    const char* uninstallName = StringListText(s.extraDataBlock, ProductUninstallName);
    s.uninstallName = uninstallName[0] ? uninstallName : nullptr;
    ExpandFolderMacros(StringListText(s.extraDataBlock, ProductDefaultDir), s.installDir);
    SetPath(s.dataFilePath, setupPath);
    PresetComponents();
    return true;
}

}  // namespace varnel
