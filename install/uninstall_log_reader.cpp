#include "install/uninstall_log_reader.h"

#include <cstring>

#include "format/string_list.h"
#include "install/install_data_loader.h"
#include "install/uninstall_paths.h"
#include "win/directories.h"
#include "win/file_io.h"
#include "win/memory.h"

namespace varnel {

namespace {

// An uninstall program is the engine plus small blocks; anything near this size is not one.
enum : uint32_t { MaxUninstallProgramSize = 64u << 20 };

void SetError(FormatError* error, uint32_t offset, const char* message) {
    error->offset = offset;
    lstrcpynA(error->message, message, sizeof error->message);
}

}  // namespace

void ReleaseUninstallData(UninstallData* data) {
    FreeBuffer(&data->file);
    FreeBuffer(&data->dirRegKey);
    FreeBuffer(&data->dirRegValue);
    FreeBuffer(&data->dirIniFile);
    FreeBuffer(&data->dirIniSection);
    FreeBuffer(&data->dirIniKey);
    FreeBuffer(&data->texts6);
    FreeBuffer(&data->texts8);
    FreeBuffer(&data->fileList);
    FreeBuffer(&data->registryEntries);
    FreeBuffer(&data->iniEntries);
    FreeBuffer(&data->productTexts);
}

ScopeSource ScopeSourceOf(const UninstallData* data) {
    const char* name = StringListText(data->productTexts, ProductUninstallName);
    return ScopeSource{reinterpret_cast<const FileEntry*>(data->fileList),
                       data->fileCount,
                       data->registryEntries,
                       data->registryEntriesLength,
                       data->iniEntries,
                       data->iniEntriesLength,
                       data->optionFlags,
                       data->dirRegRoot,
                       data->dirRegKey,
                       data->dirRegValue,
                       data->dirIniFile,
                       data->dirIniSection,
                       data->dirIniKey,
                       name[0] ? name : nullptr};
}

namespace {

// Loads one block of the install data from the program's bytes; absent blocks stay null. Text
// blocks must end with a NUL inside their length, text lists must hold their count of texts.
bool LoadOptionalBlock(const UninstallData* data, const InstallDataInfo& info, int id, bool isList, void** out,
                       FormatError* error) {
    *out = nullptr;
    const BlockInfo& b = info.blocks[id];
    if (!b.present) return true;
    uint8_t* bytes = nullptr;
    const char* fault = nullptr;
    if (LoadStoredBlock(data->file + b.position, b, info.compressionMethod, &bytes) != UnpackOk)
        fault = "a block of the uninstall data cannot be read";
    else if (!(isList ? ValidateStringList(bytes, b.length) : b.length && bytes[b.length - 1] == 0))
        fault = "a text block of the uninstall data is damaged";
    if (fault) {
        FreeBuffer(&bytes);
        SetError(error, b.position, fault);
        return false;
    }
    *out = bytes;
    return true;
}

// The blocks that the product scope judges the log by, each checked as a setup's loader checks it.
bool LoadScopeBlocks(UninstallData* data, const InstallDataInfo& info, FormatError* error) {
    const struct {
        int id;
        uint8_t** slot;
    } blocks[] = {{BlockFileList, &data->fileList},
                  {BlockRegistryEntries, &data->registryEntries},
                  {BlockIniEntries, &data->iniEntries},
                  {BlockProductTexts, &data->productTexts}};
    for (const auto& b : blocks) {
        const BlockInfo& block = info.blocks[b.id];
        if (!block.present) continue;
        char why[200];
        if (LoadStoredBlock(data->file + block.position, block, info.compressionMethod, b.slot) != UnpackOk) {
            SetError(error, block.position, "a block of the uninstall data cannot be read");
            return false;
        }
        if (!CheckBlockContents(b.id, *b.slot, block.length, info.fileCount, info.compressionMethod, why, sizeof why)) {
            SetError(error, block.position, why);
            return false;
        }
    }
    data->fileCount = data->fileList ? info.fileCount : 0;
    data->registryEntriesLength = data->registryEntries ? info.blocks[BlockRegistryEntries].length : 0;
    data->iniEntriesLength = data->iniEntries ? info.blocks[BlockIniEntries].length : 0;
    return true;
}

}  // namespace

bool LoadUninstallProgram(const char* programPath, UninstallData* data, FormatError* error) {
    std::memset(data, 0, sizeof *data);
    std::memset(error, 0, sizeof *error);
    if (!Canonical(programPath, data->programPath)) {
        SetError(error, 0, "the uninstall program's path is too long");
        return false;
    }
    HANDLE file = FileOpen(data->programPath, OpenRead);
    if (file == INVALID_HANDLE_VALUE) {
        SetError(error, 0, "the uninstall program cannot be opened");
        return false;
    }
    bool ok = false;
    InstallDataInfo info;
    uint32_t size = FileLength(file);
    char name[PathCapacity];
    size_t pathLength, nameLength;
    if (size < 64 || size > MaxUninstallProgramSize) {
        SetError(error, 0, "the uninstall program has an impossible size");
        goto done;
    }
    if (!AllocBuffer(size, &data->file) || FileSeekSet(file, 0) != 0 || FileReadExact(file, data->file, size) != FileOk) {
        SetError(error, 0, "the uninstall program cannot be read");
        goto done;
    }
    data->fileSize = size;
    if (!LocateUninstallChain(data->file, size, &info, &data->chainOffset, error)) goto done;
    data->formatVersion = info.formatVersion;
    data->optionFlags = info.optionFlags;
    data->dirRegRoot = info.dirRegRoot;
    if (!ParseUninstallChain(data->file + data->chainOffset, size - data->chainOffset, data->chainOffset, &data->chain,
                             error))
        goto done;
    if (!data->chain.logWritten) {
        SetError(error, data->chainOffset, "the uninstall log is missing: the installation did not complete");
        goto done;
    }
    if (!CheckLogSealed(info.formatVersion, data->chain, data->chainOffset, error)) goto done;
    // The installation directory: the program's own path less its name below that directory.
    if (!CopyLogText(data->chain.programName, name, sizeof name)) {
        SetError(error, data->chainOffset, "the uninstall program's name is too long");
        goto done;
    }
    pathLength = std::strlen(data->programPath);
    nameLength = std::strlen(name);
    if (nameLength + 2 > pathLength || data->programPath[pathLength - nameLength - 1] != '\\' ||
        !SameText(data->programPath + pathLength - nameLength, name, static_cast<int>(nameLength))) {
        SetError(error, data->chainOffset, "the uninstall program does not lie where its installation put it");
        goto done;
    }
    lstrcpynA(data->installDir, data->programPath, static_cast<int>(pathLength - nameLength));
    if (IsProtectedFolder(data->installDir)) {
        SetError(error, data->chainOffset, "the installation directory is a folder of the system");
        goto done;
    }
    ok = LoadOptionalBlock(data, info, BlockStringList0 + 6, true, reinterpret_cast<void**>(&data->texts6), error) &&
         LoadOptionalBlock(data, info, BlockStringList0 + 8, true, reinterpret_cast<void**>(&data->texts8), error) &&
         LoadOptionalBlock(data, info, BlockDirRegKey, false, reinterpret_cast<void**>(&data->dirRegKey), error) &&
         LoadOptionalBlock(data, info, BlockDirRegValue, false, reinterpret_cast<void**>(&data->dirRegValue), error) &&
         LoadOptionalBlock(data, info, BlockDirIniFile, false, reinterpret_cast<void**>(&data->dirIniFile), error) &&
         LoadOptionalBlock(data, info, BlockDirIniSection, false, reinterpret_cast<void**>(&data->dirIniSection), error) &&
         LoadOptionalBlock(data, info, BlockDirIniKey, false, reinterpret_cast<void**>(&data->dirIniKey), error) &&
         LoadScopeBlocks(data, info, error);
done:
    FileClose(file);
    if (!ok) ReleaseUninstallData(data);
    return ok;
}

}  // namespace varnel
